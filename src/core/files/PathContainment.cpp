#include "core/files/PathContainment.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace Corvel::System {

namespace {

namespace fs = std::filesystem;

// The absolute path with its links resolved; empty when it is relative or cannot be resolved.
fs::path Resolved(const char* path)
{
    std::string text = path != nullptr ? path : "";
    std::replace(text.begin(), text.end(), '\\', '/');
    const fs::path written(text);
    if (text.empty() || !written.is_absolute())
        return {};
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(written, error);
    if (error)
        return {};
    return resolved.lexically_normal();
}

} // namespace

bool IsInsideFolder(const char* path, const char* folder)
{
    const fs::path base = Resolved(folder);
    const fs::path target = Resolved(path);
    if (base.empty() || target.empty())
        return false;
    auto t = target.begin();
    for (auto b = base.begin(); b != base.end(); ++b) {
        if (b->empty()) // a folder written with its trailing separator
            continue;
        if (t == target.end() || *t != *b)
            return false;
        ++t;
    }
    // Something must remain below the folder, and a trailing separator alone is not a name.
    return std::any_of(t, target.end(), [](const fs::path& part) { return !part.empty(); });
}

} // namespace Corvel::System
