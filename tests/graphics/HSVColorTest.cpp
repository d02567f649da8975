/*
 * Checks the conversions between HSV and RGB against separately written formulas, then against
 * fixed colours, out-of-range input and interpolation along a colour range. Hue is counted in
 * sixths of the circle, so red is 0, green 2 and blue 4, and 6 is red again. Saturation runs from
 * 0 to 1. Value has two scales: 0 to 255 beside byte colours, and 0 to 1 in the form that writes
 * three doubles, so a test that moves between them divides or multiplies by 255.
 */
#include "graphics/HSVColor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Corvel::Graphics;

namespace {

// The textbook conversion through chroma, written apart from the one under test.
void ReferenceHSVToRGB(double hue, double saturation, double value, double rgb[3])
{
    // Chroma is the spread between the largest and the smallest component. For hue 0.5, saturation
    // 1 and value 1 it is 1, x is 0.5 and m is 0, so sector 0 gives (1, 0.5, 0), an orange.
    const double chroma = value * saturation;
    const double x = chroma * (1.0 - std::fabs(std::fmod(hue, 2.0) - 1.0));
    const double m = value - chroma;
    // The remainder turns a hue of 6 into sector 0. The hue must not be negative, because the
    // remainder would then be a negative index into the table.
    const int sector = static_cast<int>(std::floor(hue)) % 6;
    const double table[6][3] = {{chroma, x, 0}, {x, chroma, 0}, {0, chroma, x}, {0, x, chroma}, {x, 0, chroma}, {chroma, 0, x}};
    for (int i = 0; i < 3; ++i)
        rgb[i] = table[sector][i] + m;
}

// Hue from the distances of the other components to the maximum, in sixths.
CHSVColor ReferenceRGBToHSV(double r, double g, double b)
{
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    // A grey has no hue, and the divisions below would be by zero; black would also divide by a
    // maximum of zero. Both get hue 0 and saturation 0.
    if (max == min)
        return {0.0, 0.0, max};
    // These distances are 0 for a component at the maximum and 1 for one at the minimum.
    const double rc = (max - r) / (max - min);
    const double gc = (max - g) / (max - min);
    const double bc = (max - b) / (max - min);
    // Blue has rc = gc = 1 and bc = 0, so its hue is 4 + 1 - 1 = 4. Magenta matches the red branch
    // first and gets 0 - 1 = -1.
    double hue = r == max ? bc - gc : g == max ? 2.0 + rc - bc : 4.0 + gc - rc;
    // Adding a whole turn before the remainder brings negative hues into range: -1 becomes 5/6 of
    // a turn and so 5.
    hue = std::fmod(hue / 6.0 + 1.0, 1.0) * 6.0;
    return {hue, (max - min) / max, max};
}

} // namespace

TEST(HSVColor, AgreesWithAnIndependentFormulaOver4096Colours)
{
    for (int a = 0; a < 16; ++a)
        for (int b = 0; b < 16; ++b)
            for (int c = 0; c < 16; ++c) {
                // The offset of 0.3 keeps the hue off the whole numbers where sectors meet; it
                // runs from 0.1125 to 5.7375.
                const double hue = 6.0 * (a + 0.3) / 16.0;
                const double saturation = b / 15.0;
                const double value = c / 15.0;
                double got[3];
                double expected[3];
                HSVToRGB(hue, saturation, value, got);
                ReferenceHSVToRGB(hue, saturation, value, expected);
                for (int i = 0; i < 3; ++i)
                    ASSERT_NEAR(got[i], expected[i], 1e-12) << hue << " " << saturation << " " << value;

                // Steps of 17 spread 0 to 15 over the whole byte range, since 15 x 17 = 255, so
                // both ends are tested.
                const CRGBColor rgb{static_cast<std::uint8_t>(a * 17), static_cast<std::uint8_t>(b * 17), static_cast<std::uint8_t>(c * 17)};
                const CHSVColor hsv = RGBToHSV(rgb);
                const CHSVColor reference = ReferenceRGBToHSV(rgb.red, rgb.green, rgb.blue);
                ASSERT_NEAR(hsv.hue, reference.hue, 1e-12) << a << " " << b << " " << c;
                ASSERT_NEAR(hsv.saturation, reference.saturation, 1e-12);
                // The value is simply the largest component, without arithmetic, so it must match
                // exactly where hue and saturation get a tolerance.
                ASSERT_EQ(hsv.value, reference.value);
                // And back: the real form gives the colour again.
                HSVToRGB(hsv.hue, hsv.saturation, hsv.value / 255.0, got);
                ASSERT_NEAR(got[0] * 255.0, rgb.red, 1e-9);
                ASSERT_NEAR(got[1] * 255.0, rgb.green, 1e-9);
                ASSERT_NEAR(got[2] * 255.0, rgb.blue, 1e-9);
            }
}

TEST(HSVColor, NamedColours)
{
    const struct {
        CRGBColor rgb;
        CHSVColor hsv;
    } cases[] = {
        {{255, 0, 0}, {0, 1, 255}},
        {{0, 0, 255}, {4, 1, 255}},
        {{128, 128, 128}, {0, 0, 128}},
        {{0, 0, 0}, {0, 0, 0}},
        {{255, 0, 255}, {5, 1, 255}},
    };
    for (const auto& c : cases) {
        const CHSVColor hsv = RGBToHSV(c.rgb);
        EXPECT_DOUBLE_EQ(hsv.hue, c.hsv.hue);
        EXPECT_DOUBLE_EQ(hsv.saturation, c.hsv.saturation);
        EXPECT_DOUBLE_EQ(hsv.value, c.hsv.value);
        // This form takes the value on the 0 to 255 scale and returns bytes, so each named colour
        // must survive the round trip exactly.
        EXPECT_EQ(HSVToRGB(hsv.hue, hsv.saturation, hsv.value), c.rgb);
    }
}

TEST(HSVColor, EveryHueAndOutOfRangeComponentGivesAColour)
{
    // The first two rows take their expected colour from the function itself, so they check that
    // hues wrap (6.5 to 0.5, -1 to 5) and not which colour results.
    const struct {
        double hue, saturation, value;
        CRGBColor expected;
    } cases[] = {
        {6.5, 1, 255, HSVToRGB(0.5, 1, 255)}, // around the circle
        {-1, 1, 255, HSVToRGB(5, 1, 255)},
        {12, 1, 255, {255, 0, 0}},
        {NAN, 1, 255, {255, 0, 0}},       // NaN counts as 0
        {2, 1.5, 255, {0, 255, 0}},       // saturation limited to 1
        {2, 1, 400, {0, 255, 0}},         // value limited to 255
        {2, 1, -40, {0, 0, 0}},
        {INFINITY, NAN, NAN, {0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HSVToRGB(c.hue, c.saturation, c.value), c.expected) << c.hue << " " << c.saturation << " " << c.value;
}

TEST(HSVColorRange, InterpolatesEachComponentStraight)
{
    CHSVColorRange range;
    CRGBColor color;
    range.GetColor(0.5, color);
    // A new range runs from black to white. Halfway is 127.5, and the byte form drops the
    // fraction, while the real form below keeps 0.5.
    EXPECT_EQ(color, (CRGBColor{127, 127, 127}));
    double real[3];
    range.GetColor(0.5, real);
    EXPECT_DOUBLE_EQ(real[0], 0.5);
    range.GetColor(1.5, color); // extrapolated, and limited
    EXPECT_EQ(color, (CRGBColor{255, 255, 255}));
    range.GetColor(-0.5, color);
    EXPECT_EQ(color, (CRGBColor{0, 0, 0}));

    range.SetStartColor({255, 0, 0});
    range.SetEndColor({0, 0, 255});
    // The hue goes from 0 to 4, so halfway is 2, which is green. Position 1.25 gives 5, magenta,
    // and 1.5 gives 6, which is red again.
    range.GetColor(0.5, color); // through green, not magenta
    EXPECT_EQ(color, (CRGBColor{0, 255, 0}));
    range.GetColor(1.25, color); // past blue the hue goes on round the circle
    EXPECT_EQ(color, (CRGBColor{255, 0, 255}));
    range.GetColor(1.5, color);
    EXPECT_EQ(color, (CRGBColor{255, 0, 0}));
}
