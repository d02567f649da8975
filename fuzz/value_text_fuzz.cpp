// Value formats, content templates and texts from the fuzzer through the parameter converters:
// formatting must stay inside its buffer whatever the format, and parsing never reads past a text.
#include "datamodel/descriptors/ParamInfo.h"
#include "datamodel/descriptors/ValueToText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;

namespace {

// Splits the input at NUL bytes into at most count parts.
std::vector<std::string> Split(const uint8_t* data, size_t size, size_t count)
{
    // Starting with one empty part keeps parts.back() valid for the first byte, even when that
    // byte is NUL.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        // Once count parts exist, a further NUL is kept as a byte of the last part. With count 4,
        // "a", NUL, "b" gives "a", "b" and two empty parts.
        if (data[i] == 0 && parts.size() < count)
            parts.emplace_back();
        else
            parts.back().push_back(static_cast<char>(data[i]));
    }
    // Pads short input with empty strings, so the caller can index every part without a check.
    parts.resize(count);
    return parts;
}

// Takes ownership of a text a converter allocated with new[]. The volatile length forces strlen to
// walk to the terminator, so a sanitizer sees a text that lacks one.
void CheckText(char* text)
{
    if (!text)
        std::abort();
    volatile size_t length = std::strlen(text);
    (void)length;
    delete[] text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One byte of options, eight of the double and one of digits come before the texts, which may
    // all be empty.
    if (size < 10)
        return 0;
    const uint8_t options = data[0];
    double value = 0;
    // Copied bytewise because data + 1 need not be aligned for a double; any bit pattern may
    // arrive, NaN and infinities included.
    std::memcpy(&value, data + 1, sizeof value);
    // Read as signed, so digit counts run from -128 to 127; byte 0xFF gives -1.
    const int digits = static_cast<int8_t>(data[9]);
    const std::vector<std::string> parts = Split(data + 10, size - 10, 4);
    const std::string& format = parts[0];
    const std::string& content = parts[1];
    const std::string& text = parts[2];
    const std::string& enumValues = parts[3];

    char buffer[64];
    const int written = FormatNumber(buffer, sizeof buffer, format.c_str(), value);
    if (written < 0 || written >= static_cast<int>(sizeof buffer) || buffer[written] != 0)
        std::abort();
    (void)IsValidValueFormat(format.c_str());

    CParamValueToText converter("%.2f", (options & 1) != 0, content.c_str());
    if (options & 2)
        converter.SetValueFormat(format.c_str());
    else
        converter.SetFormat(format.c_str());
    converter.SetSignificantDigits(digits);
    converter.SetDropTrailingZeros((options & 4) != 0);
    converter.SetAddSpaceAfterValue((options & 8) != 0);
    for (double v : {value, -value, value * 1e-9, value * 1e12}) {
        char* out = nullptr;
        converter.ValueToText(v, &out);
        CheckText(out);
    }
    double read = 0;
    (void)converter.TextToValue(text.c_str(), &read);
    std::unique_ptr<IParamValueToText> clone(converter.Clone());
    char* again = nullptr;
    clone->ValueToText(read, &again);
    CheckText(again);

    CEnumToText enumeration(enumValues.c_str(), digits);
    enumeration.SetCaseSensitive((options & 16) != 0);
    char* entry = nullptr;
    enumeration.ValueToText(value, &entry);
    CheckText(entry);
    (void)enumeration.TextToValue(text.c_str(), &read);

    // Bits 5 and 6 choose the type, 0 to 3; options 0x60 gives 3.
    const EParamType type = (options >> 5) & 3;
    char* typed = nullptr;
    ParamValueToText(value, &typed, type);
    CheckText(typed);
    (void)ParamTextToValue(text.c_str(), &read, type);
    (void)RoundParamValue(value, read, value * 2, type);
    (void)RoundToSignificantDigits(value, digits);

    // read and value go in unordered and unclamped, so equal, reversed or NaN arguments reach the
    // constructor and the mapper.
    CParamInfo info(type, read, value, 0, text.c_str(), content.c_str(), nullptr);
    (void)info.GetPositionMapper()->ValueToPosition(value);
    (void)info.GetPositionMapper()->PositionToValue(read);
    return 0;
}
