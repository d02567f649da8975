/*
 * Gives scripts the Zq::Graphics namespace: bitmaps, drawing contexts, paths, patterns, fonts and
 * transforms over cairo surfaces. RegisterGraphicsBinding, installed for the namespace by a static
 * initialiser, registers enums and value types first and then the counted types, so that a
 * declaration finds the types it names. A script's drawing call lands in a small function here
 * that asks its context for the surface, checks the numbers under the transform then in force,
 * books the path's estimated work with the context, and then touches the surface. A failed check
 * raises a script exception and the call returns without drawing.
 */
#include "appengine/script/ScriptGraphics.h"

#include "appengine/script/ScriptGraphicsCalls.h"
#include "appengine/script/ScriptGraphicsObjects.h"
#include "appengine/script/ScriptModelTypes.h"
#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"
#include "scripting/engine/ASEngine.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

namespace Corvel::AppEngine::ScriptGraphics {

using namespace AngelScript;
using Core::C2DDoublePoint;
using Graphics::IDrawSurface;

namespace {

// ---- checks ----

// cairo keeps a context that met a non-finite number in an error state for good, and the canvas
// surface is shared with the rest of the skin: such numbers never reach it.
bool AreGraphicsArgumentsFinite(std::initializer_list<double> values)
{
    // Stops at the first bad number, so one call raises one exception. Raising does not leave the
    // native function: the callers must look at the result and return by themselves.
    for (double value : values) {
        if (!std::isfinite(value)) {
            RaiseScriptException("Zq::Graphics: a number that is not finite (NaN or infinite)");
            return false;
        }
    }
    return true;
}

// Numbers outside cairo's own ranges would reach its renderer as values it never expects.
bool IsGraphicsEnumInRange(int value, int last, const char* what)
{
    // Both ends are accepted. A script can turn an integer into an enum value, so a declaration
    // with an enum parameter does not by itself keep the number in range.
    if (value >= 0 && value <= last)
        return true;
    RaiseScriptException(("Zq::Graphics: " + std::to_string(value) + " is not a " + what).c_str());
    return false;
}

// cairo's work grows with the size of what it draws in pixels of the target (an arc is flattened into
// as many segments as its length needs) and the script's time budget cannot stop native code:
// points, radii and widths stay within 16 times the largest surface a script draws on, in pixels of
// the target (the transform included), paths within the segments and pixels cairo makes of
// them (kMaxScriptPathSegments and the bounds beside it), and each fill, stroke or clip within
// the time cairo's sweep of its edges and their crossings is estimated to take.
constexpr double kMaxDeviceExtent = 16.0 * Graphics::kMaxBitmapDimension;
// Repeats kMaxDeviceExtent in words for the exception texts, so the two have to be changed
// together.
constexpr const char* kDeviceExtentText = "262144 pixels";

// Tests points of user space by where the current transform puts them. The verdict holds for the
// transform of this moment, which is why the path functions ask again for the points of a new
// call.
bool ArePointsNearSurface(IDrawSurface& surface, std::initializer_list<C2DDoublePoint> points)
{
    for (const C2DDoublePoint& point : points) {
        const C2DDoublePoint device = surface.GetTransform().UserToDevice(point);
        // Written as a negated "within" rather than as "beyond", so that a NaN, which fails both
        // comparisons, is refused too. Finite arguments can still give one when the transform's
        // products overflow.
        if (!(std::fabs(device.x) <= kMaxDeviceExtent && std::fabs(device.y) <= kMaxDeviceExtent)) {
            RaiseScriptException((std::string("Zq::Graphics: a point lies more than ") + kDeviceExtentText +
                                  " away from the surface's origin")
                                     .c_str());
            return false;
        }
    }
    return true;
}

// A length of user space in pixels of the target: the longer of its images along both axes.
double DeviceLength(IDrawSurface& surface, double length)
{
    // Example: under a scale of 2 by 3 a length of 10 has the images 20 and 30, and 30 is the
    // answer. Taking the longer one keeps the bound valid for a stretched picture.
    const C2DDoublePoint x = surface.GetTransform().UserToDeviceDistance({length, 0.0});
    const C2DDoublePoint y = surface.GetTransform().UserToDeviceDistance({0.0, length});
    return std::max(std::hypot(x.x, x.y), std::hypot(y.x, y.y));
}

// The sign is dropped before measuring, so a length of -5 is treated as 5. The text in what begins
// the exception's message after the prefix, article included ("a radius").
bool IsLengthWithinSurface(IDrawSurface& surface, double length, const char* what)
{
    if (DeviceLength(surface, std::fabs(length)) <= kMaxDeviceExtent)
        return true;
    RaiseScriptException((std::string("Zq::Graphics: ") + what + " longer than " + kDeviceExtentText).c_str());
    return false;
}

// Where a relative step leads; cairo takes a step without a current point as an error for good.
bool RelativePoint(IDrawSurface& surface, double dx, double dy, C2DDoublePoint& point)
{
    // The step is added in user space, where the current point is also given. A sum that overflows
    // to infinity is not caught here; ArePointsNearSurface, which the callers with a real step ask
    // next, refuses it. A step of zero simply yields the current point.
    double x = 0.0;
    double y = 0.0;
    if (!surface.GetPath().GetCurrentPoint(x, y)) {
        RaiseScriptException("Zq::Graphics: a relative step without a current point (MoveTo first)");
        return false;
    }
    point = {x + dx, y + dy};
    return true;
}

// cairo draws every turn an arc asks for, in time that grows with them, and past one turn the
// picture no longer changes: the arc starts at its first angle taken modulo a turn and keeps at
// most one turn and the remainder. Arcs that cairo turns around (an end before the start) keep what
// cairo makes of them. Degrees.
double ReduceArcAngles(double& angle1, double& angle2, bool negative)
{
    // The signed way from start to end in the arc's own direction; below zero it means that the
    // end lies before the start.
    const double distance = negative ? angle1 - angle2 : angle2 - angle1;
    // Both angles are reduced before they are subtracted, so rest stays finite even when the plain
    // difference of two huge angles overflows to infinity. fmod keeps the sign of its first
    // operand, hence the turn added further down to bring rest into 0 to 360.
    double rest = std::fmod(std::fmod(angle2, 360.0) - std::fmod(angle1, 360.0), 360.0);
    if (negative)
        rest = -rest;
    if (rest < 0.0)
        rest += 360.0;
    // Three cases, for an arc with rising angles: 90 to 0 has distance -90 and becomes a span of
    // 270; 0 to 400 is kept at 400; 0 to 800 has rest 80 and becomes 440. The limit is two turns,
    // because one turn and a remainder below 360 already stays under it.
    const double span = distance < 0.0 ? rest : distance < 720.0 ? distance : 360.0 + rest;
    angle1 = std::fmod(angle1, 360.0);
    // The end is rebuilt from the reduced start, so the pair given back differs by the returned
    // span (90 to 0 comes back as 90 to 360). AddArc estimates and draws with these same values.
    angle2 = negative ? angle1 - span : angle1 + span;
    return span;
}

// cairo flattens curves into segments within a tenth of a pixel of them.
constexpr double kFlatteningTolerance = 0.1;

// Measured between the transformed ends, so rotation, skew and unequal scales are accounted for.
double DeviceDistance(IDrawSurface& surface, const C2DDoublePoint& from, const C2DDoublePoint& to)
{
    const C2DDoublePoint a = surface.GetTransform().UserToDevice(from);
    const C2DDoublePoint b = surface.GetTransform().UserToDevice(to);
    return std::hypot(b.x - a.x, b.y - a.y);
}

// The length from the current point, if the path has one, to a point of user space.
double DeviceDistanceFromCurrent(IDrawSurface& surface, const C2DDoublePoint& to)
{
    // Without a current point there is no joining line to measure, and the length is 0. Callers
    // have to ask before they add their own element, since that moves the current point.
    double x = 0.0;
    double y = 0.0;
    return surface.GetPath().GetCurrentPoint(x, y) ? DeviceDistance(surface, {x, y}, to) : 0.0;
}

// Rounds up so that a started segment counts as a whole one. The callers pass values bounded by
// their checks of points, radius and span, which keeps the conversion to an integer in range.
std::int64_t CeilToCount(double value) { return static_cast<std::int64_t>(std::ceil(value)); }

// cairo halves a curve until each piece lies within the tolerance: about the square root of its
// control polygon's length over the tolerance pieces, which no curve measured exceeds.
CPathWork CurveWork(IDrawSurface& surface, const C2DDoublePoint& p1, const C2DDoublePoint& p2, const C2DDoublePoint& p3)
{
    // The control polygon is at least as long as the curve itself, so its length serves as an
    // upper estimate. Example: a polygon of 1000 pixels gives sqrt(1000 / 0.1) = 100, and with the
    // extra one 101 segments.
    const double length =
        DeviceDistanceFromCurrent(surface, p1) + DeviceDistance(surface, p1, p2) + DeviceDistance(surface, p2, p3);
    return {1 + CeilToCount(std::sqrt(length / kFlatteningTolerance)), length};
}

// An arc of that span (degrees) is made of curves that cairo flattens into segments of an angle
// near sqrt(8 * tolerance / radius), and up to twice as many as that, as measured; a line joins
// the current point to its start.
CPathWork ArcWork(IDrawSurface& surface, const C2DDoublePoint& centre, double radius, double angle1, double span)
{
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
    // Under unequal scales the arc is an ellipse on the target; the longer image of the radius is
    // taken, which errs towards more work.
    const double deviceRadius = DeviceLength(surface, std::fabs(radius));
    const double radians = span * kRadiansPerDegree;
    // The arc's start in user space, needed for the line that joins it to the current point. The
    // radius keeps its sign here, while the estimate above uses its absolute value.
    const C2DDoublePoint start{centre.x + radius * std::cos(angle1 * kRadiansPerDegree),
                               centre.y + radius * std::sin(angle1 * kRadiansPerDegree)};
    // Example: a full turn with a radius of 80 pixels gives 6.283 * sqrt(80 / 0.2) = 125.7,
    // rounded up to 126, and 130 segments with the fixed 4; the length is about 503 pixels plus
    // the joining line.
    return {4 + CeilToCount(radians * std::sqrt(deviceRadius / (2.0 * kFlatteningTolerance))),
            radians * deviceRadius + DeviceDistanceFromCurrent(surface, start)};
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts
// once. A null text has no characters.
std::int64_t CountCharacters(const std::string* text)
{
    std::int64_t characters = 0;
    if (text)
        for (const char c : *text)
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return characters;
}

// A glyph's outline counts for this many segments, and for this many times the font's size in
// pixels of length.
constexpr std::int64_t kSegmentsPerGlyph = 32;
constexpr double kOutlinePerGlyph = 16.0;

// cairo draws each glyph into a picture of the font's size in pixels, in time and memory that grow
// with its area, and FreeType refuses sizes far beyond, which leaves the surface in error for good:
// fonts stay within a size, and one text drawn within an area of glyph pictures.
constexpr double kMaxFontPixels = 1024.0;
// At the largest font size a glyph picture takes 1024 * 1024 pixels, which leaves room for 64
// characters in one text; at 16 pixels it takes 256, which leaves room for 262144.
constexpr double kMaxTextGlyphPixels = 64.0 * 1024 * 1024;

// Asks the surface for the size at the moment text is used. The check in FontSetFontSize sees the
// transform of its own moment, and a later Scale can enlarge the same font.
bool IsFontSizeWithinBounds(IDrawSurface& surface)
{
    if (surface.GetFont().GetDeviceFontSize() <= kMaxFontPixels)
        return true;
    RaiseScriptException("Zq::Graphics: a font size above 1024 pixels");
    return false;
}

// The pixels of a text's glyph pictures at the font's size.
double TextGlyphPixels(IDrawSurface& surface, const std::string* text)
{
    // Each character is taken as a square of the font's size: four characters at 20 pixels make 4
    // * 20 * 20 = 1600 pixels.
    const double size = surface.GetFont().GetDeviceFontSize();
    return static_cast<double>(CountCharacters(text)) * size * size;
}

// The font size is tested first, so an oversized font is reported as such and not as a text that
// covers too much. glyphPixels is expected from TextGlyphPixels for the same surface and
// transform.
bool IsTextWithinBounds(IDrawSurface& surface, double glyphPixels)
{
    if (!IsFontSizeWithinBounds(surface))
        return false;
    if (glyphPixels <= kMaxTextGlyphPixels)
        return true;
    RaiseScriptException("Zq::Graphics: a text whose glyphs would cover more than 64 M pixels at its font size");
    return false;
}

// These are the highest numbers accepted, and the ranges begin at 0. They are wider than the names
// given to scripts: BlendMode has five names within 0 to 28, and FontSlant has none for 2. A new
// enum name above its limit here would be refused at the call.
constexpr int kLastBlendMode = 28;      // cairo's last operator, HSL luminosity
constexpr int kLastPatternExtend = 3;   // pad
constexpr int kLastPatternFilter = 5;   // gaussian
constexpr int kLastFontSlant = 2;       // oblique
constexpr int kLastFontWeight = 1;      // bold
constexpr int kLastTextExtentMode = 1;  // as typographic line

// A null text becomes an empty one. The pointer stays valid as long as the string does, and a C
// string ends at the first zero byte, so a text with one inside is drawn up to there while
// CountCharacters still counts the rest.
const char* GraphicsTextOf(const std::string* text) { return text ? text->c_str() : ""; }

// The script's steps check its time limit, native calls do not: each drawing and image call checks
// it when done, so that a loop of calls admitted one by one ends by the limit all the same.
void CheckTimeLimit() { AngelScriptEngine::CASEngine::PastTimeLimit(asGetActiveContext()); }

// Wraps the member call in a free function, whose address the registrar takes as a template
// argument for the bitmap, pattern and context types.
template <class Self>
void AddRefGraphicsObject(Self* self)
{
    self->AddRef();
}

template <class Self>
void ReleaseGraphicsObject(Self* self)
{
    self->Release();
}

// A selector is a part of its context and has no count of its own. Counting on the context keeps
// the whole object alive while a script holds just the selector.
void AddRefSelector(CScriptSelector* self) { self->context->AddRef(); }
void ReleaseSelector(CScriptSelector* self) { self->context->Release(); }

// ---- Bitmap and the global functions ----

int BitmapWidth(CScriptBitmap* self) { return self->GetBitmap().GetSize().width; }
int BitmapHeight(CScriptBitmap* self) { return self->GetBitmap().GetSize().height; }

// Asks the bitmap for a new draw surface at each call and gives the context the bitmap object
// along with it. The script's handle takes over the reference that is returned.
CScriptContext* BitmapBuildContext(CScriptBitmap* self)
{
    CScriptContext* context = CScriptContext::ForBitmap(self->GetBitmap().CreateDrawSurface(), *self);
    CheckTimeLimit();
    return context;
}

// A null or empty path yields a null handle, without an exception; a script has to test the result
// before using it.
CScriptBitmap* ScriptLoadImageFile(const std::string* path)
{
    if (!path || path->empty())
        return nullptr;
    CScriptBitmap* bitmap = CScriptBitmap::Load(path->c_str());
    CheckTimeLimit();
    return bitmap;
}

// The path goes to the PNG writer as it is, without a look at its extension. A missing bitmap or
// path gives false, and the time limit is checked after the write, so the file is finished before
// the script is stopped.
bool ScriptSaveImageFile(const CScriptBitmap* bitmap, const std::string* path)
{
    if (!bitmap || !path || path->empty())
        return false;
    const bool saved = Graphics::SaveBitmapAsPNG(bitmap->GetBitmap(), path->c_str());
    CheckTimeLimit();
    return saved;
}

CScriptBitmap* ScriptCreateBitmap(int width, int height, int format)
{
    CScriptBitmap* bitmap = CScriptBitmap::Create(width, height, format);
    CheckTimeLimit();
    return bitmap;
}

// The context for the surface current at the time of the call, for scripts that draw without a
// bitmap of their own.
CScriptContext* ScriptGetCurrentContext() { return CScriptContext::ForCurrentSurface(); }

// ---- DrawSettings ----

void SettingsSetLineWidth(CScriptContext* self, double width)
{
    // The order of the conditions matters: the surface is tested before it is dereferenced, and
    // the width is known to be finite before it is transformed. The width is bounded under the
    // transform in force now.
    if (IDrawSurface* surface = self->Use();
        surface && AreGraphicsArgumentsFinite({width}) && IsLengthWithinSurface(*surface, width, "a line width"))
        surface->GetSettings().SetLineWidth(width);
}

void SettingsSetBlendMode(CScriptContext* self, int mode)
{
    // The mode is passed on as a plain number, so the range test is what stands between a cast
    // integer and cairo's operators.
    if (IDrawSurface* surface = self->Use(); surface && IsGraphicsEnumInRange(mode, kLastBlendMode, "BlendMode"))
        surface->GetSettings().SetBlendMode(mode);
}

// ---- DrawPath ----

void PathMoveTo(CScriptContext* self, double x, double y)
{
    // The work is booked last, after the checks of the point, so that a refused point does not
    // count against the path. A move makes one element and has no length of its own.
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({x, y}) &&
                                             ArePointsNearSurface(*surface, {{x, y}}) && self->AddPathWork({1, 0.0}))
        surface->GetPath().MoveTo(x, y);
}

void PathRelMoveTo(CScriptContext* self, double dx, double dy)
{
    // Receives the absolute target, which serves the checks; the surface is still given the
    // relative step.
    C2DDoublePoint to;
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({dx, dy}) &&
                                             RelativePoint(*surface, dx, dy, to) && ArePointsNearSurface(*surface, {to}) &&
                                             self->AddPathWork({1, 0.0}))
        surface->GetPath().RelMoveTo(dx, dy);
}

void PathLineTo(CScriptContext* self, double x, double y)
{
    // The length is measured while the current point is still the line's start, before LineTo
    // moves it. Under an untouched transform a line from (0, 0) to (3, 4) books one segment of 5
    // pixels.
    if (IDrawSurface* surface = self->Use();
        surface && AreGraphicsArgumentsFinite({x, y}) && ArePointsNearSurface(*surface, {{x, y}}) &&
        self->AddPathWork({1, DeviceDistanceFromCurrent(*surface, {x, y})}))
        surface->GetPath().LineTo(x, y);
}

void PathCurveTo(CScriptContext* self, double x1, double y1, double x2, double y2, double x3, double y3)
{
    // A Bezier curve lies within the hull of its end and control points, so checking the three new
    // points, with a start that was checked when it was made, bounds the whole curve.
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({x1, y1, x2, y2, x3, y3}) &&
                                             ArePointsNearSurface(*surface, {{x1, y1}, {x2, y2}, {x3, y3}}) &&
                                             self->AddPathWork(CurveWork(*surface, {x1, y1}, {x2, y2}, {x3, y3})))
        surface->GetPath().CurveTo(x1, y1, x2, y2, x3, y3);
}

void PathRelLineTo(CScriptContext* self, double dx, double dy)
{
    // As in PathRelMoveTo the absolute target is used for checking and measuring, and the step
    // itself for drawing.
    C2DDoublePoint to;
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({dx, dy}) &&
                                             RelativePoint(*surface, dx, dy, to) && ArePointsNearSurface(*surface, {to}) &&
                                             self->AddPathWork({1, DeviceDistanceFromCurrent(*surface, to)}))
        surface->GetPath().RelLineTo(dx, dy);
}

void PathRelCurveTo(CScriptContext* self, double x1, double y1, double x2, double y2, double x3, double y3)
{
    IDrawSurface* surface = self->Use();
    C2DDoublePoint origin;
    // A step of zero fetches the current point and at the same time raises the exception when
    // there is none.
    if (!surface || !AreGraphicsArgumentsFinite({x1, y1, x2, y2, x3, y3}) || !RelativePoint(*surface, 0.0, 0.0, origin))
        return;
    // The three points are each relative to the curve's start and not to one another, so the same
    // origin serves them all.
    const auto at = [&](double dx, double dy) { return C2DDoublePoint{origin.x + dx, origin.y + dy}; };
    if (ArePointsNearSurface(*surface, {at(x1, y1), at(x2, y2), at(x3, y3)}) &&
        self->AddPathWork(CurveWork(*surface, at(x1, y1), at(x2, y2), at(x3, y3))))
        surface->GetPath().RelCurveTo(x1, y1, x2, y2, x3, y3);
}

// The common body of both arc directions. The centre and the radius are bounded separately, so
// points of the arc itself may lie beyond the bound for points by up to the radius.
void AddArc(CScriptContext* self, double xc, double yc, double radius, double angle1, double angle2, bool negative)
{
    IDrawSurface* surface = self->Use();
    if (!surface || !AreGraphicsArgumentsFinite({xc, yc, radius, angle1, angle2}) ||
        !ArePointsNearSurface(*surface, {{xc, yc}}) || !IsLengthWithinSurface(*surface, radius, "a radius"))
        return;
    // Changes angle1 and angle2 in place. It has to come before ArcWork and the drawing call: with
    // the angles as given, a script could ask for millions of turns, and the estimate would not
    // match what is drawn.
    const double span = ReduceArcAngles(angle1, angle2, negative);
    if (!self->AddPathWork(ArcWork(*surface, {xc, yc}, radius, angle1, span)))
        return;
    if (negative)
        surface->GetPath().ArcNegative(xc, yc, radius, angle1, angle2);
    else
        surface->GetPath().Arc(xc, yc, radius, angle1, angle2);
}

void PathArc(CScriptContext* self, double xc, double yc, double radius, double angle1, double angle2)
{
    AddArc(self, xc, yc, radius, angle1, angle2, false);
}

void PathArcNegative(CScriptContext* self, double xc, double yc, double radius, double angle1, double angle2)
{
    AddArc(self, xc, yc, radius, angle1, angle2, true);
}

void PathRectangle(CScriptContext* self, double x, double y, double width, double height)
{
    IDrawSurface* surface = self->Use();
    if (!surface || !AreGraphicsArgumentsFinite({x, y, width, height}))
        return;
    // The sums can overflow to infinity for huge finite arguments; the check of the corners
    // refuses that. Negative widths and heights are allowed and simply place the corners on the
    // other side.
    const C2DDoublePoint corners[4] = {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
    if (!ArePointsNearSurface(*surface, {corners[0], corners[1], corners[2], corners[3]}))
        return;
    // Adds up the four sides on the target, the index wrapping from the last corner to the first.
    // A 10 by 20 rectangle under an untouched transform gives 60.
    double perimeter = 0.0;
    for (int i = 0; i < 4; ++i)
        perimeter += DeviceDistance(*surface, corners[i], corners[(i + 1) % 4]);
    // Five elements: the move to the first corner, three lines and the closing one.
    if (self->AddPathWork({5, perimeter}))
        surface->GetPath().Rectangle(x, y, width, height);
}

void PathText(CScriptContext* self, const std::string* text)
{
    IDrawSurface* surface = self->Use();
    if (!surface || !IsFontSizeWithinBounds(*surface))
        return;
    // The outlines are estimated from the character count before the text is turned into a path.
    // Three characters at 20 pixels book 3 * 32 = 96 segments and 3 * 16 * 20 = 960 pixels.
    const std::int64_t glyphs = CountCharacters(text);
    const double outline = static_cast<double>(glyphs) * kOutlinePerGlyph * surface->GetFont().GetDeviceFontSize();
    if (self->AddPathWork({glyphs * kSegmentsPerGlyph, outline}))
        surface->GetPath().Text(GraphicsTextOf(text));
}

void PathNewSubPath(CScriptContext* self)
{
    // Adds no length, but is counted as one element like a move, so that a loop of empty sub-paths
    // is seen by the path's bounds too.
    if (IDrawSurface* surface = self->Use(); surface && self->AddPathWork({1, 0.0}))
        surface->GetPath().NewSubPath();
}

void PathClose(CScriptContext* self)
{
    IDrawSurface* surface = self->Use();
    // The closing element is booked beforehand; its length follows below with a segment count of
    // 0, so that it is not counted twice.
    if (!surface || !self->AddPathWork({1, 0.0}))
        return;
    double x = 0.0;
    double y = 0.0;
    // Read before Close, which moves the current point to the start of the sub-path. Afterwards
    // the distance from there to this old end is the length of the closing line: 50 pixels for an
    // end at (30, 40) and a start at (0, 0).
    const bool open = surface->GetPath().GetCurrentPoint(x, y);
    surface->GetPath().Close();
    // The closing line is known once made (it ends where the sub-path started): a path it takes
    // past the bounds is drawn no more.
    if (open)
        self->AddPathWork({0, DeviceDistanceFromCurrent(*surface, {x, y})}, true);
}

void PathClear(CScriptContext* self)
{
    // The surface's path and the context's count of its work go together. If the count stayed, the
    // next path would begin with the work of the one just dropped.
    if (IDrawSurface* surface = self->Use()) {
        surface->GetPath().Clear();
        self->ClearPathWork();
    }
}

// ---- DrawTransform ----

void TransformTranslate(CScriptContext* self, double x, double y)
{
    // The new origin must lie where points may.
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({x, y}) &&
                                             ArePointsNearSurface(*surface, {{x, y}}))
        surface->GetTransform().Translate(x, y);
}

void TransformScale(CScriptContext* self, double sx, double sy)
{
    IDrawSurface* surface = self->Use();
    if (!surface || !AreGraphicsArgumentsFinite({sx, sy}))
        return;
    // A scale by zero cannot be inverted, which cairo takes as an error for good.
    if (sx == 0.0 || sy == 0.0) {
        // Covers exact zeros; factors that are merely too small are met by the length test below.
        RaiseScriptException("Zq::Graphics: Scale by zero");
        return;
    }
    // Nor can one whose determinant underflows; and a unit beyond the bounds of points is no use.
    const C2DDoublePoint unitX = surface->GetTransform().UserToDeviceDistance({sx, 0.0});
    // The image of a unit along each axis as it would be after the scale, worked out without
    // changing the transform, so that a refusal leaves it as it was.
    const C2DDoublePoint unitY = surface->GetTransform().UserToDeviceDistance({0.0, sy});
    for (const double length : {std::hypot(unitX.x, unitX.y), std::hypot(unitY.x, unitY.y)}) {
        // With an untouched transform a factor of 0.5 gives a unit of half a pixel and passes.
        // Because the current transform is included, repeated small scales are stopped as well, at
        // the step that would pass a limit. The negated form also refuses a NaN.
        if (!(length >= 1.0 / kMaxDeviceExtent && length <= kMaxDeviceExtent)) {
            RaiseScriptException((std::string("Zq::Graphics: Scale to a unit below 1/262144 pixel or above ") +
                                  kDeviceExtentText)
                                     .c_str());
            return;
        }
    }
    surface->GetTransform().Scale(sx, sy);
}

void TransformRotate(CScriptContext* self, double degrees)
{
    // A rotation leaves the determinant of the transform as it is, so it cannot make it impossible
    // to invert, and a finite angle is the one condition.
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({degrees}))
        surface->GetTransform().Rotate(degrees);
}

// ---- DrawPattern and GradientDrawPattern ----

void PatternSelectAsSource(CScriptPattern* self)
{
    // UseForSurface gives null when the pattern cannot be used, and then the surface's source
    // stays as it was.
    if (Graphics::IDrawPattern* pattern = self->UseForSurface())
        pattern->SelectAsSource();
}

void PatternSelectAsMask(CScriptPattern* self)
{
    if (Graphics::IDrawPattern* pattern = self->UseForSurface())
        pattern->SelectAsMask();
}

void PatternSetExtend(CScriptPattern* self, int extend)
{
    // Changes the pattern object itself, so no surface is asked for, unlike selecting it.
    if (IsGraphicsEnumInRange(extend, kLastPatternExtend, "PatternExtend"))
        self->GetPattern().SetExtend(extend);
}

void PatternSetFilter(CScriptPattern* self, int filter)
{
    if (IsGraphicsEnumInRange(filter, kLastPatternFilter, "PatternFilter"))
        self->GetPattern().SetFilter(filter);
}

void GradientAddColorStopRGB(CScriptPattern* self, double offset, double r, double g, double b)
{
    // Both script pattern types share one C++ class, and GetGradient is tested because a pattern
    // made from a plain colour has no gradient part.
    if (Graphics::IGradientDrawPattern* gradient = self->GetGradient(); gradient && AreGraphicsArgumentsFinite({offset, r, g, b}))
        gradient->AddColorStopRGB(offset, r, g, b);
}

void GradientAddColorStopRGBA(CScriptPattern* self, double offset, double r, double g, double b, double a)
{
    if (Graphics::IGradientDrawPattern* gradient = self->GetGradient(); gradient && AreGraphicsArgumentsFinite({offset, r, g, b, a}))
        gradient->AddColorStopRGBA(offset, r, g, b, a);
}

// ---- DrawPatternSelect ----

Graphics::IDrawPatternSelect* UseSelector(CScriptSelector* self)
{
    // The surface is asked for at each call and not kept in the selector, which holds just its
    // context and the mask flag. The flag decides whether the setter works on the mask or on the
    // source.
    IDrawSurface* surface = self->context->Use();
    if (!surface)
        return nullptr;
    return self->mask ? &surface->GetMask() : &surface->GetSource();
}

void SelectorSetRGB(CScriptSelector* self, double r, double g, double b)
{
    if (Graphics::IDrawPatternSelect* selector = UseSelector(self); selector && AreGraphicsArgumentsFinite({r, g, b}))
        selector->SetRGB(r, g, b);
}

void SelectorSetRGBA(CScriptSelector* self, double r, double g, double b, double a)
{
    if (Graphics::IDrawPatternSelect* selector = UseSelector(self); selector && AreGraphicsArgumentsFinite({r, g, b, a}))
        selector->SetRGBA(r, g, b, a);
}

void SelectorSetBitmap(CScriptSelector* self, const CScriptBitmap* bitmap, double x, double y, int extend, int filter)
{
    // A null bitmap or a refused argument leaves the previous pattern in place, since the selector
    // is touched after the last check.
    Graphics::IDrawPatternSelect* selector = UseSelector(self);
    if (!selector || !bitmap || !AreGraphicsArgumentsFinite({x, y}) || !ArePointsNearSurface(*self->context->Use(), {{x, y}}) ||
        !IsGraphicsEnumInRange(extend, kLastPatternExtend, "PatternExtend") ||
        !IsGraphicsEnumInRange(filter, kLastPatternFilter, "PatternFilter"))
        return;
    selector->SetBitmap(bitmap->GetBitmap(), x, y, extend, filter);
    // Follows SetBitmap, for the same slot (mask or source), so that the context's record belongs
    // to the bitmap pattern that was just set.
    self->context->SetBitmapPatternScale(*self->context->Use(), self->mask);
}

// ---- DrawPatternFactory ----

CScriptPattern* PatternsNewRGB(CScriptContext* self, double r, double g, double b)
{
    IDrawSurface* surface = self->Use();
    if (!surface || !AreGraphicsArgumentsFinite({r, g, b}))
        return nullptr;
    // The last argument is the gradient part, which a plain colour does not have. When the surface
    // or a number is refused, the script receives a null handle.
    return CScriptPattern::Create(*self, surface->GetPatterns().NewRGB(r, g, b), nullptr);
}

CScriptPattern* PatternsNewRGBA(CScriptContext* self, double r, double g, double b, double a)
{
    IDrawSurface* surface = self->Use();
    if (!surface || !AreGraphicsArgumentsFinite({r, g, b, a}))
        return nullptr;
    return CScriptPattern::Create(*self, surface->GetPatterns().NewRGBA(r, g, b, a), nullptr);
}

CScriptPattern* WrapGradient(CScriptContext& context, Graphics::IGradientDrawPattern* gradient)
{
    // The same object is passed twice, once as a pattern and once as a gradient, which is what
    // lets the colour stop functions reach it later. A null gradient becomes a null handle.
    return gradient ? CScriptPattern::Create(context, gradient, gradient) : nullptr;
}

CScriptPattern* PatternsNewLinearGradient(CScriptContext* self, double x0, double y0, double x1, double y1)
{
    IDrawSurface* surface = self->Use();
    if (!surface || !AreGraphicsArgumentsFinite({x0, y0, x1, y1}) || !ArePointsNearSurface(*surface, {{x0, y0}, {x1, y1}}))
        return nullptr;
    return WrapGradient(*self, surface->GetPatterns().NewLinearGradient(x0, y0, x1, y1));
}

CScriptPattern* PatternsNewRadialGradient(CScriptContext* self, double cx0, double cy0, double radius0, double cx1,
                                          double cy1, double radius1)
{
    IDrawSurface* surface = self->Use();
    // The centres are checked as points and the radii as lengths, in this order, and the first
    // failure ends the chain with its own message.
    if (!surface || !AreGraphicsArgumentsFinite({cx0, cy0, radius0, cx1, cy1, radius1}) ||
        !ArePointsNearSurface(*surface, {{cx0, cy0}, {cx1, cy1}}) || !IsLengthWithinSurface(*surface, radius0, "a radius") ||
        !IsLengthWithinSurface(*surface, radius1, "a radius"))
        return nullptr;
    return WrapGradient(*self, surface->GetPatterns().NewRadialGradient(cx0, cy0, radius0, cx1, cy1, radius1));
}

// ---- DrawFont ----

void FontSelectFontFace(CScriptContext* self, const std::string* family, int slant, int weight)
{
    // Slant and weight are both checked before the font is changed, so a bad weight does not leave
    // a half-made selection. A null family is passed on as an empty name.
    if (IDrawSurface* surface = self->Use();
        surface && IsGraphicsEnumInRange(slant, kLastFontSlant, "FontSlant") && IsGraphicsEnumInRange(weight, kLastFontWeight, "FontWeight"))
        surface->GetFont().SelectFontFace(GraphicsTextOf(family), slant, weight);
}

void FontSetFontSize(CScriptContext* self, double size)
{
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({size})) {
        // The limit is in pixels of the target: a size of 600 under a scale of 2 measures 1200 and
        // is refused, and the font keeps its earlier size. The sign is ignored for the
        // measurement.
        if (DeviceLength(*surface, std::fabs(size)) > kMaxFontPixels) {
            RaiseScriptException("Zq::Graphics: a font size above 1024 pixels");
            return;
        }
        surface->GetFont().SetFontSize(size);
    }
}

CScriptXY FontGetTextSize(CScriptContext* self, const std::string* text, int mode)
{
    IDrawSurface* surface = self->Use();
    // Measuring also makes the font at its size, so the size limit applies here as it does to
    // drawing. After a refusal an empty result is returned, with the exception already raised.
    if (!surface || !IsGraphicsEnumInRange(mode, kLastTextExtentMode, "TextExtentMode") || !IsFontSizeWithinBounds(*surface))
        return {};
    const Core::C2DDoublePoint size = surface->GetFont().GetTextSize(GraphicsTextOf(text), mode);
    return {size.x, size.y};
}

CScriptRectangle FontGetTextExtents(CScriptContext* self, const std::string* text, int mode)
{
    IDrawSurface* surface = self->Use();
    if (!surface || !IsGraphicsEnumInRange(mode, kLastTextExtentMode, "TextExtentMode") || !IsFontSizeWithinBounds(*surface))
        return {};
    const Graphics::C2DDoubleRectangle extents = surface->GetFont().GetTextExtents(GraphicsTextOf(text), mode);
    // The rectangle's second pair holds the extent: a script reads the width as size.x and the
    // height as size.y.
    return {{extents.x, extents.y}, {extents.width, extents.height}};
}

// ---- Context ----

CScriptContext* ContextSelf(CScriptContext* self) { return self; }
// Hands out a part of the context by address, without a count. It is registered as a reference,
// and a script that keeps a handle to it counts on the context through AddRefSelector.
CScriptSelector* ContextSource(CScriptContext* self) { return &self->GetSource(); }
CScriptSelector* ContextMask(CScriptContext* self) { return &self->GetMask(); }

// A paint covers the whole clip.
constexpr double kWholeClip = std::numeric_limits<double>::infinity();

void ContextPaint(CScriptContext* self)
{
    // The estimate is asked for before painting, because a native call cannot be interrupted; the
    // time limit is checked after it. An infinite area stands for a paint without an extent of its
    // own.
    if (IDrawSurface* surface = self->Use(); surface && self->IsPaintWithinBounds(*surface, kWholeClip, false)) {
        surface->Paint();
        CheckTimeLimit();
    }
}

void ContextPaintWithAlpha(CScriptContext* self, double alpha)
{
    if (IDrawSurface* surface = self->Use();
        surface && AreGraphicsArgumentsFinite({alpha}) && self->IsPaintWithinBounds(*surface, kWholeClip, false)) {
        surface->PaintWithAlpha(alpha);
        CheckTimeLimit();
    }
}

void ContextPaintWithMask(CScriptContext* self)
{
    // The last argument is true here because the mask takes part in the paint and belongs in the
    // estimate.
    if (IDrawSurface* surface = self->Use(); surface && self->IsPaintWithinBounds(*surface, kWholeClip, true)) {
        surface->PaintWithMask();
        CheckTimeLimit();
    }
}

void ContextStrokePath(CScriptContext* self)
{
    // The path's booked work is tested before its sweep is estimated, so the estimate is made for
    // paths within the bounds. The kind tells it that the outline of the stroke is swept and not
    // the path itself.
    if (IDrawSurface* surface = self->Use(); surface && self->IsWorkWithinBounds() &&
                                             self->IsSweepWithinBounds(*surface, CScriptContext::ESweep::kStroke)) {
        surface->StrokePath();
        CheckTimeLimit();
    }
}

void ContextFillPath(CScriptContext* self)
{
    // Same order as for a stroke, with the path's own edges as what is swept.
    if (IDrawSurface* surface = self->Use();
        surface && self->IsWorkWithinBounds() && self->IsSweepWithinBounds(*surface, CScriptContext::ESweep::kFill)) {
        surface->FillPath();
        CheckTimeLimit();
    }
}

void ContextClipWithPath(CScriptContext* self)
{
    // Filled in by IsSweepWithinBounds with the estimated time and edge count, and read after that
    // check has passed.
    CScriptContext::CClipSweep sweep;
    if (IDrawSurface* surface = self->Use(); surface && self->IsWorkWithinBounds() && self->IsClipWorkWithinBounds() &&
                                             self->IsSweepWithinBounds(*surface, CScriptContext::ESweep::kClip, &sweep)) {
        // Booked before the clip is made, while the surface still has the path as it was measured.
        self->AddPathToClip(sweep.nanoseconds, sweep.edges);
        surface->ClipWithPath();
        CheckTimeLimit();
    }
}

// These two go to the context and not straight to the surface, because the context keeps state of
// its own beside the surface's, such as the work of the path.
void ContextSaveState(CScriptContext* self) { self->SaveState(); }
void ContextRestoreState(CScriptContext* self) { self->RestoreState(); }

void ContextWriteText(CScriptContext* self, const std::string* text)
{
    IDrawSurface* surface = self->Use();
    if (!surface)
        return;
    // One figure serves two checks: against the limit for a single text, and as the area of the
    // paint. A null text gives 0 and is written as an empty one.
    const double glyphPixels = TextGlyphPixels(*surface, text);
    if (IsTextWithinBounds(*surface, glyphPixels) && self->IsPaintWithinBounds(*surface, glyphPixels, false)) {
        surface->WriteText(GraphicsTextOf(text));
        CheckTimeLimit();
    }
}

// ---- registration ----

void RegisterGraphicsEnums(asIScriptEngine* engine)
{
    // Local tables that pair a script name with the number passed on to the native side. The pixel
    // formats are their bit counts (32 for k32Bits); the others are the positions that
    // IsGraphicsEnumInRange tests.
    struct CEnumValue {
        const char* name;
        int value;
    };
    struct CEnum {
        const char* name;
        std::initializer_list<CEnumValue> values;
    };
    const CEnum enums[] = {
        {"PatternExtend", {{"kExtendNone", 0}, {"kExtendRepeat", 1}, {"kExtendReflect", 2}, {"kExtendPad", 3}}},
        {"PatternFilter",
         {{"kFilterFast", 0}, {"kFilterGood", 1}, {"kFilterBest", 2}, {"kFilterNearest", 3}, {"kFilterBilinear", 4},
          {"kFilterGaussian", 5}}},
        {"FontSlant", {{"kFontSlantNormal", 0}, {"kFontSlantItalic", 1}}},
        {"FontWeight", {{"kFontWeightNormal", 0}, {"kFontWeightBold", 1}}},
        {"TextExtentMode", {{"kTextBoundaries", 0}, {"kTextAsTypographicLine", 1}}},
        {"EPixelFormat", {{"k8Bits", 8}, {"k24Bits", 24}, {"k32Bits", 32}}},
        {"BlendMode",
         {{"kDrawOpOver", 2}, {"kDrawOpXor", 11}, {"kDrawOpAdd", 12}, {"kDrawOpMultiply", 14}, {"kDrawOpDifference", 23}}},
    };
    for (const CEnum& entry : enums) {
        // The type has to exist before its values can be added, and the enums before any method
        // declaration or default argument that names them.
        engine->RegisterEnum(entry.name);
        for (const CEnumValue& value : entry.values)
            engine->RegisterEnumValue(entry.name, value.name, value.value);
    }
}

void RegisterGraphicsValueTypes(asIScriptEngine* engine)
{
    // Plain data: the engine copies these values byte by byte and needs no constructor or
    // destructor. The last flag tells it that the members are floating point, which decides how
    // native calls pass and return such a class; adding a member of another kind would make it
    // wrong.
    constexpr asDWORD kPlainDoubles = asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | asOBJ_APP_CLASS_ALLFLOATS;
    engine->RegisterObjectType("XYCoordinates", sizeof(CScriptXY), kPlainDoubles);
    engine->RegisterObjectProperty("XYCoordinates", "double x", asOFFSET(CScriptXY, x));
    engine->RegisterObjectProperty("XYCoordinates", "double y", asOFFSET(CScriptXY, y));
    engine->RegisterObjectType("Rectangle", sizeof(CScriptRectangle), kPlainDoubles);
    // Uses XYCoordinates as a member type, so that type is registered first. The offsets come from
    // the C++ classes and follow a change of their layout.
    engine->RegisterObjectProperty("Rectangle", "XYCoordinates origin", asOFFSET(CScriptRectangle, origin));
    engine->RegisterObjectProperty("Rectangle", "XYCoordinates size", asOFFSET(CScriptRectangle, size));
}

// A reference type counted by the object behind it (the context for its parts).
template <auto AddRef, auto Release>
void RegisterCountedType(CGraphicsRegistrar& registrar, const char* type)
{
    // The size is 0 because scripts hold such objects by reference. No factory is registered, so a
    // script cannot construct one and obtains it from the functions and methods that return it.
    registrar.GetEngine()->RegisterObjectType(type, 0, asOBJ_REF);
    registrar.Behaviour<AddRef>(type, asBEHAVE_ADDREF, "void f()");
    registrar.Behaviour<Release>(type, asBEHAVE_RELEASE, "void f()");
}

void RegisterPatternMethods(CGraphicsRegistrar& r, const char* type)
{
    // Called once per type name with the same C++ class behind both, so the common methods are
    // declared in one place and the gradient adds its own afterwards.
    RegisterCountedType<&AddRefGraphicsObject<CScriptPattern>, &ReleaseGraphicsObject<CScriptPattern>>(r, type);
    r.Method<&PatternSelectAsSource>(type, "void SelectAsSource()");
    r.Method<&PatternSelectAsMask>(type, "void SelectAsMask()");
    r.Method<&PatternSetExtend>(type, "void SetExtend(PatternExtend ext)");
    r.Method<&PatternSetFilter>(type, "void SetFilter(PatternFilter filter)");
}

void RegisterSurfaceParts(CGraphicsRegistrar& r)
{
    // The types below that use this pair are names for one context object, seen through different
    // sets of methods. Counting on the context means that a handle to the path or the font keeps
    // the surface's context alive.
    constexpr auto kAddRef = &AddRefGraphicsObject<CScriptContext>;
    constexpr auto kRelease = &ReleaseGraphicsObject<CScriptContext>;
    RegisterCountedType<kAddRef, kRelease>(r, "DrawSettings");
    r.Method<&SettingsSetLineWidth>("DrawSettings", "void set_lineWidth(double x)");
    r.Method<&SettingsSetBlendMode>("DrawSettings", "void set_blendMode(BlendMode x)");

    RegisterCountedType<kAddRef, kRelease>(r, "DrawPath");
    r.Method<&PathMoveTo>("DrawPath", "void MoveTo(double x,double y)");
    r.Method<&PathRelMoveTo>("DrawPath", "void RelMoveTo(double dx,double dy)");
    r.Method<&PathLineTo>("DrawPath", "void LineTo(double x,double y)");
    r.Method<&PathCurveTo>("DrawPath", "void CurveTo(double x1,double y1,double x2, double y2,double x3, double y3)");
    r.Method<&PathRelLineTo>("DrawPath", "void RelLineTo(double x,double y)");
    r.Method<&PathRelCurveTo>("DrawPath",
                              "void RelCurveTo(double x1,double y1,double x2, double y2,double x3, double y3)");
    r.Method<&PathArc>("DrawPath", "void Arc(double xc,double yc,double radius, double angle1,double angle2)");
    r.Method<&PathArcNegative>("DrawPath",
                               "void ArcNegative(double xc,double yc,double radius, double angle1,double angle2)");
    r.Method<&PathRectangle>("DrawPath", "void Rectangle(double x1,double y1,double w, double h)");
    r.Method<&PathText>("DrawPath", "void Text(const string&)");
    r.Method<&PathNewSubPath>("DrawPath", "void NewSubPath()");
    r.Method<&PathClose>("DrawPath", "void Close()");
    r.Method<&PathClear>("DrawPath", "void Clear()");

    RegisterCountedType<kAddRef, kRelease>(r, "DrawTransform");
    r.Method<&TransformTranslate>("DrawTransform", "void Translate(double x,double y)");
    r.Method<&TransformScale>("DrawTransform", "void Scale(double sx,double sy)");
    r.Method<&TransformRotate>("DrawTransform", "void Rotate(double x)");

    // Both pattern types come before DrawPatternFactory, whose declarations return handles to
    // them.
    RegisterPatternMethods(r, "DrawPattern");
    RegisterPatternMethods(r, "GradientDrawPattern");
    r.Method<&GradientAddColorStopRGB>("GradientDrawPattern",
                                       "void AddColorStopRGB(double offset,double r,double g,double b)");
    r.Method<&GradientAddColorStopRGBA>("GradientDrawPattern",
                                        "void AddColorStopRGBA(double offset,double r,double g,double b,double a)");

    RegisterCountedType<&AddRefSelector, &ReleaseSelector>(r, "DrawPatternSelect");
    r.Method<&SelectorSetRGB>("DrawPatternSelect", "void SetRGB(double r,double g,double b)");
    r.Method<&SelectorSetRGBA>("DrawPatternSelect", "void SetRGBA(double r,double g,double b,double a)");
    // Names Bitmap, which RegisterGraphicsBinding registers before it calls this function. The
    // default arguments carry the full namespace, so that their meaning does not depend on where
    // they are evaluated.
    r.Method<&SelectorSetBitmap>("DrawPatternSelect",
                                 "void SetBitmap(const Bitmap& bmp,double x=0, double y=0,PatternExtend "
                                 "ext=Zq::Graphics::kExtendNone,PatternFilter filter=Zq::Graphics::kFilterBilinear)");

    RegisterCountedType<kAddRef, kRelease>(r, "DrawPatternFactory");
    r.Method<&PatternsNewRGB>("DrawPatternFactory", "DrawPattern@ NewRGB(double r,double g,double b)");
    r.Method<&PatternsNewRGBA>("DrawPatternFactory", "DrawPattern@ NewRGBA(double r,double g,double b,double a)");
    r.Method<&PatternsNewLinearGradient>(
        "DrawPatternFactory", "GradientDrawPattern@ NewLinearGradient(double x0,double y0,double x1,double y1)");
    // The declared radius1 and radius2 arrive as radius0 and radius1 in the C++ function; the
    // positions count, not the names.
    r.Method<&PatternsNewRadialGradient>("DrawPatternFactory",
                                         "GradientDrawPattern@ NewRadialGradient(double cx0,double cy0,double "
                                         "radius1,double cx1,double cy1,double radius2)");

    RegisterCountedType<kAddRef, kRelease>(r, "DrawFont");
    r.Method<&FontSelectFontFace>("DrawFont",
                                  "void SelectFontFace(const string& family, FontSlant "
                                  "slant=Zq::Graphics::kFontSlantNormal, FontWeight "
                                  "weight=Zq::Graphics::kFontWeightNormal)");
    r.Method<&FontSetFontSize>("DrawFont", "void SetFontSize(double size)");
    r.Method<&FontGetTextSize>(
        "DrawFont", "XYCoordinates GetTextSize(const string& text,TextExtentMode mode=Zq::Graphics::kTextAsTypographicLine)");
    r.Method<&FontGetTextExtents>(
        "DrawFont", "Rectangle GetTextExtents(const string& text,TextExtentMode mode=Zq::Graphics::kTextAsTypographicLine)");
}

void RegisterContext(CGraphicsRegistrar& r)
{
    RegisterCountedType<&AddRefGraphicsObject<CScriptContext>, &ReleaseGraphicsObject<CScriptContext>>(r, "Context");
    // The context itself is returned under another type name, here and for the path, transform,
    // font and patterns. These are references and not handles, so no count changes hands.
    r.Method<&ContextSelf>("Context", "DrawSettings& get_settings()");
    r.Method<&ContextSelf>("Context", "DrawPath& get_path()");
    r.Method<&ContextSource>("Context", "DrawPatternSelect& get_source()");
    r.Method<&ContextMask>("Context", "DrawPatternSelect& get_mask()");
    r.Method<&ContextSelf>("Context", "DrawTransform& get_transform()");
    r.Method<&ContextSelf>("Context", "DrawFont& get_font()");
    r.Method<&ContextSelf>("Context", "DrawPatternFactory& get_patterns()");
    r.Method<&ContextPaint>("Context", "void Paint()");
    r.Method<&ContextPaintWithAlpha>("Context", "void PaintWithAlpha(double alpha)");
    r.Method<&ContextPaintWithMask>("Context", "void PaintWithMask()");
    r.Method<&ContextStrokePath>("Context", "void StrokePath()");
    r.Method<&ContextFillPath>("Context", "void FillPath()");
    r.Method<&ContextClipWithPath>("Context", "void ClipWithPath()");
    r.Method<&ContextSaveState>("Context", "void SaveState()");
    r.Method<&ContextRestoreState>("Context", "void RestoreState()");
    r.Method<&ContextWriteText>("Context", "void WriteText(const string&)");
}

// Every engine host of the process asks this module for the namespace.
const bool g_graphicsBindingInstalled =
    AngelScriptEngine::SetNamespaceRegistrar("Zq::Graphics", &RegisterGraphicsBinding);

} // namespace

} // namespace Corvel::AppEngine::ScriptGraphics

namespace Corvel::AppEngine {

void RegisterGraphicsBinding(AngelScript::asIScriptEngine* engine)
{
    using namespace ScriptGraphics;
    // Without an engine nothing is registered and no error is raised.
    if (!engine)
        return;
    (void)g_graphicsBindingInstalled;
    // Puts the names registered from here on into the namespace; the counterpart at the end
    // returns to the global one, without which later registrations on this engine would land in
    // Zq::Graphics.
    engine->SetDefaultNamespace("Zq::Graphics");
    RegisterGraphicsEnums(engine);
    RegisterGraphicsValueTypes(engine);

    // Decides once, for the functions registered through r, whether scripts reach them by
    // AngelScript's generic calling convention or by native calls.
    CGraphicsRegistrar r(engine, UsesGenericScriptCalls());
    // Bitmap comes before the surface parts because SetBitmap takes one.
    RegisterCountedType<&AddRefGraphicsObject<CScriptBitmap>, &ReleaseGraphicsObject<CScriptBitmap>>(r, "Bitmap");
    r.Method<&BitmapWidth>("Bitmap", "int get_width()const");
    r.Method<&BitmapHeight>("Bitmap", "int get_height()const");
    r.Function<&ScriptLoadImageFile>("Bitmap@ LoadImageFile(const string& filePath)");
    r.Function<&ScriptSaveImageFile>("bool SaveImageFile(const Bitmap& bmp,const string& filePath)");
    r.Function<&ScriptCreateBitmap>("Bitmap@  CreateBitmap(int width,int height,EPixelFormat format=Zq::Graphics::k32Bits)");
    RegisterSurfaceParts(r);
    RegisterContext(r);
    // Added to Bitmap this late because its declaration returns a Context, which RegisterContext
    // has just made known.
    r.Method<&BitmapBuildContext>("Bitmap", "Context@ BuildContext()");
    r.Function<&ScriptGetCurrentContext>("Context@ GetCurrentContext()");
    engine->SetDefaultNamespace("");
}

} // namespace Corvel::AppEngine
