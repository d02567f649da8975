// fontconfig keeps what cairo's font faces load until the process ends; only resetting cairo's
// static data would free it. The hosted test plug-ins (Debian's zam-plugins, kept mapped by
// ZamPlugins.cpp) and VST2 plug-ins (DebianVST2Plugins.h) leak a little of their own memory; what
// they leak is theirs, and only that is let pass, as are the leaks of Mesa's driver and GLX, which
// the plug-ins' editors load.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:/usr/lib/vst3/\n"
           "leak:/usr/lib/vst/\n"
           "leak:/usr/lib/lxvst/\n"
           "leak:_dri.so\nleak:libGLX_mesa.so\nleak:libglapi.so\n";
}
