// Module exports: filled in by the factory.
