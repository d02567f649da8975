#pragma once

// The framework's named functions of one and two variables. Plain functions without state; the
// function-object wrappers are TFunction (UnaryFunctions.h) and TBinaryFunction (BinaryFunctions.h).

#include <cmath>
#include <cstdint>

namespace Corvel::Math::FunctionsLibrary {

namespace Detail {

// +1 for operands >= 0 (including -0), -1 for negative ones and not-a-number.
inline double SignFactor(double v)
{
    return v >= 0.0 ? 1.0 : -1.0;
}

// Truncation toward zero into a signed integer of the given range; false (and no conversion) when
// v is outside it or not a number.
inline bool TruncateToInt64(double v, std::int64_t& out)
{
    // -2^63 and 2^63 are exact doubles; every double in [-2^63, 2^63) truncates into range.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
        return false;
    out = static_cast<std::int64_t>(v);
    return true;
}

inline bool TruncateToInt32(double v, std::int32_t& out)
{
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

} // namespace Detail

// --- one variable ---

inline double Abs(double x) { return std::fabs(x); }
inline double Cos(double x) { return std::cos(x); }
inline double Cosh(double x) { return std::cosh(x); }
inline double Exp(double x) { return std::exp(x); }
inline double Identity(double x) { return x; }
inline double Log(double x) { return std::log(x); }
inline double Negate(double x) { return -x; }
inline double Sin(double x) { return std::sin(x); }
inline double Sinh(double x) { return std::sinh(x); }
inline double Tan(double x) { return std::tan(x); }
inline double Tanh(double x) { return std::tanh(x); }
inline double Square(double x) { return x * x; }
inline double SquareRoot(double x) { return x > 0.0 ? std::sqrt(x) : 0.0; }
inline double Not(double x) { return x == 0.0 ? 1.0 : 0.0; }
inline double FromdB(double x) { return std::pow(10.0, x * 0.05); }
inline double TodB(double x) { return std::log10(x) * 20.0; }

double Ceil(double x);
double Floor(double x);
double Round(double x);

inline double NormExp(double x) { return std::exp(x * 0.6931471805599453) - 1.0; }
inline double NormLog(double x) { return std::log(x + 1.0) * 1.4426950408889634; }
double NormExp1(double x);
double NormExp2(double x);
double NormExp3(double x);
double NormLog1(double x);
double NormLog2(double x);
double NormLog3(double x);

inline double SignedSquare(double x) { return Detail::SignFactor(x) * (x * x); }
inline double SignedSquareRoot(double x)
{
    const double s = Detail::SignFactor(x);
    return s * std::sqrt(s * x);
}
inline double NormSymSquare(double x)
{
    const double d = x - 0.5;
    return 2.0 * (Detail::SignFactor(d) * (d * d)) + 0.5;
}
inline double NormSymSquareRoot(double x)
{
    const double d = (x - 0.5) * 0.5;
    const double s = Detail::SignFactor(d);
    return s * std::sqrt(s * d) + 0.5;
}

// --- two variables ---

inline double Sum(double x, double y) { return x + y; }
inline double Difference(double x, double y) { return x - y; }
inline double Product(double x, double y) { return x * y; }
inline double Division(double x, double y) { return x / y; }
inline double Average(double x, double y) { return (x + y) * 0.5; }
inline double Distance(double x, double y) { return std::fabs(x - y); }
inline double Module(double x, double y) { return std::sqrt(x * x + y * y); }
inline double Modulo(double x, double y) { return std::fmod(x, y); }
inline double Power(double x, double y) { return std::pow(x, y); }
inline double Max(double x, double y) { return x > y ? x : y; }
inline double Min(double x, double y) { return x < y ? x : y; }
inline double Equality(double x, double y) { return x == y ? 1.0 : 0.0; }
inline double NotEqual(double x, double y) { return x != y ? 1.0 : 0.0; }
inline double GreaterThan(double x, double y) { return x > y ? 1.0 : 0.0; }
inline double GreaterThanEqual(double x, double y) { return x >= y ? 1.0 : 0.0; }
inline double LowerThan(double x, double y) { return x < y ? 1.0 : 0.0; }
inline double LowerThanEqual(double x, double y) { return x <= y ? 1.0 : 0.0; }
inline double And(double x, double y) { return (x != 0.0 && y != 0.0) ? 1.0 : 0.0; }
inline double Or(double x, double y) { return (x != 0.0 || y != 0.0) ? 1.0 : 0.0; }
inline double X(double x, double) { return x; }
inline double Y(double, double y) { return y; }
double BitValue(double x, double y);

} // namespace Corvel::Math::FunctionsLibrary

namespace Corvel::Math {

// Maps x from [min, max] to [0, 1] and back; no clamping. Equal bounds map by offset only.
inline double Normalize(double x, double min, double max)
{
    return max != min ? (x - min) / (max - min) : x - min;
}

inline double Denormalize(double x, double min, double max)
{
    return (max - min) * x + min;
}

} // namespace Corvel::Math
