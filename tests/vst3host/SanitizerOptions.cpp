// fontconfig keeps what cairo's font faces load until the process ends. The Debian plug-ins that
// skins host (zam-plugins, kept mapped by ZamPlugins.h) leak a little of their own memory, and so do
// Mesa's driver and GLX, which their editors load (kept loaded by OpenGLDrivers.h); only what they
// leak is let pass.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:/usr/lib/vst3/\n"
           "leak:_dri.so\nleak:libGLX_mesa.so\nleak:libglapi.so\n";
}
