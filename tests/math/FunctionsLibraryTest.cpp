/*
 * Pins down the numeric behaviour of the function library and its registry entries. Unary and
 * binary members are compared with C library references over grids of ordinary and extreme
 * arguments, mostly down to the sign of zero, and tables of cases cover rounding, logic and bit
 * tests. The registry tests create the listed members by GUID, clone them, send them through a
 * memory stream and expect the same type and result back. The last tests separate the shared
 * instances, which callers must not delete, from clones, which they own.
 */
#include "math/BinaryFunctions.h"
#include "math/UnaryFunctions.h"
#include "serialization/MemDataObject.h"
#include "serialization/TypeSerializers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

using namespace Corvel;
using namespace Corvel::Math;
namespace FL = Corvel::Math::FunctionsLibrary;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Arguments over the domains that matter: around 0, halves, integers, large and special values.
std::vector<double> Grid()
{
    // The loop gives 801 points from -5 to 5 in steps of 0.0125. NaN and the infinities are not in
    // the grid and are tested separately.
    std::vector<double> grid;
    for (int i = -400; i <= 400; ++i)
        grid.push_back(i * 0.0125);
    // These values sit near the limits of integer conversions: 2147483647.5 is just past the
    // 32-bit maximum, 9.3e18 is past the 64-bit one, and 4503599627370495.5 is the largest double
    // that still has a fraction.
    for (double v : {-1e300, -3e9, -2147483648.5, -1e10, -12345.5, -2.5, -1.5, -0.5, -0.0, 0.0, 0.5, 1.5, 2.5,
                     12345.5, 2147483647.5, 3e9, 1e10, 9.3e18, 1e19, 1e300, 4503599627370495.5})
        grid.push_back(v);
    return grid;
}

bool SameDouble(double a, double b)
{
    // NaN never equals itself, so it is handled first; two NaNs match whatever their bits are.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // The sign test separates 0.0 from -0.0, which == treats as equal.
    return a == b && std::signbit(a) == std::signbit(b);
}

struct UnaryCase {
    const char* name;
    // Points to a shared instance, so the case does not own it and must not delete it.
    IFunction* function;
    double (*reference)(double);
};

// Arguments that are not above zero give +0: -4 gives 0 instead of NaN, and so do -0.0 and NaN,
// because the comparison is false for them.
double RefSquareRoot(double x) { return x > 0 ? std::sqrt(x) : 0.0; }
double RefTodB(double x) { return 20.0 * std::log10(x); }
// The reference multiplies by 0.05 instead of dividing by 20. The results are compared bit for
// bit, so even a rearrangement that is equal on paper can break the test.
double RefFromdB(double x) { return std::pow(10.0, x * 0.05); }
// Computes (11^x - 1) / 10 through exp and log, which maps 0 to 0 and 1 to (11 - 1) * 0.1 = 1. The
// next two do the same with 101 and 1001, for steeper curves.
double RefNormExp1(double x) { return (std::exp(std::log(11.0) * x) - 1.0) * 0.1; }
double RefNormExp2(double x) { return (std::exp(std::log(101.0) * x) - 1.0) * 0.01; }
double RefNormExp3(double x) { return (std::exp(std::log(1001.0) * x) - 1.0) * 0.001; }
// Undoes RefNormExp1: x = 1 gives log(11) / log(11) = 1. Below -0.1 the argument of the logarithm
// is negative and the result is NaN, which the grid reaches on purpose of its range from -5.
double RefNormLog1(double x) { return std::log(x * 10.0 + 1.0) / std::log(11.0); }
double RefNormLog2(double x) { return std::log(x * 100.0 + 1.0) / std::log(101.0); }
double RefNormLog3(double x) { return std::log(x * 1000.0 + 1.0) / std::log(1001.0); }
// Also runs from 0 at 0 to 1 at 1, up to rounding, and RefNormLog below is its inverse.
double RefNormExp(double x) { return std::exp(x * 0.6931471805599453) - 1.0; }
double RefNormLog(double x) { return std::log(x + 1.0) * 1.4426950408889634; }

TEST(FunctionsLibrary, TranscendentalFunctionsEqualTheCLibraryOnAGrid)
{
    // The lambdas capture nothing, so they convert to the plain function pointers the table holds.
    const UnaryCase cases[] = {
        {"Cos", TFunction<FL::Cos>::GetInstance(), [](double x) { return std::cos(x); }},
        {"Sin", TFunction<FL::Sin>::GetInstance(), [](double x) { return std::sin(x); }},
        {"Tan", TFunction<FL::Tan>::GetInstance(), [](double x) { return std::tan(x); }},
        {"Cosh", TFunction<FL::Cosh>::GetInstance(), [](double x) { return std::cosh(x); }},
        {"Sinh", TFunction<FL::Sinh>::GetInstance(), [](double x) { return std::sinh(x); }},
        {"Tanh", TFunction<FL::Tanh>::GetInstance(), [](double x) { return std::tanh(x); }},
        {"Exp", TFunction<FL::Exp>::GetInstance(), [](double x) { return std::exp(x); }},
        {"Log", TFunction<FL::Log>::GetInstance(), [](double x) { return std::log(x); }},
        {"Abs", TFunction<FL::Abs>::GetInstance(), [](double x) { return std::fabs(x); }},
        {"SquareRoot", TFunction<FL::SquareRoot>::GetInstance(), RefSquareRoot},
        {"NormExp", TFunction<FL::NormExp>::GetInstance(), RefNormExp},
        {"NormLog", TFunction<FL::NormLog>::GetInstance(), RefNormLog},
        {"NormExp1", TFunction<FL::NormExp1>::GetInstance(), RefNormExp1},
        {"NormExp2", TFunction<FL::NormExp2>::GetInstance(), RefNormExp2},
        {"NormExp3", TFunction<FL::NormExp3>::GetInstance(), RefNormExp3},
        {"NormLog1", TFunction<FL::NormLog1>::GetInstance(), RefNormLog1},
        {"NormLog2", TFunction<FL::NormLog2>::GetInstance(), RefNormLog2},
        {"NormLog3", TFunction<FL::NormLog3>::GetInstance(), RefNormLog3},
    };
    // These two are evaluated through objects of their own instead of the shared instances, which
    // shows that the template also works as a local variable.
    TFunction<FL::TodB> todB;
    TFunction<FL::FromdB> fromdB;
    const std::vector<double> grid = Grid();
    // No tolerance is allowed: a negative argument to Log must give NaN on both sides, and
    // Sin(-0.0) must keep its minus sign.
    for (const UnaryCase& c : cases) {
        for (double x : grid)
            EXPECT_TRUE(SameDouble(c.function->Evaluate(x), c.reference(x))) << c.name << "(" << x << ")";
    }
    for (double x : grid) {
        EXPECT_TRUE(SameDouble(todB.Evaluate(x), RefTodB(x))) << "TodB(" << x << ")";
        EXPECT_TRUE(SameDouble(fromdB.Evaluate(x), RefFromdB(x))) << "FromdB(" << x << ")";
    }
}

TEST(FunctionsLibrary, IntegerFunctionsEqualTheCLibraryExactly)
{
    // The three integer functions are compared with EXPECT_EQ, which ignores the sign of zero,
    // because Ceil may differ from the C library in that sign.
    IFunction* ceil = TFunction<FL::Ceil>::GetInstance();
    IFunction* floor = TFunction<FL::Floor>::GetInstance();
    IFunction* round = TFunction<FL::Round>::GetInstance();
    for (double x : Grid()) {
        // Ceil and Floor agree in value with the C library (Ceil(-0.5) gives +0, C gives -0).
        EXPECT_EQ(ceil->Evaluate(x), std::ceil(x)) << "Ceil(" << x << ")";
        EXPECT_EQ(floor->Evaluate(x), std::floor(x)) << "Floor(" << x << ")";
        // Round: halves away from zero through 32 bits; beyond that range INT32_MIN.
        const double expected = std::fabs(x) < 2147483647.0 ? std::round(x) : -2147483648.0;
        // The bound applies before rounding: -12345.5 gives -12346, while 2147483647.5 is already
        // out of range and expects -2147483648.
        EXPECT_EQ(round->Evaluate(x), expected) << "Round(" << x << ")";
    }
}

TEST(FunctionsLibrary, IntegerFunctionsEdgeCases)
{
    // Round goes through 32 bits, so 2147483646.6 still reaches 2147483647 while 3e9, infinity and
    // NaN all give -2147483648. Ceil and Floor have no such limit and return 1e19 and infinity
    // unchanged.
    const struct {
        double (*f)(double);
        double x;
        double expected;
    } cases[] = {
        {FL::Round, 2.5, 3.0},       {FL::Round, -2.5, -3.0},     {FL::Round, 0.4, 0.0},
        {FL::Round, -0.4, 0.0},      {FL::Round, 3e9, -2147483648.0}, {FL::Round, -3e9, -2147483648.0},
        {FL::Round, kInf, -2147483648.0}, {FL::Round, kNaN, -2147483648.0}, {FL::Round, 2147483646.6, 2147483647.0},
        {FL::Ceil, 1.2, 2.0},        {FL::Ceil, -1.2, -1.0},      {FL::Floor, 1.2, 1.0},
        {FL::Floor, -1.2, -2.0},     {FL::Ceil, 1e19, 1e19},      {FL::Floor, -0.5, -1.0},
        {FL::Floor, -1e19, -1e19},   {FL::Ceil, kInf, kInf},      {FL::Floor, -kInf, -kInf},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.f(c.x), c.expected) << c.x;
    // The sign of zero needs its own check, since 0.0 == -0.0 would pass in the table above.
    EXPECT_FALSE(std::signbit(FL::Ceil(-0.5)));
    EXPECT_TRUE(std::isnan(FL::Ceil(kNaN)));
    EXPECT_TRUE(std::isnan(FL::Floor(kNaN)));
}

TEST(FunctionsLibrary, AlgebraicFunctions)
{
    // Exact comparison is used where the result has no rounding, and a tolerance where it has. The
    // logarithm of 0 gives minus infinity and that of a negative number NaN; neither is clamped.
    EXPECT_EQ(FL::TodB(1), 0.0);
    EXPECT_DOUBLE_EQ(FL::TodB(10), 20.0);
    EXPECT_EQ(FL::TodB(0), -kInf);
    EXPECT_TRUE(std::isnan(FL::TodB(-1)));
    EXPECT_DOUBLE_EQ(FL::FromdB(20), 10.0);
    EXPECT_NEAR(FL::FromdB(-6), 0.5012, 1e-4);

    EXPECT_EQ(FL::NormExp1(0), 0.0);
    // exp(log(11)) can miss 11 by a rounding step, so the value at 1 is only required to be close.
    EXPECT_NEAR(FL::NormExp1(1), 1.0, 1e-15);
    EXPECT_NEAR(FL::NormLog1(FL::NormExp1(0.3)), 0.3, 1e-15);
    EXPECT_DOUBLE_EQ(FL::NormExp(1), 1.0);
    EXPECT_DOUBLE_EQ(FL::NormLog(1), 1.0);
    EXPECT_DOUBLE_EQ(FL::NormLog1(1), 1.0);

    // The expected values fit a signed square centred on 0.5. For 0.25, the distance from the
    // centre is half of the half-width, its square is 0.25, and 0.5 - 0.25 * 0.5 = 0.375. The ends
    // and the centre map to themselves.
    EXPECT_EQ(FL::NormSymSquare(0), 0.0);
    EXPECT_EQ(FL::NormSymSquare(0.25), 0.375);
    EXPECT_EQ(FL::NormSymSquare(0.5), 0.5);
    EXPECT_EQ(FL::NormSymSquare(1), 1.0);
    EXPECT_EQ(FL::NormSymSquareRoot(0.375), 0.25);
    EXPECT_EQ(FL::NormSymSquareRoot(1), 1.0);
    EXPECT_EQ(FL::NormSymSquareRoot(0), 0.0);

    // The signed versions keep the sign of the argument, so -4 gives -2, while the plain square
    // root gives 0 for it.
    EXPECT_EQ(FL::SignedSquare(-3), -9.0);
    EXPECT_EQ(FL::SignedSquareRoot(-4), -2.0);
    EXPECT_EQ(FL::SquareRoot(-4), 0.0);
    EXPECT_EQ(FL::Square(-3), 9.0);

    // Zero of either sign counts as false, and even 0.001 counts as true.
    EXPECT_EQ(FL::Not(0.0), 1.0);
    EXPECT_EQ(FL::Not(-0.0), 1.0);
    EXPECT_EQ(FL::Not(0.001), 0.0);
    // Negation has to flip the sign bit; computing 0 - x would give +0 here.
    EXPECT_TRUE(std::signbit(FL::Negate(0.0)));
}

TEST(FunctionsLibrary, MutualInversesOnTheUnitInterval)
{
    // Each pair is applied in both orders. The interval matters: Square drops the sign, so outside
    // it -3 would come back from SquareRoot as 3.
    const struct {
        double (*f)(double);
        double (*g)(double);
    } pairs[] = {
        {FL::NormExp, FL::NormLog},   {FL::NormExp1, FL::NormLog1},        {FL::NormExp2, FL::NormLog2},
        {FL::NormExp3, FL::NormLog3}, {FL::NormSymSquare, FL::NormSymSquareRoot}, {FL::Square, FL::SquareRoot},
        {FL::SignedSquare, FL::SignedSquareRoot},
    };
    for (const auto& p : pairs) {
        for (int i = 0; i <= 100; ++i) {
            const double x = i / 100.0;
            EXPECT_NEAR(p.g(p.f(x)), x, 1e-12);
            EXPECT_NEAR(p.f(p.g(x)), x, 1e-12);
        }
    }
}

TEST(FunctionsLibrary, NormalizeAndDenormalize)
{
    EXPECT_EQ(Normalize(5, 0, 10), 0.5);
    // An empty range must not divide by zero: the expected result is the plain offset from the
    // minimum, 5 - 2 = 3.
    EXPECT_EQ(Normalize(5, 2, 2), 3.0);
    // Values outside the range are not clamped, in either direction: 15 gives 1.5, and -1 gives
    // -10 on the way back.
    EXPECT_EQ(Normalize(15, 0, 10), 1.5);
    EXPECT_EQ(Denormalize(0.5, 0, 10), 5.0);
    EXPECT_EQ(Denormalize(-1, 0, 10), -10.0);
}

TEST(BinaryFunctionsLibrary, ArithmeticEqualsTheCLibraryOnAGrid)
{
    // The binary GetInstance returns a reference where the unary one returns a pointer, hence the
    // address operators in the table.
    const struct {
        const char* name;
        IBinaryFunction* function;
        double (*reference)(double, double);
    } cases[] = {
        {"Sum", &TBinaryFunction<FL::Sum>::GetInstance(), [](double x, double y) { return x + y; }},
        {"Difference", &TBinaryFunction<FL::Difference>::GetInstance(), [](double x, double y) { return x - y; }},
        {"Product", &TBinaryFunction<FL::Product>::GetInstance(), [](double x, double y) { return x * y; }},
        {"Division", &TBinaryFunction<FL::Division>::GetInstance(), [](double x, double y) { return x / y; }},
        {"Average", &TBinaryFunction<FL::Average>::GetInstance(), [](double x, double y) { return (x + y) * 0.5; }},
        {"Modulo", &TBinaryFunction<FL::Modulo>::GetInstance(), [](double x, double y) { return std::fmod(x, y); }},
        {"Power", &TBinaryFunction<FL::Power>::GetInstance(), [](double x, double y) { return std::pow(x, y); }},
        {"X", &TBinaryFunction<FL::X>::GetInstance(), [](double x, double) { return x; }},
        {"Y", &TBinaryFunction<FL::Y>::GetInstance(), [](double, double y) { return y; }},
    };
    TBinaryFunction<FL::Distance> distance;
    TBinaryFunction<FL::Module> module;
    // Multiples of 0.375 are exact in binary, so the inputs carry no rounding of their own. With
    // the seven extreme values there are 56 numbers and 56 * 56 = 3136 pairs.
    std::vector<double> values;
    for (int i = -24; i <= 24; ++i)
        values.push_back(i * 0.375);
    for (double v : {-1e300, -0.0, 1e-300, 1e300, kInf, -kInf, kNaN})
        values.push_back(v);
    for (double x : values) {
        for (double y : values) {
            for (const auto& c : cases)
                EXPECT_TRUE(SameDouble(c.function->Evaluate(x, y), c.reference(x, y)))
                    << c.name << "(" << x << ", " << y << ")";
            EXPECT_TRUE(SameDouble(distance.Evaluate(x, y), std::fabs(x - y)));
            // The formula squares first, so 1e300 overflows to infinity and 1e-300 underflows to
            // 0. Replacing it with std::hypot would change both results and fail here.
            EXPECT_TRUE(SameDouble(module.Evaluate(x, y), std::sqrt(x * x + y * y)));
        }
    }
}

TEST(BinaryFunctionsLibrary, ComparisonsAndLogic)
{
    EXPECT_EQ(FL::Max(1, 1), 1.0);
    EXPECT_EQ(FL::Min(1, 1), 1.0);
    // With two zeros only the sign shows which argument came back; in both of these calls it is
    // the second.
    EXPECT_FALSE(std::signbit(FL::Max(-0.0, 0.0)));
    EXPECT_TRUE(std::signbit(FL::Min(0.0, -0.0)));
    // Equality has no tolerance: 0.1 + 0.2 is 0.30000000000000004 in doubles and so differs from
    // 0.3.
    EXPECT_EQ(FL::Equality(0.1 + 0.2, 0.3), 0.0);
    EXPECT_EQ(FL::NotEqual(0.1 + 0.2, 0.3), 1.0);
    EXPECT_EQ(FL::GreaterThan(2, 1), 1.0);
    EXPECT_EQ(FL::GreaterThan(1, 1), 0.0);
    EXPECT_EQ(FL::GreaterThanEqual(1, 1), 1.0);
    EXPECT_EQ(FL::LowerThan(1, 2), 1.0);
    EXPECT_EQ(FL::LowerThanEqual(2, 1), 0.0);
    EXPECT_EQ(FL::Equality(kNaN, kNaN), 0.0);
    // Any non-zero operand counts as true, negative ones included, and the result is 1 or 0, not
    // one of the operands.
    EXPECT_EQ(FL::And(0.5, -3), 1.0);
    EXPECT_EQ(FL::And(0, 7), 0.0);
    EXPECT_EQ(FL::Or(0, 0), 0.0);
    EXPECT_EQ(FL::Or(0, -0.0), 0.0);
    EXPECT_EQ(FL::Or(0, -2), 1.0);
    EXPECT_EQ(FL::Division(1, 0), kInf);
    EXPECT_EQ(FL::Division(-1, 0), -kInf);
    EXPECT_TRUE(std::isnan(FL::Division(0, 0)));
    EXPECT_TRUE(std::isnan(FL::Modulo(5, 0)));
    // The remainder takes the sign of the first argument: -7 = -2 * 3 - 1.
    EXPECT_EQ(FL::Modulo(-7, 3), -1.0);
    EXPECT_EQ(FL::Modulo(7.5, 2), 1.5);
    EXPECT_EQ(FL::Module(3, 4), 5.0);
    EXPECT_EQ(FL::Distance(2, 5), 3.0);
}

TEST(BinaryFunctionsLibrary, BitValueTestsTwiceTheIntegerPartOfY)
{
    // The fraction of both arguments is dropped toward zero, y is doubled, and the result is 1 if
    // the two integers share a bit. For (6, 1) that is 6 & 2 = 2, so 1; for (5, 1) it is 5 & 2 =
    // 0. NaN and numbers too large to convert expect 0. 9.2e18 still fits 64 bits, but doubles of
    // that size have no low bits set.
    const struct {
        double x, y, expected;
    } cases[] = {
        {6, 1, 1},   {5, 1, 0},     {4, 2, 1}, {1, 0, 0},       {2.9, 1.9, 1}, {-1, 5, 1},
        {6, 3, 1},   {1, 3, 0},     {-2.9, 1, 1}, {kNaN, 1, 0}, {1, kNaN, 0},  {1e30, 1, 0},
        {-1e30, 1, 0}, {3, 1e30, 0}, {kInf, 1, 0}, {9.2e18, 1, 0},
        // 2^30 doubled wraps to INT32_MIN, sign-extended: tests every bit from 31 up.
        {4294967296.0, 1073741824.0, 1}, {2147483648.0, 1073741824.0, 1}, {1073741824.0, 1073741824.0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FL::BitValue(c.x, c.y), c.expected) << c.x << ", " << c.y;

    // Exact agreement with integer arithmetic on a grid.
    for (int xi = -40; xi <= 40; ++xi) {
        for (int yi = -40; yi <= 40; ++yi) {
            const double x = xi * 0.75;
            const double y = yi * 0.75;
            // The grid stays within -30 to 30, so neither the casts nor the doubling can overflow.
            // For x = 2.25 and y = 1.5 this is 2 & 2, which expects 1; y = -0.75 truncates to 0
            // and shares no bit with anything.
            const auto ix = static_cast<std::int64_t>(x);
            const auto iy = static_cast<std::int64_t>(static_cast<std::int32_t>(y) * 2);
            EXPECT_EQ(FL::BitValue(x, y), (ix & iy) != 0 ? 1.0 : 0.0) << x << ", " << y;
        }
    }
}

// Every library member: created by the registry under its GUID, stored by type with no content,
// read back as the same member.
TEST(FunctionsLibraryRegistry, EveryMemberIsCreatedAndStoredByItsGuid)
{
    const char* unaryGuids[] = {
        Guids::kFunctionAbs,      Guids::kFunctionCeil,      Guids::kFunctionCos,       Guids::kFunctionCosh,
        Guids::kFunctionExp,      Guids::kFunctionFloor,     Guids::kFunctionFromdB,    Guids::kFunctionIdentity,
        Guids::kFunctionLog,      Guids::kFunctionNegate,    Guids::kFunctionNormExp,   Guids::kFunctionNormExp1,
        Guids::kFunctionNormExp2, Guids::kFunctionNormExp3,  Guids::kFunctionNormLog,   Guids::kFunctionNormLog1,
        Guids::kFunctionNormLog2, Guids::kFunctionNormLog3,  Guids::kFunctionNormSymSquare,
        Guids::kFunctionNormSymSquareRoot, Guids::kFunctionNot, Guids::kFunctionRound, Guids::kFunctionSignedSquare,
        Guids::kFunctionSignedSquareRoot, Guids::kFunctionSin, Guids::kFunctionSinh, Guids::kFunctionSquare,
        Guids::kFunctionSquareRoot, Guids::kFunctionTan,    Guids::kFunctionTanh,      Guids::kFunctionTodB,
    };
    const char* binaryGuids[] = {
        Guids::kBinaryFunctionAnd,          Guids::kBinaryFunctionAverage,     Guids::kBinaryFunctionBitValue,
        Guids::kBinaryFunctionDifference,   Guids::kBinaryFunctionDistance,    Guids::kBinaryFunctionDivision,
        Guids::kBinaryFunctionEquality,     Guids::kBinaryFunctionGreaterThan, Guids::kBinaryFunctionGreaterThanEqual,
        Guids::kBinaryFunctionLowerThan,    Guids::kBinaryFunctionLowerThanEqual, Guids::kBinaryFunctionMax,
        Guids::kBinaryFunctionMin,          Guids::kBinaryFunctionModule,      Guids::kBinaryFunctionModulo,
        Guids::kBinaryFunctionNotEqual,     Guids::kBinaryFunctionOr,          Guids::kBinaryFunctionPower,
        Guids::kBinaryFunctionProduct,      Guids::kBinaryFunctionSum,         Guids::kBinaryFunctionX,
        Guids::kBinaryFunctionY,
    };
    // The counts guard the lists against lost entries; when a member is added or removed, its list
    // and the number here must change together.
    ASSERT_EQ(std::size(unaryGuids), 31u);
    ASSERT_EQ(std::size(binaryGuids), 22u);

    for (const char* guid : unaryGuids) {
        // The second GUID names the interface that the returned pointer is cast to, so the two
        // must agree. The caller owns the new object.
        std::unique_ptr<IFunction> f(static_cast<IFunction*>(Runtime::CreateObject(guid, Guids::kIFunction)));
        ASSERT_TRUE(f) << guid;
        EXPECT_STREQ(f->GetTypeID(), guid);
        // Asking for the wrong interface must give null instead of a pointer that would be cast to
        // an unrelated type.
        EXPECT_EQ(Runtime::CreateObject(guid, Guids::kIBinaryFunction), nullptr);
        std::unique_ptr<IFunction> clone(f->Clone());
        EXPECT_STREQ(clone->GetTypeID(), guid);

        Serialization::CMemDataObject stream;
        ASSERT_TRUE(stream.WriteObject("f", Serialization::CTypeSerializer(f.get())));
        // The reader stores the object it creates through this pointer, and the unique_ptr below
        // takes it over at once so that a failed check does not leak it.
        IFunction* read = nullptr;
        Serialization::TRuntimeDeSerializer<IFunction> reader(&read);
        ASSERT_TRUE(stream.ReadObject("f", reader)) << guid;
        std::unique_ptr<IFunction> owned(read);
        ASSERT_TRUE(owned);
        EXPECT_STREQ(owned->GetTypeID(), guid);
        EXPECT_TRUE(SameDouble(owned->Evaluate(0.3), f->Evaluate(0.3)));
    }
    for (const char* guid : binaryGuids) {
        std::unique_ptr<IBinaryFunction> f(
            static_cast<IBinaryFunction*>(Runtime::CreateObject(guid, Guids::kIBinaryFunction)));
        ASSERT_TRUE(f) << guid;
        EXPECT_STREQ(f->GetTypeID(), guid);
        EXPECT_EQ(Runtime::CreateObject(guid, Guids::kIFunction), nullptr);

        Serialization::CMemDataObject stream;
        ASSERT_TRUE(stream.WriteObject("f", Serialization::CTypeSerializer(f.get())));
        IBinaryFunction* read = nullptr;
        Serialization::TRuntimeDeSerializer<IBinaryFunction> reader(&read);
        ASSERT_TRUE(stream.ReadObject("f", reader)) << guid;
        std::unique_ptr<IBinaryFunction> owned(read);
        ASSERT_TRUE(owned);
        EXPECT_STREQ(owned->GetTypeID(), guid);
        // With 6 and 1 the projections X and Y give different results, so mixing them up would be
        // noticed.
        EXPECT_TRUE(SameDouble(owned->Evaluate(6, 1), f->Evaluate(6, 1)));
    }
}

TEST(FunctionsLibraryRegistry, GuidsAreCaseSensitive)
{
    // One class GUID is written in lower case and the next in upper case, and both must be
    // refused. The last call names a known class, so its null comes from the interface GUID.
    EXPECT_EQ(Runtime::CreateObject("{83a9f6b1-2360-44f2-9ea2-c0a75a47a554}", Guids::kIFunction), nullptr);
    EXPECT_EQ(Runtime::CreateObject("{9038848C-7E52-4F6E-AE4A-ED90434DA85A}", Guids::kIBinaryFunction), nullptr);
    EXPECT_EQ(Runtime::CreateObject(Guids::kFunctionIdentity, "{EC7456EE-AA8C-421C-B49E-3E5CA6519665}"), nullptr);
}

TEST(FunctionsLibrarySharedInstances, AreOneObjectPerMember)
{
    EXPECT_EQ(TFunction<FL::Identity>::GetInstance(), TFunction<FL::Identity>::GetInstance());
    EXPECT_EQ(GetIdentityFunction(), TFunction<FL::Identity>::GetInstance());
    // The casts to void* compare bare addresses, whatever the types of the two pointers.
    EXPECT_NE(static_cast<void*>(TFunction<FL::Exp>::GetInstance()),
              static_cast<void*>(TFunction<FL::Log>::GetInstance()));
    EXPECT_EQ(&TBinaryFunction<FL::Average>::GetInstance(), &GetAverageFunction());
    // A clone of a shared instance is a separate object, which is what makes it fit to hand to an
    // owner.
    std::unique_ptr<IFunction> clone(GetIdentityFunction()->Clone());
    EXPECT_NE(clone.get(), GetIdentityFunction());
    EXPECT_EQ(clone->Evaluate(4.5), 4.5);
}

} // namespace
