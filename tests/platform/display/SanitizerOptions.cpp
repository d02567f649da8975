// Mesa's driver and GLX client, which the GL view's tests load, keep per-screen state of closed
// connections until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:_dri.so\nleak:libGLX_mesa.so\nleak:libglapi.so\n";
}
