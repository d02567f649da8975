// fontconfig keeps what cairo's font faces load until the process ends; only resetting cairo's
// static data would free it, which a plug-in sharing cairo with its host must never do. librsvg
// never frees the value libxml2 parses for each entity an SVG document declares (about 100 bytes
// an entity, with every document read: a plain C program that only reads one loses them too).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:xmlParseEntityValue\n";
}
