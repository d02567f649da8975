/*
 * Converts colours between RGB bytes and hue, saturation and value, and blends two of them for a
 * colour scale. Both HSVToRGB overloads bring their input into range and then share one sector
 * formula; they differ in the scale of value and in the final step to bytes. A range converts its
 * end colours when they are set, so GetColor just blends three numbers and converts the result
 * back.
 */
#include "graphics/HSVColor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Corvel::Graphics {

namespace {

double FiniteOrZero(double x) { return std::isfinite(x) ? x : 0.0; }

// The hue on the circle [0, 6): every hue has a sector.
double WrapHue(double hue)
{
    hue = std::fmod(FiniteOrZero(hue), 6.0);
    // fmod keeps the sign, so -1 arrives here as -1 and becomes 5.
    if (hue < 0.0)
        hue += 6.0;
    // A tiny negative hue such as -1e-20 rounds to exactly 6.0 when 6 is added, which is off the
    // circle, so it becomes 0.
    return hue < 6.0 ? hue : 0.0;
}

void HSVToComponents(double hue, double saturation, double value, double rgb[3])
{
    if (saturation == 0.0) {
        rgb[0] = rgb[1] = rgb[2] = value;
        return;
    }
    // m is the lowest component and d the span above it. Hue 1.5, saturation 0.5, value 200 give m
    // = 100 and d = 100, so sector 1 yields 150, 200, 100.
    const double m = (1.0 - saturation) * value;
    const double d = value - m;
    switch (static_cast<int>(hue)) {
    case 0:
        rgb[0] = value, rgb[1] = m + d * hue, rgb[2] = m;
        break;
    case 1:
        rgb[0] = m + d * (2.0 - hue), rgb[1] = value, rgb[2] = m;
        break;
    case 2:
        rgb[0] = m, rgb[1] = value, rgb[2] = m + d * (hue - 2.0);
        break;
    case 3:
        rgb[0] = m, rgb[1] = m + d * (4.0 - hue), rgb[2] = value;
        break;
    case 4:
        rgb[0] = m + d * (hue - 4.0), rgb[1] = m, rgb[2] = value;
        break;
    default:
        rgb[0] = value, rgb[1] = m, rgb[2] = m + d * (6.0 - hue);
        break;
    }
}

std::uint8_t ToByte(double component) { return static_cast<std::uint8_t>(std::clamp(component, 0.0, 255.0)); }

} // namespace

CHSVColor RGBToHSV(const CRGBColor& color)
{
    const double red = color.red;
    const double green = color.green;
    const double blue = color.blue;
    const double max = std::max({red, green, blue});
    const double min = std::min({red, green, blue});
    CHSVColor hsv;
    // Black would divide by zero below; all three fields stay 0.
    if (max == 0.0)
        return hsv;
    hsv.value = max;
    hsv.saturation = (max - min) / max;
    // A grey has no range to divide by, so its hue stays 0.
    if (max == min)
        return hsv;
    const double range = max - min;
    if (red == max)
        hsv.hue = (green - blue) / range;
    else if (green == max)
        hsv.hue = (blue - red) / range + 2.0;
    else
        hsv.hue = (red - green) / range + 4.0;
    // Red is largest and blue exceeds green: (255, 0, 51) gives -0.2, which becomes 5.8.
    if (hsv.hue < 0.0)
        hsv.hue += 6.0;
    return hsv;
}

CRGBColor HSVToRGB(double hue, double saturation, double value)
{
    double rgb[3];
    HSVToComponents(WrapHue(hue), std::clamp(FiniteOrZero(saturation), 0.0, 1.0), std::clamp(FiniteOrZero(value), 0.0, 255.0), rgb);
    return {ToByte(rgb[0]), ToByte(rgb[1]), ToByte(rgb[2])};
}

void HSVToRGB(double hue, double saturation, double value, double rgb[3])
{
    HSVToComponents(WrapHue(hue), std::clamp(FiniteOrZero(saturation), 0.0, 1.0), std::clamp(FiniteOrZero(value), 0.0, 1.0), rgb);
}

CHSVColor CHSVColorRange::Interpolate(double fraction) const
{
    return {m_start.hue + (m_end.hue - m_start.hue) * fraction,
            m_start.saturation + (m_end.saturation - m_start.saturation) * fraction,
            m_start.value + (m_end.value - m_start.value) * fraction};
}

void CHSVColorRange::GetColor(double fraction, CRGBColor& out) const
{
    const CHSVColor hsv = Interpolate(fraction);
    out = HSVToRGB(hsv.hue, hsv.saturation, hsv.value);
}

void CHSVColorRange::GetColor(double fraction, double out[3]) const
{
    const CHSVColor hsv = Interpolate(fraction);
    HSVToRGB(hsv.hue, hsv.saturation, hsv.value * (1.0 / 255.0), out);
}

} // namespace Corvel::Graphics
