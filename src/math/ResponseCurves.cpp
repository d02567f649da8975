/*
 * Turns attribute text into integer codes for parameter types and response curves, and a curve
 * code into a pair of shared function objects. ReadResponseCurveAttribute yields a code that
 * GetResponseCurveFunctions accepts directly, so text leads to a curve and its inverse in two
 * calls. Text that matches nothing falls back to a default instead of reporting an error, and no
 * state is kept between calls.
 */
#include "math/ResponseCurves.h"

#include "core/containers/NamedAttributes.h"
#include "math/UnaryFunctions.h"

#include <cstring>

namespace Corvel::DataModel {

namespace {

struct CWordCode {
    const char* word;
    int code;
};

// The word linear has no entry: it ends at the same fallback as an unknown word, which returns the
// linear code anyway.
constexpr CWordCode kResponseCurveWords[] = {
    {"exp", kResponseCurveExp},           {"log", kResponseCurveLog},         {"exp1", kResponseCurveExp1},
    {"log1", kResponseCurveLog1},         {"exp2", kResponseCurveExp2},       {"log2", kResponseCurveLog2},
    {"exp3", kResponseCurveExp3},         {"log3", kResponseCurveLog3},       {"square", kResponseCurveSquare},
    {"square_root", kResponseCurveSquareRoot},
};

} // namespace

int ReadParamTypeAttribute(const Containers::IConstNamedAttributes& attributes, const char* name, int defaultType)
{
    const char* text = attributes.GetAttribute(name);
    if (!text)
        return defaultType;
    if (std::strcmp(text, "boolean") == 0)
        return kParamTypeBoolean;
    // Both words give one code, so a caller can't tell an enumeration from an integer by the
    // result.
    if (std::strcmp(text, "integer") == 0 || std::strcmp(text, "enumeration") == 0)
        return kParamTypeInteger;
    return defaultType;
}

int ReadResponseCurveAttribute(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    const char* text = attributes.GetAttribute(name);
    if (!text)
        return kResponseCurveLinear;
    for (const CWordCode& entry : kResponseCurveWords) {
        if (std::strcmp(text, entry.word) == 0)
            return entry.code;
    }
    return kResponseCurveLinear;
}

// Both references are assigned on every path, so callers may pass uninitialized pointers. Mirror
// codes give the same two functions swapped: 7 gives NormExp with inverse NormLog, and 5 (7 + 5 =
// 12) gives NormLog with inverse NormExp.
void GetResponseCurveFunctions(int type, Math::IFunction*& function, Math::IFunction*& inverse)
{
    using namespace Math;
    using namespace Math::FunctionsLibrary;
    switch (type) {
    case kResponseCurveLog3:
        function = TFunction<NormLog3>::GetInstance();
        inverse = TFunction<NormExp3>::GetInstance();
        return;
    case kResponseCurveLog2:
        function = TFunction<NormLog2>::GetInstance();
        inverse = TFunction<NormExp2>::GetInstance();
        return;
    case kResponseCurveLog1:
        function = TFunction<NormLog1>::GetInstance();
        inverse = TFunction<NormExp1>::GetInstance();
        return;
    case kResponseCurveSquareRoot:
        function = TFunction<SquareRoot>::GetInstance();
        inverse = TFunction<Square>::GetInstance();
        return;
    case kResponseCurveLog:
        function = TFunction<NormLog>::GetInstance();
        inverse = TFunction<NormExp>::GetInstance();
        return;
    case kResponseCurveExp:
        function = TFunction<NormExp>::GetInstance();
        inverse = TFunction<NormLog>::GetInstance();
        return;
    case kResponseCurveSquare:
        function = TFunction<Square>::GetInstance();
        inverse = TFunction<SquareRoot>::GetInstance();
        return;
    case kResponseCurveExp1:
        function = TFunction<NormExp1>::GetInstance();
        inverse = TFunction<NormLog1>::GetInstance();
        return;
    case kResponseCurveExp2:
        function = TFunction<NormExp2>::GetInstance();
        inverse = TFunction<NormLog2>::GetInstance();
        return;
    case kResponseCurveExp3:
        function = TFunction<NormExp3>::GetInstance();
        inverse = TFunction<NormLog3>::GetInstance();
        return;
    // Linear (6) lands here, as do the unassigned codes 3 and 9. Identity undoes itself, so the
    // pair is still a curve and its inverse.
    default:
        function = GetIdentityFunction();
        inverse = GetIdentityFunction();
        return;
    }
}

} // namespace Corvel::DataModel
