/*
 * Checks how attribute words become parameter types and response curve numbers, with a fallback
 * for missing or unknown words, and which pair of functions each curve number selects. The numbers
 * expected from the curve words are the same ones the last test hands to
 * GetResponseCurveFunctions, with 6 as the identity in the middle of the range 0 to 12.
 */
#include "core/containers/NamedAttributes.h"
#include "math/ResponseCurves.h"
#include "math/UnaryFunctions.h"

#include <gtest/gtest.h>

using namespace Corvel;
using namespace Corvel::DataModel;
namespace FL = Corvel::Math::FunctionsLibrary;

namespace {

TEST(ResponseCurves, ParamTypeWords)
{
    Containers::CNamedAttributes attributes;
    EXPECT_EQ(ReadParamTypeAttribute(attributes, "type", 3), 3);
    // Matching is exact and case-sensitive, so "Boolean" and the empty word fall back to the
    // caller's 3, just as a missing attribute does.
    const struct {
        const char* word;
        int expected;
    } cases[] = {{"boolean", 0}, {"integer", 1}, {"enumeration", 1}, {"Boolean", 3}, {"float", 3}, {"", 3}};
    for (const auto& c : cases) {
        attributes.SetAttribute("param_type", c.word);
        EXPECT_EQ(ReadParamTypeAttribute(attributes, "param_type", 3), c.expected) << c.word;
    }
}

TEST(ResponseCurves, CurveWords)
{
    Containers::CNamedAttributes attributes;
    EXPECT_EQ(ReadResponseCurveAttribute(attributes, "response_curve"), 6);
    // No word here leads to 3 or 9. Unknown words give 6, the same as "linear".
    const struct {
        const char* word;
        int expected;
    } cases[] = {{"log3", 0},  {"log2", 1},  {"log1", 2},  {"square_root", 4}, {"log", 5},
                 {"linear", 6}, {"exp", 7},  {"square", 8}, {"exp1", 10},      {"exp2", 11},
                 {"exp3", 12}, {"EXP", 6},   {"exp4", 6}};
    for (const auto& c : cases) {
        attributes.SetAttribute("response_curve", c.word);
        EXPECT_EQ(ReadResponseCurveAttribute(attributes, "response_curve"), c.expected) << c.word;
    }
}

TEST(ResponseCurves, PairsAreSharedInstancesAndMirrorEachOther)
{
    Math::IFunction* f = nullptr;
    Math::IFunction* g = nullptr;
    // 3 and 9 lie inside the range but still select the identity, as do numbers outside it.
    for (int type : {6, 42, 3, 9, -1}) {
        GetResponseCurveFunctions(type, f, g);
        EXPECT_EQ(f, Math::GetIdentityFunction()) << type;
        EXPECT_EQ(g, Math::GetIdentityFunction()) << type;
    }
    GetResponseCurveFunctions(4, f, g);
    EXPECT_EQ(f, Math::TFunction<FL::SquareRoot>::GetInstance());
    EXPECT_EQ(g, Math::TFunction<FL::Square>::GetInstance());
    GetResponseCurveFunctions(0, f, g);
    EXPECT_EQ(f, Math::TFunction<FL::NormLog3>::GetInstance());
    EXPECT_EQ(g, Math::TFunction<FL::NormExp3>::GetInstance());

    // Mirroring around 6 swaps the two functions: 4 gives square root and square, 8 gives square
    // and square root. Comparing pointers works because every call hands out the same shared
    // instances.
    for (int type = 0; type <= 12; ++type) {
        Math::IFunction* mirrorF = nullptr;
        Math::IFunction* mirrorG = nullptr;
        GetResponseCurveFunctions(type, f, g);
        GetResponseCurveFunctions(12 - type, mirrorF, mirrorG);
        EXPECT_EQ(f, mirrorG) << type;
        EXPECT_EQ(g, mirrorF) << type;
        // Each pair maps [0, 1] onto itself, one the inverse of the other.
        for (double x : {0.0, 0.3, 1.0})
            EXPECT_NEAR(g->Evaluate(f->Evaluate(x)), x, 1e-12) << type;
    }
}

} // namespace
