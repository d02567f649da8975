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

// A UI background of 1600 x 1000: a gradient, then ten cards of 140 x 220 in groups of opacity
// 0.9, each with a label of 16 pixels, filtered in turn by a blur and by a drop shadow, each over
// its own group's box (-10 % and 120 % of it, by default).
inline std::string SVGLabelledCards()
{
    std::string body =
        "<defs><linearGradient id=\"bg\" x2=\"1\" y2=\"1\"><stop stop-color=\"#123\"/><stop offset=\"1\" "
        "stop-color=\"#357\"/></linearGradient><radialGradient id=\"card\"><stop stop-color=\"#fff\"/><stop "
        "offset=\"1\" stop-color=\"#9ab\"/></radialGradient><filter id=\"blur\" x=\"-10%\" y=\"-10%\" "
        "width=\"120%\" height=\"120%\"><feGaussianBlur stdDeviation=\"8\"/></filter><filter id=\"shadow\" "
        "x=\"-10%\" y=\"-10%\" width=\"120%\" height=\"120%\"><feGaussianBlur in=\"SourceAlpha\" "
        "stdDeviation=\"6\"/><feOffset dx=\"4\" dy=\"4\" result=\"o\"/><feMerge><feMergeNode in=\"o\"/><feMergeNode "
        "in=\"SourceGraphic\"/></feMerge></filter></defs><rect width=\"1600\" height=\"1000\" fill=\"url(#bg)\"/>";
    for (int i = 0; i < 10; ++i) {
        const std::string x = std::to_string(40 + (i % 5) * 300);
        const std::string y = std::to_string(80 + (i / 5) * 450);
        const std::string labelX = std::to_string(60 + (i % 5) * 300);
        const std::string labelY = std::to_string(330 + (i / 5) * 450);
        body += std::string("<g opacity=\"0.9\" filter=\"url(#") + (i % 2 == 0 ? "blur" : "shadow") + ")\"><rect x=\"" +
                x + "\" y=\"" + y + "\" width=\"140\" height=\"220\" rx=\"12\" fill=\"url(#card)\" stroke=\"#246\" "
                "stroke-width=\"2\"/><text x=\"" + labelX + "\" y=\"" + labelY + "\" font-size=\"16\" fill=\"#eee\">Layer " +
                std::to_string(i) + "</text></g>";
    }
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1600\" height=\"1000\">" + body + "</svg>";
}

// Strokes with dash patterns shorter than a pixel: texts (80 of 150 characters at 16 pixels, on
// 1600 x 1000) and circles (40 of radius 3000, on 1000 x 1000), each stroked with pattern.
inline std::string SVGDashedTexts(const std::string& pattern)
{
    const std::string sentence = "The quick brown fox jumps over the lazy dog. ";
    std::string characters;
    while (characters.size() < 150)
        characters += sentence;
    characters.resize(150);
    std::string body;
    for (int i = 0; i < 80; ++i)
        body += "<text x=\"10\" y=\"" + std::to_string(12 + i * 12) + "\" font-size=\"16\" fill=\"none\" stroke=\"#000\" "
                "stroke-dasharray=\"" + pattern + "\">" + characters + "</text>";
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1600\" height=\"1000\">" + body + "</svg>";
}

inline std::string SVGDashedCircles(const std::string& pattern)
{
    std::string body;
    for (int i = 0; i < 40; ++i)
        body += "<circle cx=\"" + std::to_string(500 + (i % 8) * 10) + "\" cy=\"" + std::to_string(500 + (i / 8) * 10) +
                "\" r=\"3000\" fill=\"none\" stroke=\"#000\" stroke-dasharray=\"" + pattern + "\"/>";
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\">" + body + "</svg>";
}

} // namespace CorvelTest
