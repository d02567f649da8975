#pragma once

// SVG documents that the tests and the graphics benchmark both draw.

#include <string>

namespace CorvelTest {

// A UI background of 1600 x 1000: ten layers of its size, each a gradient at some opacity, every
// third shadowed, every third blended, and a glow.
inline std::string SVGLayeredBackground()
{
    std::string body = "<defs><filter id=\"s\"><feDropShadow dy=\"6\" stdDeviation=\"12\" flood-opacity=\"0.4\"/></filter>"
                       "<filter id=\"glow\" x=\"-20%\" y=\"-20%\" width=\"140%\" height=\"140%\"><feGaussianBlur "
                       "stdDeviation=\"40\"/></filter>";
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        body += "<linearGradient id=\"g" + n + "\" x2=\"" + std::to_string(i % 2) + "\" y2=\"1\"><stop stop-color=\"#" + n +
                "3" + std::to_string(9 - i) + "\"/><stop offset=\"1\" stop-color=\"#" + std::to_string(9 - i) + "a" + n +
                "\" stop-opacity=\"0.6\"/></linearGradient>";
    }
    body += "</defs>";
    for (int i = 0; i < 10; ++i) {
        const std::string effect = i % 3 == 1 ? " filter=\"url(#s)\"" : i % 3 == 2 ? " style=\"mix-blend-mode:screen\"" : "";
        body += "<g opacity=\"0." + std::to_string(9 - i % 5) + "\"" + effect +
                "><rect width=\"1600\" height=\"1000\" fill=\"url(#g" + std::to_string(i) + ")\"/></g>";
    }
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1600\" height=\"1000\">" + body +
           "<ellipse cx=\"800\" cy=\"300\" rx=\"300\" ry=\"120\" fill=\"#6cf\" filter=\"url(#glow)\"/></svg>";
}

} // namespace CorvelTest
