// fontconfig keeps what cairo's font faces load (the graphics binding's text) until the process
// ends; only resetting cairo's static data would free it.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
