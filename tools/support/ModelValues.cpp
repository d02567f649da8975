#include "support/ModelValues.h"

#include "core/text/StringFunctions.h"

#include <charconv>
#include <cstdio>

namespace CorvelTools {

using namespace Corvel;

std::string NumberText(double value)
{
    char buffer[64];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, printed.ptr);
}

namespace {

void TellAbsent(const char* tool, const char* what, const std::string& id, const char* why)
{
    std::fprintf(stderr, "%s: no %s '%s'%s%s\n", tool, what, id.c_str(), why ? ": " : "", why ? why : "");
}

} // namespace

bool ParseModelNumber(const char* tool, const std::string& text, double& number)
{
    const char* start = text.c_str();
    if (text.empty() || Core::ParseDouble(start, number) != static_cast<int>(text.size())) {
        std::fprintf(stderr, "%s: '%s' is not a number\n", tool, text.c_str());
        return false;
    }
    return true;
}

bool SetModelValue(const char* tool, AppEngine::IAppObjectsDictionary& objects, const std::string& id, const std::string& value,
                   const char* absentWhy)
{
    using namespace DataModel::Objects;
    if (auto* param = AppEngine::GetTypedObject<ICaptureParam>(objects, id.c_str(), false)) {
        double number = 0;
        if (!ParseModelNumber(tool, value, number))
            return false;
        param->SetValue(number);
        return true;
    }
    if (auto* string = AppEngine::GetTypedObject<ICaptureString>(objects, id.c_str(), false)) {
        string->SetValue(value.c_str());
        return true;
    }
    if (AppEngine::GetTypedObject<IConstCaptureParam>(objects, id.c_str(), false) ||
        AppEngine::GetTypedObject<IConstCaptureString>(objects, id.c_str(), false)) {
        std::fprintf(stderr, "%s: '%s' is read-only\n", tool, id.c_str());
        return false;
    }
    TellAbsent(tool, "parameter or string", id, absentWhy);
    return false;
}

bool PrintModelValue(const char* tool, AppEngine::IAppObjectsDictionary& objects, const std::string& id, const char* absentWhy)
{
    using namespace DataModel::Objects;
    if (auto* param = AppEngine::GetTypedObject<IConstCaptureParam>(objects, id.c_str(), false)) {
        std::printf("%s=%s\n", id.c_str(), NumberText(param->GetValue()).c_str());
        return true;
    }
    if (auto* string = AppEngine::GetTypedObject<IConstCaptureString>(objects, id.c_str(), false)) {
        std::printf("%s=%s\n", id.c_str(), Core::OrEmpty(string->GetValue()));
        return true;
    }
    TellAbsent(tool, "parameter or string", id, absentWhy);
    return false;
}

} // namespace CorvelTools
