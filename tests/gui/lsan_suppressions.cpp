// Fontconfig keeps its configuration and pattern caches for the life of the
// process (freed only by FcFini, which a plug-in must never call: the host may
// use fontconfig too). LeakSanitizer reports them; they are not ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
