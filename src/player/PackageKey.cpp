/*
 * Hands out the build's key constant only after checking that its 32 characters are hexadecimal
 * digits.
 */
#include "player/PackageKey.h"

#include <CorvelPackageKey.h>

#include <cctype>
#include <cstring>

namespace PluginsFilters {

bool GetPackageKeyText(char (&text)[kPackageKeyTextLength + 1])
{
    static constexpr char kKey[] = CORVEL_PACKAGE_KEY_HEX;
    static_assert(sizeof kKey == kPackageKeyTextLength + 1, "the package key is 32 hexadecimal digits");
    // Emptied first, so that the early return below leaves an empty text.
    text[0] = '\0';
    for (int i = 0; i < kPackageKeyTextLength; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(kKey[i])))
            return false;
    }
    std::memcpy(text, kKey, sizeof kKey);
    return true;
}

} // namespace PluginsFilters
