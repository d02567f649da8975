// The drawing vocabularies that elements share: blend modes of light widgets and the mouse cursor
// of any widget.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "graphics/Cursors.h"

#include <cstring>
#include <memory>

namespace Corvel::AppEngine {

// Words from a skin's attributes become drawing values here: a blend keyword turns into an
// operator number, a cursor attribute into a cursor object. Both lookups are case-sensitive,
// compare the whole word and use its table position as the result, so reordering a table changes
// what skins get. An unknown blend word quietly falls back to src_over, while an unknown cursor
// name or unloadable cursor file logs a warning and gives null.
int ParseBlendMode(const char* text)
{
    // The compositing operators of the drawing layer, by index; 13 has no keyword.
    static const char* const kModes[] = {"clear",      "src",         "src_over",   "src_in",     "src_out",
                                         "src_atop",   "dst",         "dst_over",   "dst_in",     "dst_out",
                                         "dst_atop",   "xor",         "plus",       nullptr,      "multiply",
                                         "screen",     "overlay",     "darken",     "lighten",    "color_dodge",
                                         "color_burn", "hard_light",  "soft_light", "difference", "exclusion",
                                         "hue",        "saturation",  "color",      "value"};
    // A null text skips the loop altogether. The test of the entry keeps strcmp away from the null
    // at 13, which still takes up its index, so "multiply" gives 14.
    for (int i = 0; text && i < static_cast<int>(sizeof kModes / sizeof kModes[0]); ++i)
        if (kModes[i] && std::strcmp(kModes[i], text) == 0)
            return i;
    return 2;
}

Graphics::ICursor* CSkinUIElementsHandler::CreateCursor(const Attributes& attributes)
{
    std::unique_ptr<char[]> value(GetPathAttribute(attributes, "cursor", m_parser.GetRootFilePath()));
    // An absent or empty attribute is no error: null is returned without a message, unlike the
    // failures below.
    if (!value || !*value.get())
        return nullptr;
    // The prefix is found anywhere in the value, so text in front of it, such as a folder, is
    // ignored. Once it is found, the value is no longer tried as a file.
    if (const char* system = std::strstr(value.get(), "system::")) {
        // The position is the kind handed to CreateSystemCursor: "hand" gives 1 and "Ibeam" 12.
        static const char* const kNames[] = {"normal", "hand",          "cross",          "wait", "up",
                                             "size",   "size_h",        "size_v",         "size_up_left",
                                             "size_up_right", "no",     "working",        "Ibeam", "open_hand"};
        const char* name = system + std::strlen("system::");
        for (int kind = 0; kind < static_cast<int>(sizeof kNames / sizeof kNames[0]); ++kind)
            if (std::strcmp(kNames[kind], name) == 0)
                return Graphics::CreateSystemCursor(kind);
        Log(Core::IMessageLog::kWarning,
            std::string("'") + name + "': unknown system cursor. Using default cursor instead.");
        return nullptr;
    }
    if (Graphics::NativeCursor cursor = Graphics::LoadCursorFromFile(value.get()))
        return new Graphics::CCursor(cursor);
    Log(Core::IMessageLog::kWarning,
        std::string("'") + value.get() + "': could not load cursor. Using default cursor instead.");
    return nullptr;
}

} // namespace Corvel::AppEngine
