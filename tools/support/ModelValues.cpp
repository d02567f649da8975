#include "support/ModelValues.h"

#include "core/text/StringFunctions.h"
#include "support/CommandLine.h"

#include <algorithm>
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

std::string OutOfRangeText(const std::string& id, double low, double high, double value)
{
    return id + " takes " + NumberText(std::min(low, high)) + " to " + NumberText(std::max(low, high)) + ", not " +
           NumberText(value);
}

namespace {

int TellAbsent(const char* tool, const std::string& id, const char* why)
{
    return CommandLineError(tool, "no parameter or string '" + id + "'" + (why ? std::string(": ") + why : std::string()));
}

} // namespace

bool ParseModelNumber(const std::string& text, double& number)
{
    const char* start = text.c_str();
    return !text.empty() && Core::ParseDouble(start, number) == static_cast<int>(text.size());
}

int SetModelValue(const char* tool, AppEngine::IAppObjectsDictionary& objects, const std::string& id, const std::string& value,
                  const char* absentWhy)
{
    using namespace DataModel::Objects;
    if (auto* param = AppEngine::GetTypedObject<ICaptureParam>(objects, id.c_str(), false)) {
        double number = 0;
        if (!ParseModelNumber(value, number))
            return CommandLineError(tool, id + " takes a number, not '" + value + "'");
        // Refused, not clamped: a value the parameter cannot hold is the command line's mistake.
        const double low = param->GetInfo().GetMin();
        const double high = param->GetInfo().GetMax();
        if (!(number >= std::min(low, high) && number <= std::max(low, high)))
            return CommandLineError(tool, OutOfRangeText(id, low, high, number));
        param->SetValue(number);
        return kToolDone;
    }
    if (auto* string = AppEngine::GetTypedObject<ICaptureString>(objects, id.c_str(), false)) {
        string->SetValue(value.c_str());
        return kToolDone;
    }
    if (AppEngine::GetTypedObject<IConstCaptureParam>(objects, id.c_str(), false) ||
        AppEngine::GetTypedObject<IConstCaptureString>(objects, id.c_str(), false))
        return CommandLineError(tool, "'" + id + "' is read-only");
    return TellAbsent(tool, id, absentWhy);
}

int PrintModelValue(const char* tool, AppEngine::IAppObjectsDictionary& objects, const std::string& id, const char* absentWhy)
{
    using namespace DataModel::Objects;
    if (auto* param = AppEngine::GetTypedObject<IConstCaptureParam>(objects, id.c_str(), false)) {
        std::printf("%s=%s\n", id.c_str(), NumberText(param->GetValue()).c_str());
        return kToolDone;
    }
    if (auto* string = AppEngine::GetTypedObject<IConstCaptureString>(objects, id.c_str(), false)) {
        std::printf("%s=%s\n", id.c_str(), Core::OrEmpty(string->GetValue()));
        return kToolDone;
    }
    return TellAbsent(tool, id, absentWhy);
}

} // namespace CorvelTools
