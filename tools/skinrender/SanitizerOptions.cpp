// fontconfig keeps what cairo's font faces load until the process ends; only resetting cairo's
// static data would free it.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// GCC 12's runtime reads a made-up TLS range for a loaded library's dynamic TLS block that starts 16
// bytes into a page, and LeakSanitizer's tracer then crashes at exit; those blocks are heap blocks
// since glibc 2.25, found without intercepting __tls_get_addr.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
