/*
 * Reads, sets and prints a model's parameters and strings by id for the command-line tools. A text
 * to set goes from SetModelValue to ReadModelValue, which lists the parameter's steps, has
 * ReadValueText interpret the text through a CModelParameter, and checks the outcome against range
 * and list before anything is stored. The public functions that read, set and print return a tool
 * exit code, and refusals are told on stderr through CommandLineError.
 */
#include "support/ModelValues.h"

#include "core/text/StringFunctions.h"
#include "support/CommandLine.h"
#include "support/ValueText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace CorvelTools {

using namespace Corvel;

std::string NumberText(double value)
{
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // whatever the locale: 0.1 stays 0.1. That fits well within 64 characters, so no error is
    // checked. It adds no terminating zero, hence the end pointer below.
    char buffer[64];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, printed.ptr);
}

// The bounds may come in either order: low 10, high 0 and value 12 give "takes 0 to 10, not 12".
std::string OutOfRangeText(const std::string& id, double low, double high, double value)
{
    return id + " takes " + NumberText(std::min(low, high)) + " to " + NumberText(std::max(low, high)) + ", not " +
           NumberText(value);
}

namespace {

// A null why ends the message after the id.
int TellAbsent(const char* tool, const std::string& id, const char* why)
{
    return CommandLineError(tool, "no parameter or string '" + id + "'" + (why ? std::string(": ") + why : std::string()));
}

// Lists longer than this are read as the numbers they hold, not entry by entry.
constexpr double kMostEntriesRead = 65536.0;
// The entries a refused value names.
constexpr int kEntriesTold = 12;

// The values of a parameter of whole steps (a boolean, an integer: a list), lowest first; none for
// another parameter, or a list too long to be read by its entries.
std::vector<double> StepValues(const DataModel::Objects::IConstParamInfo& info)
{
    // Sorted first, so that a parameter whose minimum is above its maximum still lists its steps
    // upwards.
    const double low = std::min(info.GetMin(), info.GetMax());
    const double high = std::max(info.GetMin(), info.GetMax());
    const DataModel::EParamType type = info.GetType();
    // Equal bounds give one entry, not the same one twice.
    if (type == DataModel::kParamTypeBoolean)
        return low == high ? std::vector<double>{low} : std::vector<double>{low, high};
    // The negated comparison also turns away a NaN span. A span of exactly 65536 passes, which
    // makes 65537 entries. A fractional low end has no whole steps to start from.
    if (type != DataModel::kParamTypeInteger || !(high - low <= kMostEntriesRead) || std::trunc(low) != low)
        return {};
    std::vector<double> values;
    for (double value = low; value <= high; value += 1.0)
        values.push_back(value);
    return values;
}

std::string EntryText(const DataModel::Objects::IConstParamInfo& info, double value)
{
    const DataModel::Objects::IParamValueToText* converter = info.GetValueToText();
    if (!converter)
        return {};
    char* text = nullptr;
    converter->ValueToText(value, &text);
    // The converter hands over a new[] array, which is freed here on return, after the result has
    // been copied from it.
    const std::unique_ptr<char[]> owned(text);
    return Core::OrEmpty(text);
}

// A skin model's parameter as the tools' reader sees it, in plain values.
class CModelParameter final : public IValueTextParameter {
public:
    // Keeps references only, so the parameter info and the entries must outlive this object.
    CModelParameter(const DataModel::Objects::IConstParamInfo& info, const std::vector<double>& entries)
        : m_info(info), m_entries(entries)
    {
    }
    std::string Units() const override { return Core::OrEmpty(m_info.GetUnit()); }
    // Same order and count as m_entries, because ReadModelValue uses the index of the matched text
    // to look up the value.
    std::vector<std::string> EntryTexts() const override
    {
        std::vector<std::string> texts;
        texts.reserve(m_entries.size());
        for (double entry : m_entries)
            texts.push_back(EntryText(m_info, entry));
        return texts;
    }
    // Without a converter no text is readable, and value is left as it was.
    bool ReadText(const std::string& text, double& value) const override
    {
        const DataModel::Objects::IParamValueToText* converter = m_info.GetValueToText();
        return converter && converter->TextToValue(text.c_str(), &value);
    }
    int EntryOf(double value) const override
    {
        // An exact comparison: with entries 0 to 3, 2 gives index 2, while 2.5 gives -1.
        const auto found = std::find(m_entries.begin(), m_entries.end(), value);
        return found == m_entries.end() ? -1 : static_cast<int>(found - m_entries.begin());
    }
    std::string ShownText(double value) const override { return EntryText(m_info, value); }

private:
    const DataModel::Objects::IConstParamInfo& m_info;
    const std::vector<double>& m_entries;
};

// What a list takes, its first entries by number and, where it is no number, the text it reads.
std::string ListText(const std::string& id, const DataModel::Objects::IConstParamInfo& info,
                     const std::vector<double>& entries, const std::string& value)
{
    std::string told;
    for (std::size_t i = 0; i < entries.size() && i < kEntriesTold; ++i) {
        const std::string number = NumberText(entries[i]);
        const std::string text = EntryText(info, entries[i]);
        double read = 0.0;
        // A text that merely repeats its number is left out: entry 3 shown as "3" is told as 3,
        // but entry 1 shown as "On" is told as 1 "On".
        const bool numeric = ReadNumber(text, read) && read == entries[i];
        told += (i ? ", " : "") + number + (numeric ? std::string() : " \"" + text + "\"");
    }
    return id + " takes an entry of its list, by its number or its text: " + told +
           (entries.size() > kEntriesTold ? ", ..." : "") + "; not '" + value + "'";
}

} // namespace

// Writes value only when it returns kToolDone; after a refusal the caller's variable is unchanged.
int ReadModelValue(const char* tool, const std::string& id, const DataModel::Objects::IConstParamInfo& info,
                   const std::string& text, double& value)
{
    const std::vector<double> entries = StepValues(info);
    const SValueText read = ReadValueText(CModelParameter(info, entries), text);
    if (read.kind == SValueText::kNone) {
        const std::string units = Core::OrEmpty(info.GetUnit());
        // A list names its entries; a plain number mentions units only if the parameter has some.
        return CommandLineError(tool, !entries.empty() ? ListText(id, info, entries, text)
                                      : units.empty()  ? id + " takes a number, not '" + text + "'"
                                                       : id + " takes a number, with or without its units \"" + units +
                                                             "\", not '" + text + "'");
    }
    // For a matched entry the reader gives an index into entries, not the value itself.
    const double number = read.kind == SValueText::kEntry ? entries[static_cast<std::size_t>(read.entry)] : read.number;
    // Refused, not clamped: a value the parameter cannot hold is the command line's mistake.
    const double low = info.GetMin();
    // Asking whether the number is inside and negating that also refuses a NaN, which would slip
    // through "below low or above high".
    const double high = info.GetMax();
    if (!(number >= std::min(low, high) && number <= std::max(low, high)))
        return CommandLineError(tool, OutOfRangeText(id, low, high, number));
    // Nor rounded: a number between two entries of a list is none of them.
    if (!entries.empty() && std::find(entries.begin(), entries.end(), number) == entries.end())
        return CommandLineError(tool, ListText(id, info, entries, text));
    value = number;
    return kToolDone;
}

int SetModelValue(const char* tool, AppEngine::IAppObjectsDictionary& objects, const std::string& id, const std::string& value,
                  const char* absentWhy)
{
    using namespace DataModel::Objects;
    // Writable types are looked up first, parameter before string, so an id found as both is set
    // as a parameter.
    if (auto* param = AppEngine::GetTypedObject<ICaptureParam>(objects, id.c_str(), false)) {
        double number = 0;
        const int code = ReadModelValue(tool, id, param->GetInfo(), value, number);
        // On a refusal the parameter keeps its value, and the code of the message already told is
        // passed on.
        if (code == kToolDone)
            param->SetValue(number);
        return code;
    }
    if (auto* string = AppEngine::GetTypedObject<ICaptureString>(objects, id.c_str(), false)) {
        // A string takes the text as it stands, an empty one included.
        string->SetValue(value.c_str());
        return kToolDone;
    }
    // Reached only when neither writable type was found, so an id that exists but cannot be set is
    // told apart from an absent one.
    if (AppEngine::GetTypedObject<IConstCaptureParam>(objects, id.c_str(), false) ||
        AppEngine::GetTypedObject<IConstCaptureString>(objects, id.c_str(), false))
        return CommandLineError(tool, "'" + id + "' is read-only");
    return TellAbsent(tool, id, absentWhy);
}

int PrintModelValue(const char* tool, AppEngine::IAppObjectsDictionary& objects, const std::string& id, const char* absentWhy)
{
    using namespace DataModel::Objects;
    // The const types suffice for printing, so values that SetModelValue refuses as read-only can
    // still be shown.
    if (auto* param = AppEngine::GetTypedObject<IConstCaptureParam>(objects, id.c_str(), false)) {
        // NumberText keeps all the digits needed, where %g would print 0.1234567 as 0.123457.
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
