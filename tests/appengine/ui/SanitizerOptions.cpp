// fontconfig keeps what cairo's font faces load until the process ends; only resetting cairo's
// static data would free it. Mesa's driver and GLX client keep per-screen state of closed
// connections the same way.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:_dri.so\nleak:libGLX_mesa.so\nleak:libglapi.so\n";
}
