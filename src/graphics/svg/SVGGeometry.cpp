/*
 * Turns the text of SVG attributes (lengths, transforms, path data, point lists, viewBoxes) into
 * numbers, matrices, bounding boxes and straight edges. Each reading function walks its text with
 * a number reader of its own, so no state is kept between calls. A reading function returns false
 * at the first thing it does not follow, and its outputs may then hold what was read so far, so
 * the result must be tested before they are used. Boxes of curves and arcs are upper bounds, taken
 * from control points and radii rather than from the exact outline.
 */
#include "graphics/svg/SVGGeometry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace Corvel::Graphics {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace SVGShapes {

constexpr double kPi = 3.14159265358979323846;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Reads numbers as SVG's grammar spells them ("-1.5e3", ".5", "1.5.5" is two numbers), skipping
// the spaces and at most one comma before each.
class CNumberReader {
public:
    explicit CNumberReader(std::string_view text) : m_text(text) {}

    void SkipSpaces()
    {
        while (m_at < m_text.size() && IsSpace(m_text[m_at]))
            ++m_at;
    }
    // Spaces and at most one comma.
    void SkipSeparator()
    {
        SkipSpaces();
        if (m_at < m_text.size() && m_text[m_at] == ',') {
            ++m_at;
            SkipSpaces();
        }
    }
    bool AtEnd()
    {
        SkipSpaces();
        return m_at >= m_text.size();
    }
    // Peek and Take give '\0' at the end of the text, which is no letter, digit or bracket, so the
    // callers' loops stop or fail there without a bounds check of their own.
    char Peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    char Take() { return m_at < m_text.size() ? m_text[m_at++] : '\0'; }
    // Only a hint from one character: a lone "-" or "." passes here and is then refused by Number.
    // The cast keeps isdigit defined for bytes above 127.
    bool StartsNumber() const
    {
        const char c = Peek();
        return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+';
    }

    // A number without the separator before it; false when none starts here or it is not finite.
    bool Number(double& value)
    {
        // The scan runs on a copy of the position, and m_at moves only once the number is
        // accepted, so a failed read leaves the reader where it was.
        const std::size_t start = m_at;
        std::size_t at = m_at;
        if (at < m_text.size() && (m_text[at] == '-' || m_text[at] == '+'))
            ++at;
        std::size_t digits = 0;
        while (at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[at])))
            ++at, ++digits;
        if (at < m_text.size() && m_text[at] == '.') {
            ++at;
            while (at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[at])))
                ++at, ++digits;
        }
        // At least one digit is needed on either side of the point: "5." and ".5" are numbers, "."
        // and "-" are not.
        if (digits == 0)
            return false;
        if (at < m_text.size() && (m_text[at] == 'e' || m_text[at] == 'E')) {
            std::size_t exponent = at + 1;
            if (exponent < m_text.size() && (m_text[exponent] == '-' || m_text[exponent] == '+'))
                ++exponent;
            // An "e" belongs to the number only when digits follow it. In "2em" the number ends
            // after the 2 and "em" is left as the unit, while "2e3" is read whole as 2000.
            if (exponent < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[exponent]))) {
                while (exponent < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[exponent])))
                    ++exponent;
                at = exponent;
            }
        }
        // from_chars takes no leading '+'.
        const std::size_t from = m_text[start] == '+' ? start + 1 : start;
        const auto [end, error] = std::from_chars(m_text.data() + from, m_text.data() + at, value);
        // A number too large for a double, such as 1e999, comes back as an error here and is
        // refused rather than clamped.
        if (error != std::errc() || end != m_text.data() + at || !std::isfinite(value))
            return false;
        m_at = at;
        return true;
    }
    // An arc's flag: one character, 0 or 1.
    bool Flag()
    {
        const char c = Peek();
        if (c != '0' && c != '1')
            return false;
        ++m_at;
        return true;
    }
    std::string_view Rest() const { return m_text.substr(m_at); }
    void Skip(std::size_t count) { m_at = std::min(m_text.size(), m_at + count); }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

// The box an arc from (x0, y0) to (x1, y1) stays in: its ellipse, scaled up as librsvg does when
// the radii cannot reach, passes through the start, so no point is farther than its diameter.
void AddArc(CSVGBox& box, double x0, double y0, double x1, double y1, double rx, double ry, double degrees)
{
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    box.Add(x1, y1);
    // An arc with a zero radius is a straight line, so its end point is enough; going on would
    // divide by zero below.
    if (rx == 0.0 || ry == 0.0)
        return;
    const double angle = degrees * kPi / 180.0;
    const double dx = (x0 - x1) / 2.0;
    const double dy = (y0 - y1) / 2.0;
    // Half the chord from end to start, turned into the ellipse's own axes. Lambda above 1 means
    // that the radii are too short to span the chord and must grow by its square root.
    const double x = std::cos(angle) * dx + std::sin(angle) * dy;
    const double y = -std::sin(angle) * dx + std::cos(angle) * dy;
    const double lambda = x * x / (rx * rx) + y * y / (ry * ry);
    // From (0, 0) to (10, 0) with both radii 1, lambda is 25, so the radii grow to 5 and the reach
    // is 10: the box runs from -10 to 10 on both axes and holds the end point.
    const double reach = 2.0 * std::max(rx, ry) * std::max(1.0, std::sqrt(lambda));
    box.Add(x0 - reach, y0 - reach);
    box.Add(x0 + reach, y0 + reach);
}

double Radians(double degrees)
{
    return degrees * kPi / 180.0;
}

} // namespace SVGShapes

// The other matrix is applied to a point first and this one after it, so the order matters. A
// translation by 10 along x, Then a scale by 2, takes x = 1 to 2 and then to 12.
CSVGMatrix CSVGMatrix::Then(const CSVGMatrix& other) const
{
    // (this ∘ other)(p) = this(other(p))
    CSVGMatrix result;
    result.a = a * other.a + c * other.b;
    result.b = b * other.a + d * other.b;
    result.c = a * other.c + c * other.d;
    result.d = b * other.c + d * other.d;
    result.e = a * other.e + c * other.f + e;
    result.f = b * other.e + d * other.f + f;
    return result;
}

bool CSVGMatrix::IsFinite() const
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
           std::isfinite(f);
}

// The most the matrix can stretch a length in any direction: its larger singular value. For a
// scale of 3 by 1, half is 5 and the determinant 3, which gives sqrt(5 + sqrt(25 - 9)) = 3. The
// max with 0 keeps rounding from putting a negative number under the root, as it could for a pure
// rotation.
double CSVGMatrix::LargestScale() const
{
    const double half = (a * a + b * b + c * c + d * d) / 2.0;
    const double determinant = a * d - b * c;
    return std::sqrt(half + std::sqrt(std::max(0.0, half * half - determinant * determinant)));
}

void CSVGBox::Add(double x, double y)
{
    // The first point sets all four sides. Without the flag, the zeros of a new box would pull the
    // origin into its extent.
    if (empty) {
        x0 = x1 = x;
        y0 = y1 = y;
        empty = false;
        return;
    }
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
}

void CSVGBox::Add(const CSVGBox& other)
{
    if (other.empty)
        return;
    Add(other.x0, other.y0);
    Add(other.x1, other.y1);
}

// Maps the four corners and boxes them again, so the result is upright and can be larger than the
// shape: a square of side 10 turned by 45 degrees gives a box about 14.1 wide.
CSVGBox CSVGBox::Through(const CSVGMatrix& m) const
{
    CSVGBox result;
    if (empty)
        return result;
    for (const double x : {x0, x1})
        for (const double y : {y0, y1})
            result.Add(m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f);
    return result;
}

CSVGBox CSVGBox::Intersect(const CSVGBox& other) const
{
    CSVGBox result;
    if (empty || other.empty)
        return result;
    const double left = std::max(x0, other.x0);
    const double top = std::max(y0, other.y0);
    const double right = std::min(x1, other.x1);
    const double bottom = std::min(y1, other.y1);
    // An overlap needs both width and height: boxes that only share a side, such as 0 to 10 and 10
    // to 20, give an empty result, and so does a flat box. The negated tests also send NaN sides
    // here.
    if (!(left < right) || !(top < bottom))
        return result;
    result.Add(left, top);
    result.Add(right, bottom);
    return result;
}

// User units in one of the given unit, at 96 to the inch: 72pt is 96. The unit must be in lower
// case already. 0 stands for a unit that is not converted, such as em, and ReadSVGLength takes it
// as a failure.
double SVGUserUnitsPer(std::string_view unit)
{
    return unit.empty() || unit == "px" ? 1.0
           : unit == "pt"               ? 96.0 / 72.0
           : unit == "pc"               ? 16.0
           : unit == "mm"               ? 96.0 / 25.4
           : unit == "cm"               ? 96.0 / 2.54
           : unit == "in"               ? 96.0
                                        : 0.0;
}

bool ReadSVGLength(std::string_view text, double& value, bool& percentage)
{
    SVGShapes::CNumberReader reader(text);
    reader.SkipSpaces();
    if (!reader.Number(value))
        return false;
    // Only spaces after the unit are dropped: "10px " reads, but "10 px" leaves " px", which
    // matches no unit and is refused.
    std::string unit(reader.Rest());
    while (!unit.empty() && SVGShapes::IsSpace(unit.back()))
        unit.pop_back();
    for (char& c : unit)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    percentage = unit == "%";
    if (percentage) {
        // A percentage is handed back as a fraction, 50% as 0.5, for the caller to multiply by the
        // size it refers to.
        value /= 100.0;
        return true;
    }
    const double scale = SVGUserUnitsPer(unit);
    value *= scale;
    return scale != 0.0 && std::isfinite(value);
}

// Starts from the identity, so an empty list is a valid transform that changes nothing. Function
// names are matched with their case, and a wrong count of arguments refuses the whole list.
bool ReadSVGTransform(std::string_view text, CSVGMatrix& matrix)
{
    matrix = CSVGMatrix();
    SVGShapes::CNumberReader reader(text);
    while (!reader.AtEnd()) {
        std::string name;
        while (std::isalpha(static_cast<unsigned char>(reader.Peek())))
            name += reader.Take();
        reader.SkipSpaces();
        if (name.empty() || reader.Take() != '(')
            return false;
        double values[6] = {};
        int count = 0;
        reader.SkipSpaces();
        // An unclosed bracket ends here too: at the end of the text Peek gives '\0', Number finds
        // no digits and the list is refused. The count is tested before the read, so a seventh
        // argument never writes past values.
        while (reader.Peek() != ')') {
            if (count > 0)
                reader.SkipSeparator();
            if (count == 6 || !reader.Number(values[count]))
                return false;
            ++count;
            reader.SkipSpaces();
        }
        reader.Take();
        CSVGMatrix step;
        if (name == "matrix" && count == 6) {
            step = {values[0], values[1], values[2], values[3], values[4], values[5]};
        } else if (name == "translate" && (count == 1 || count == 2)) {
            step.e = values[0];
            step.f = count == 2 ? values[1] : 0.0;
        } else if (name == "scale" && (count == 1 || count == 2)) {
            step.a = values[0];
            step.d = count == 2 ? values[1] : values[0];
        } else if (name == "rotate" && (count == 1 || count == 3)) {
            const double angle = SVGShapes::Radians(values[0]);
            CSVGMatrix rotation{std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0.0, 0.0};
            if (count == 3) {
                const CSVGMatrix to{1, 0, 0, 1, values[1], values[2]};
                const CSVGMatrix back{1, 0, 0, 1, -values[1], -values[2]};
                // Moves the centre to the origin, rotates, and moves it back. With rotate(90 10
                // 0), the point (11, 0) becomes (1, 0), then (0, 1), then (10, 1), while the
                // centre stays in place.
                rotation = to.Then(rotation).Then(back);
            }
            step = rotation;
        } else if (name == "skewX" && count == 1) {
            step.c = std::tan(SVGShapes::Radians(values[0]));
        } else if (name == "skewY" && count == 1) {
            step.b = std::tan(SVGShapes::Radians(values[0]));
        } else {
            return false;
        }
        // Functions are composed as written, so the last one in the list acts on a point first:
        // "translate(10) scale(2)" takes x = 1 to 12.
        matrix = matrix.Then(step);
        reader.SkipSeparator();
    }
    return matrix.IsFinite();
}

// A Bézier curve stays inside the hull of its control points, so adding those to the box bounds it
// without solving for its extremes. The edges, wanted only when the pointer is not null, follow
// the control polygon, which is at least as long as the curve.
bool ReadSVGPathBox(std::string_view data, CSVGBox& box, std::vector<CSweepEdge>* edges)
{
    SVGShapes::CNumberReader reader(data);
    // From the last point an edge reached, to (x, y).
    double lastX = 0.0, lastY = 0.0;
    const auto edgeTo = [&](double toX, double toY) {
        if (edges != nullptr)
            edges->push_back({lastX, lastY, toX, toY});
        lastX = toX;
        lastY = toY;
    };
    double x = 0.0, y = 0.0;           // the current point
    double startX = 0.0, startY = 0.0; // the subpath's start
    // The last curve's control point, which a smooth curve reflects; a cubic's and a quadratic's
    // apart, as a smooth curve of one kind reflects only its own kind's.
    double cubicX = 0.0, cubicY = 0.0, quadraticX = 0.0, quadraticY = 0.0;
    char command = '\0';
    char previous = '\0';
    while (!reader.AtEnd()) {
        // A letter starts a new command; numbers without one repeat the last command. A closed
        // subpath takes no numbers, so after Z only a letter may follow.
        if (std::isalpha(static_cast<unsigned char>(reader.Peek()))) {
            command = reader.Take();
            reader.SkipSpaces();
        } else if (command == '\0' || command == 'z' || command == 'Z' || !reader.StartsNumber()) {
            return false;
        }
        const bool relative = std::islower(static_cast<unsigned char>(command)) != 0;
        // The base is fixed before the command moves the current point, so the control points and
        // the end of one relative curve are all measured from where that curve starts.
        const double baseX = relative ? x : 0.0;
        const double baseY = relative ? y : 0.0;
        const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
        double v[7] = {};
        const auto numbers = [&](int count) {
            for (int i = 0; i < count; ++i) {
                if (i > 0)
                    reader.SkipSeparator();
                if (!reader.Number(v[i]))
                    return false;
            }
            // Takes the comma before a repeated set of arguments, so that the next turn of the
            // loop starts right on a number.
            reader.SkipSeparator();
            return true;
        };
        const bool smoothCubic = previous == 'C' || previous == 'S';
        const bool smoothQuadratic = previous == 'Q' || previous == 'T';
        switch (kind) {
        case 'Z':
            x = startX;
            y = startY;
            edgeTo(x, y);
            break;
        case 'M':
        case 'L':
            if (!numbers(2))
                return false;
            x = baseX + v[0];
            y = baseY + v[1];
            if (kind == 'M') {
                // A move sets the start of the subpath and the last point without adding an edge,
                // so separate subpaths are not joined. "m 10 10 5 0" moves to (10, 10) and then
                // draws a line to (15, 10).
                startX = lastX = x;
                startY = lastY = y;
                command = relative ? 'l' : 'L'; // further pairs are lines
            } else {
                edgeTo(x, y);
            }
            break;
        case 'H':
            if (!numbers(1))
                return false;
            x = baseX + v[0];
            edgeTo(x, y);
            break;
        case 'V':
            if (!numbers(1))
                return false;
            y = baseY + v[0];
            edgeTo(x, y);
            break;
        case 'C':
        case 'S': {
            const int count = kind == 'C' ? 6 : 4;
            if (!numbers(count))
                return false;
            // A smooth curve mirrors the last control point through the current point: at x = 10
            // with a control point at 8, the new one is at 12. After any other kind of command it
            // is the current point itself. This must come before x and y move to the curve's end.
            const double firstX = kind == 'C' ? baseX + v[0] : smoothCubic ? 2.0 * x - cubicX : x;
            const double firstY = kind == 'C' ? baseY + v[1] : smoothCubic ? 2.0 * y - cubicY : y;
            box.Add(firstX, firstY);
            // Counted from the end of the arguments, so that C with six and S with four share the
            // code: the last pair is the end point and the pair before it the second control
            // point.
            cubicX = baseX + v[count - 4];
            cubicY = baseY + v[count - 3];
            box.Add(cubicX, cubicY);
            x = baseX + v[count - 2];
            y = baseY + v[count - 1];
            edgeTo(firstX, firstY);
            edgeTo(cubicX, cubicY);
            edgeTo(x, y);
            break;
        }
        case 'Q':
        case 'T': {
            const int count = kind == 'Q' ? 4 : 2;
            if (!numbers(count))
                return false;
            // The mirrored point is stored as the new control point, so a run of T commands keeps
            // mirroring from one to the next.
            quadraticX = kind == 'Q' ? baseX + v[0] : smoothQuadratic ? 2.0 * x - quadraticX : x;
            quadraticY = kind == 'Q' ? baseY + v[1] : smoothQuadratic ? 2.0 * y - quadraticY : y;
            box.Add(quadraticX, quadraticY);
            x = baseX + v[count - 2];
            y = baseY + v[count - 1];
            edgeTo(quadraticX, quadraticY);
            edgeTo(x, y);
            break;
        }
        case 'A': {
            for (int i = 0; i < 3; ++i) {
                if (i > 0)
                    reader.SkipSeparator();
                if (!reader.Number(v[i]))
                    return false;
            }
            // The flags are checked but not kept: the box from AddArc holds whichever of the
            // possible arcs they would choose.
            for (int i = 0; i < 2; ++i) {
                reader.SkipSeparator();
                if (!reader.Flag())
                    return false;
            }
            for (int i = 5; i < 7; ++i) {
                reader.SkipSeparator();
                if (!reader.Number(v[i]))
                    return false;
            }
            reader.SkipSeparator();
            CSVGBox arc;
            arc.Add(x, y);
            SVGShapes::AddArc(arc, x, y, baseX + v[5], baseY + v[6], v[0], v[1], v[2]);
            box.Add(arc);
            x = baseX + v[5];
            y = baseY + v[6];
            // What the arc crosses is within its box: the box's sides stand for it.
            edgeTo(arc.x0, arc.y0);
            edgeTo(arc.x1, arc.y0);
            edgeTo(arc.x1, arc.y1);
            edgeTo(arc.x0, arc.y1);
            edgeTo(arc.x0, arc.y0);
            // Back to the arc's real end point, from which the next command's edge starts.
            edgeTo(x, y);
            break;
        }
        default:
            return false;
        }
        box.Add(x, y);
        previous = kind;
        // Each number read is finite, but relative steps add up and can overflow, and a mirrored
        // control point doubles a coordinate. The final test of the box covers an arc's reach in
        // the same way.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(cubicX) || !std::isfinite(cubicY) ||
            !std::isfinite(quadraticX) || !std::isfinite(quadraticY))
            return false;
    }
    return box.empty ||
           (std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) && std::isfinite(box.y1));
}

// An odd count of coordinates fails, as the last x has no y. Closed adds the edge from the last
// point to the first: "0,0 10,0 10,10" gives two edges open and three closed.
bool ReadSVGPointsBox(std::string_view points, CSVGBox& box, std::vector<CSweepEdge>* edges, bool closed)
{
    SVGShapes::CNumberReader reader(points);
    double firstX = 0.0, firstY = 0.0, lastX = 0.0, lastY = 0.0;
    bool first = true;
    while (!reader.AtEnd()) {
        double x = 0.0, y = 0.0;
        if (!reader.Number(x))
            return false;
        reader.SkipSeparator();
        if (!reader.Number(y))
            return false;
        reader.SkipSeparator();
        box.Add(x, y);
        if (first) {
            firstX = x;
            firstY = y;
        } else if (edges != nullptr) {
            edges->push_back({lastX, lastY, x, y});
        }
        first = false;
        lastX = x;
        lastY = y;
    }
    if (closed && !first && edges != nullptr)
        edges->push_back({lastX, lastY, firstX, firstY});
    return true;
}

// The matrix maps the viewBox into a width by height area. With "none" and an area of 1 by 1, its
// scales are one over the viewBox's own size, which is how ReadSVGViewport gets that size back.
bool ReadSVGViewBox(std::string_view viewBox, std::string_view preserveAspectRatio, double width, double height,
                    CSVGMatrix& matrix)
{
    SVGShapes::CNumberReader reader(viewBox);
    double v[4] = {};
    for (int i = 0; i < 4; ++i) {
        reader.SkipSeparator();
        if (!reader.Number(v[i]))
            return false;
    }
    // Written as negated tests so that a zero or negative size is refused before the divisions
    // below.
    if (!reader.AtEnd() || !(v[2] > 0.0) || !(v[3] > 0.0))
        return false;
    // Spaces are removed and case is folded, so "xMidYMid meet" is compared as "xmidymidmeet".
    std::string aspect;
    for (const char c : preserveAspectRatio)
        if (!SVGShapes::IsSpace(c))
            aspect += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    double sx = width / v[2];
    double sy = height / v[3];
    double alignX = 0.5, alignY = 0.5;
    if (aspect.empty() || aspect == "xmidymid" || aspect == "xmidymidmeet") {
        sx = sy = std::min(sx, sy);
    } else if (aspect == "none") {
    } else {
        const bool slice = aspect.ends_with("slice");
        if (!slice && aspect.ends_with("meet"))
            aspect.resize(aspect.size() - 4);
        else if (slice)
            aspect.resize(aspect.size() - 5);
        // With "meet" or "slice" cut off, what is left must have the form of "xminymax": x and y
        // at places 0 and 4, each followed by three letters for the alignment.
        if (aspect.size() != 8 || aspect[0] != 'x' || aspect[4] != 'y')
            return false;
        const auto align = [](std::string_view part, double& to) {
            to = part == "min" ? 0.0 : part == "mid" ? 0.5 : part == "max" ? 1.0 : -1.0;
            return to >= 0.0;
        };
        const std::string_view parts = aspect;
        if (!align(parts.substr(1, 3), alignX) || !align(parts.substr(5, 3), alignY))
            return false;
        sx = sy = slice ? std::max(sx, sy) : std::min(sx, sy);
    }
    // The space left over on each axis is shared out by the alignment. A viewBox "0 0 100 50" in
    // 200 x 200 has scales 2 and 4: meet takes 2 and shifts y by (200 - 100) * 0.5 = 50, slice
    // takes 4 and shifts x by (200 - 400) * 0.5 = -100. With "none" nothing is left over, so the
    // alignment has no effect.
    matrix = {sx, 0.0, 0.0, sy, -v[0] * sx + (width - v[2] * sx) * alignX, -v[1] * sy + (height - v[3] * sy) * alignY};
    return matrix.IsFinite();
}

} // namespace Corvel::Graphics
