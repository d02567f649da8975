#include "math/FunctionsLibrary.h"

#include <limits>

namespace Corvel::Math::FunctionsLibrary {

double Ceil(double x)
{
    std::int64_t n = 0;
    if (!Detail::TruncateToInt64(x, n) || static_cast<double>(n) == x)
        return x;
    return x > 0.0 ? static_cast<double>(n + 1) : static_cast<double>(n);
}

double Floor(double x)
{
    std::int64_t n = 0;
    if (!Detail::TruncateToInt64(x, n) || static_cast<double>(n) == x)
        return x;
    return x < 0.0 ? static_cast<double>(n - 1) : static_cast<double>(n);
}

double Round(double x)
{
    // Halves go away from zero; anything that does not fit 32 bits (NaN too) gives INT32_MIN, the
    // value stored data and callers have always seen for it.
    std::int32_t n = 0;
    if (!Detail::TruncateToInt32(x > 0.0 ? x + 0.5 : x - 0.5, n))
        return static_cast<double>(std::numeric_limits<std::int32_t>::min());
    return static_cast<double>(n);
}

// The logarithms of the bases are computed in place (the compiler folds them) so that no static
// initialisation order matters to a caller at load time.
double NormExp1(double x) { return (std::exp(std::log(11.0) * x) - 1.0) * 0.1; }
double NormExp2(double x) { return (std::exp(std::log(101.0) * x) - 1.0) * 0.01; }
double NormExp3(double x) { return (std::exp(std::log(1001.0) * x) - 1.0) * 0.001; }
double NormLog1(double x) { return std::log(x * 10.0 + 1.0) / std::log(11.0); }
double NormLog2(double x) { return std::log(x * 100.0 + 1.0) / std::log(101.0); }
double NormLog3(double x) { return std::log(x * 1000.0 + 1.0) / std::log(1001.0); }

double BitValue(double x, double y)
{
    // Operands outside the integer ranges (or NaN) have no bits to test.
    std::int64_t value = 0;
    std::int32_t index = 0;
    if (!Detail::TruncateToInt64(x, value) || !Detail::TruncateToInt32(y, index))
        return 0.0;
    // The mask is twice y, with 32-bit wrap-around, widened with its sign.
    const auto doubled = static_cast<std::int32_t>(static_cast<std::uint32_t>(index) * 2u);
    const auto mask = static_cast<std::int64_t>(doubled);
    return (value & mask) != 0 ? 1.0 : 0.0;
}

} // namespace Corvel::Math::FunctionsLibrary
