#pragma once

// Colours in hue, saturation and value, and a range between two of them from which colour scales
// and colour maps take the colour of a fraction. Hue is in sixths of the colour circle (0 red,
// 2 green, 4 blue), saturation 0..1, value 0..255.

#include "graphics/PixelAccess.h"

namespace Corvel::Graphics {

struct CHSVColor {
    double hue = 0.0;
    double saturation = 0.0;
    double value = 0.0;
};

CHSVColor RGBToHSV(const CRGBColor& color);

// Any hue lands on the circle (7 is 1, -1 is 5); saturation is limited to 0..1 and value to
// 0..255; NaN counts as 0. Each component is truncated toward zero.
CRGBColor HSVToRGB(double hue, double saturation, double value);

// The same with value in 0..1 and components 0..1 (red, green, blue).
void HSVToRGB(double hue, double saturation, double value, double rgb[3]);

// Each of hue, saturation and value runs straight from the start to the end colour (the hue never
// wraps across red), and a fraction outside 0..1 extrapolates. Starts black to white.
class CHSVColorRange {
public:
    void SetStartColor(const CRGBColor& color) { m_start = RGBToHSV(color); }
    void SetEndColor(const CRGBColor& color) { m_end = RGBToHSV(color); }
    const CHSVColor& GetStart() const { return m_start; }
    const CHSVColor& GetEnd() const { return m_end; }

    void GetColor(double fraction, CRGBColor& out) const;
    void GetColor(double fraction, double out[3]) const;

private:
    CHSVColor Interpolate(double fraction) const;

    CHSVColor m_start{0.0, 0.0, 0.0};
    CHSVColor m_end{0.0, 0.0, 255.0};
};

} // namespace Corvel::Graphics
