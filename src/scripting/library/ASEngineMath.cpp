/*
 * Gives scripts their math functions on top of the C++ library's double versions, along with bit
 * conversions and tolerant comparisons written here. The helpers keep no state; the registration
 * call binds them to the engine under script declarations, and scripts then call straight into
 * them or into the library.
 */
#include "scripting/library/ASEngineMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// The sign stays with the result, as modf cuts toward zero: 2.75 gives 0.75 and -2.75 gives -0.75.
// The whole part is dropped, but modf needs a place to store it.
double Fraction(double v)
{
    double integral;
    return std::modf(v, &integral);
}

// Copies the bits instead of converting the number, so 0x3F800000 becomes 1.0f. memcpy does this
// within the aliasing rules, which a pointer cast would break.
float FloatFromIEEE(asUINT raw)
{
    float value;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

asUINT FloatToIEEE(float value)
{
    asUINT raw;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

double DoubleFromIEEE(asQWORD raw)
{
    double value;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

asQWORD DoubleToIEEE(double value)
{
    asQWORD raw;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

bool CloseToFloat(float a, float b, float epsilon)
{
    // Two equal infinities have a NaN difference, which would fail the tests below; equal values
    // also pass here with an epsilon of zero.
    if (a == b)
        return true;
    const float diff = std::fabs(a - b);
    // With one side zero the ratio below is 1 however small the other side is, so the plain
    // difference is measured instead.
    if ((a == 0 || b == 0) && diff < epsilon)
        return true;
    // The tolerance scales with the values: 1.0f and 1.0001f differ by about 0.0001 over a sum of
    // 2.0001, some 0.00005, which is not under 0.00001.
    return diff / (std::fabs(a) + std::fabs(b)) < epsilon;
}

bool CloseToDouble(double a, double b, double epsilon)
{
    if (a == b)
        return true;
    const double diff = std::fabs(a - b);
    if ((a == 0 || b == 0) && diff < epsilon)
        return true;
    return diff / (std::fabs(a) + std::fabs(b)) < epsilon;
}

using Unary = double (*)(double);
using Binary = double (*)(double, double);

} // namespace

void RegisterScriptMathDouble(asIScriptEngine* engine)
{
    if (!engine)
        return;
    struct UnaryEntry {
        const char* declaration;
        Unary function;
    };
    // The math header overloads these names by type; each cast picks the double version, whose
    // address can then be taken.
    static const UnaryEntry unary[] = {
        {"double cos(double)", static_cast<Unary>(std::cos)},
        {"double sin(double)", static_cast<Unary>(std::sin)},
        {"double tan(double)", static_cast<Unary>(std::tan)},
        {"double acos(double)", static_cast<Unary>(std::acos)},
        {"double asin(double)", static_cast<Unary>(std::asin)},
        {"double atan(double)", static_cast<Unary>(std::atan)},
        {"double cosh(double)", static_cast<Unary>(std::cosh)},
        {"double sinh(double)", static_cast<Unary>(std::sinh)},
        {"double tanh(double)", static_cast<Unary>(std::tanh)},
        {"double log(double)", static_cast<Unary>(std::log)},
        {"double log10(double)", static_cast<Unary>(std::log10)},
        {"double sqrt(double)", static_cast<Unary>(std::sqrt)},
        {"double ceil(double)", static_cast<Unary>(std::ceil)},
        {"double abs(double)", static_cast<Unary>(std::fabs)},
        {"double floor(double)", static_cast<Unary>(std::floor)},
        {"double fraction(double)", &Fraction},
    };
    for (const UnaryEntry& entry : unary)
        engine->RegisterGlobalFunction(entry.declaration, asFUNCTION(entry.function), asCALL_CDECL);
    engine->RegisterGlobalFunction("double atan2(double, double)", asFUNCTION(static_cast<Binary>(std::atan2)),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("double pow(double, double)", asFUNCTION(static_cast<Binary>(std::pow)),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("float fpFromIEEE(uint)", asFUNCTION(FloatFromIEEE), asCALL_CDECL);
    engine->RegisterGlobalFunction("uint fpToIEEE(float)", asFUNCTION(FloatToIEEE), asCALL_CDECL);
    engine->RegisterGlobalFunction("double fpFromIEEE(uint64)", asFUNCTION(DoubleFromIEEE), asCALL_CDECL);
    engine->RegisterGlobalFunction("uint64 fpToIEEE(double)", asFUNCTION(DoubleToIEEE), asCALL_CDECL);
    engine->RegisterGlobalFunction("bool closeTo(float, float, float = 0.00001f)", asFUNCTION(CloseToFloat),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("bool closeTo(double, double, double = 0.0000000001)",
                                   asFUNCTION(CloseToDouble), asCALL_CDECL);
}

} // namespace Corvel::AngelScriptEngine
