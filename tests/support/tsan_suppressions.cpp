// Cairo recycles its clip and path objects through lock-free pools, shared by
// all threads, whose atomic operations ThreadSanitizer cannot see (the
// library is not instrumented): an object let go by one editor's thread and
// taken by another's looks like a race inside cairo. ThreadSanitizer ignores
// what cairo itself does through the C library (its memcpy on those objects);
// every access of ours, also to cairo's pictures, stays checked.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "called_from_lib:libcairo.so.2\n";
}
