/*
 * Implements the drawing interfaces on a cairo context: path building, sources and masks,
 * painting, transforms, text and fonts. The path object and the source selector hold references to
 * the same context as the surface, so what they set is what StrokePath, FillPath and Paint then
 * use. Cairo has no place for a current mask or for underline and strike-out, so the surface keeps
 * these itself; only the decorations follow SaveState and RestoreState. Patterns are reference
 * counted by cairo, and the wrappers and the mask each take a reference of their own. Fill, stroke
 * and clip keep the path until it is cleared.
 */
#include "graphics/CairoDrawSurface.h"

#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"
#include "graphics/Font.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Corvel::Graphics {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// Image surfaces get no font options from a display and X surfaces get the server's: every
// context says what it wants, so that text looks and measures the same on both.
void SetExplicitFontOptions(cairo_t* context)
{
    // cairo_get_font_options returns only what was set on the context, not what the surface
    // supplies. Values that are still at their default are filled in, and a choice made earlier on
    // the context stays.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_get_font_options(context, options);
    if (cairo_font_options_get_antialias(options) == CAIRO_ANTIALIAS_DEFAULT)
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    if (cairo_font_options_get_subpixel_order(options) == CAIRO_SUBPIXEL_ORDER_DEFAULT)
        cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_RGB);
    if (cairo_font_options_get_hint_style(options) == CAIRO_HINT_STYLE_DEFAULT)
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    // Advances that scale with the size: layouts measured at one zoom hold at another.
    if (cairo_font_options_get_hint_metrics(options) == CAIRO_HINT_METRICS_DEFAULT)
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(context, options);
    cairo_font_options_destroy(options);
}

// Both the default and the subpixel mode give subpixel smoothing. An unknown mode keeps what the
// context has now.
cairo_antialias_t CairoAntialiasOfFontMode(int mode, cairo_antialias_t current)
{
    switch (mode) {
    case kFontAntialiasDefault:
    case kFontAntialiasSubpixel:
        return CAIRO_ANTIALIAS_SUBPIXEL;
    case kFontAntialiasGray:
        return CAIRO_ANTIALIAS_GRAY;
    case kFontAntialiasNone:
        return CAIRO_ANTIALIAS_NONE;
    default:
        return current;
    }
}

} // namespace

// Path

CairoPath::CairoPath(cairo_t* context) : m_context(cairo_reference(context)) {}

CairoPath::~CairoPath()
{
    cairo_destroy(m_context);
}

void CairoPath::MoveTo(double x, double y)
{
    cairo_move_to(m_context, x, y);
}

void CairoPath::LineTo(double x, double y)
{
    cairo_line_to(m_context, x, y);
}

void CairoPath::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    cairo_curve_to(m_context, x1, y1, x2, y2, x3, y3);
}

void CairoPath::Arc(double xc, double yc, double radius, double angle1, double angle2)
{
    // Angles come in degrees and cairo wants radians: 90 becomes about 1.5708. With a current
    // point cairo first draws a line from it to the start of the arc; NewSubPath beforehand avoids
    // that line.
    cairo_arc(m_context, xc, yc, radius, angle1 * kRadiansPerDegree, angle2 * kRadiansPerDegree);
}

void CairoPath::ArcNegative(double xc, double yc, double radius, double angle1, double angle2)
{
    // Runs towards decreasing angles, the opposite way round to Arc.
    cairo_arc_negative(m_context, xc, yc, radius, angle1 * kRadiansPerDegree, angle2 * kRadiansPerDegree);
}

void CairoPath::Rectangle(double x, double y, double width, double height)
{
    cairo_rectangle(m_context, x, y, width, height);
}

void CairoPath::RelMoveTo(double dx, double dy)
{
    // The relative calls need a current point; without one cairo puts the context in error, and
    // later drawing has no effect.
    cairo_rel_move_to(m_context, dx, dy);
}

void CairoPath::RelLineTo(double dx, double dy)
{
    cairo_rel_line_to(m_context, dx, dy);
}

void CairoPath::RelCurveTo(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3)
{
    cairo_rel_curve_to(m_context, dx1, dy1, dx2, dy2, dx3, dy3);
}

void CairoPath::Text(const char* utf8)
{
    // Adds the glyph outlines to the path, to be filled, stroked or used as a clip. Null is
    // skipped.
    if (utf8 != nullptr)
        cairo_text_path(m_context, utf8);
}

void CairoPath::NewSubPath()
{
    cairo_new_sub_path(m_context);
}

void CairoPath::Close()
{
    cairo_close_path(m_context);
}

void CairoPath::Clear()
{
    cairo_new_path(m_context);
}

void CairoPath::GetExtents(double& x1, double& y1, double& x2, double& y2)
{
    // Bounds of the path in user space, without regard to line width or clip; an empty path gives
    // four zeros.
    cairo_path_extents(m_context, &x1, &y1, &x2, &y2);
}

bool CairoPath::GetCurrentPoint(double& x, double& y)
{
    // Both outputs are zero when there is no current point, so a caller that ignores the result
    // still reads defined values.
    x = 0.0;
    y = 0.0;
    if (!cairo_has_current_point(m_context))
        return false;
    cairo_get_current_point(m_context, &x, &y);
    return true;
}

// Patterns

CairoPattern::CairoPattern(CairoDrawSurface* owner, cairo_pattern_t* pattern)
    : m_owner(owner), m_pattern(cairo_pattern_reference(pattern))
{
}

CairoPattern::~CairoPattern()
{
    // Drops the wrapper's reference only. A context or surface that still uses the pattern holds
    // its own.
    cairo_pattern_destroy(m_pattern);
}

void CairoPattern::SelectAsSource()
{
    // The owner is a plain pointer that keeps nothing alive, so a pattern must be selected only
    // while its surface exists.
    if (cairo_t* context = m_owner->GetCairoContext())
        cairo_set_source(context, m_pattern);
}

void CairoPattern::SelectAsMask()
{
    // Cairo has no current mask; the surface stores it until PaintWithMask.
    m_owner->SetMaskPattern(m_pattern);
}

void CairoPattern::SetExtend(PatternExtend extend)
{
    // The value is cast straight to cairo's enumeration, so PatternExtend must keep the same
    // numbering. The same goes for the filter and for the other modes cast in this way.
    cairo_pattern_set_extend(m_pattern, static_cast<cairo_extend_t>(extend));
}

void CairoPattern::SetFilter(PatternFilter filter)
{
    cairo_pattern_set_filter(m_pattern, static_cast<cairo_filter_t>(filter));
}

void CairoGradientPattern::AddColorStopRGB(double offset, double r, double g, double b)
{
    // The offset runs from 0 at the start of the gradient to 1 at its end.
    cairo_pattern_add_color_stop_rgb(m_pattern, offset, r, g, b);
}

void CairoGradientPattern::AddColorStopRGBA(double offset, double r, double g, double b, double a)
{
    cairo_pattern_add_color_stop_rgba(m_pattern, offset, r, g, b, a);
}

// Selectors

CairoDrawSurface::CairoSourcePatternSelector::CairoSourcePatternSelector(cairo_t* context)
    : m_context(cairo_reference(context))
{
}

CairoDrawSurface::CairoSourcePatternSelector::~CairoSourcePatternSelector()
{
    cairo_destroy(m_context);
}

void CairoDrawSurface::CairoSourcePatternSelector::SetRGB(double r, double g, double b)
{
    cairo_set_source_rgb(m_context, r, g, b);
}

void CairoDrawSurface::CairoSourcePatternSelector::SetRGBA(double r, double g, double b, double a)
{
    cairo_set_source_rgba(m_context, r, g, b, a);
}

void CairoDrawSurface::CairoSourcePatternSelector::SetBitmap(const IBitmap& bitmap, double x, double y,
                                                             PatternExtend extend, PatternFilter filter)
{
    // The surface comes with a reference that has to be dropped here; null leaves the previous
    // source in place.
    cairo_surface_t* surface = CreateSourceSurfaceForBitmap(bitmap);
    if (surface == nullptr)
        return;
    // The point x, y of the bitmap lands on the user origin: with x = 10 and y = 5 its first pixel
    // lies at (-10, -5).
    cairo_set_source_surface(m_context, surface, -x, -y);
    // The source pattern holds its own reference to the surface by now.
    cairo_surface_destroy(surface);
    // cairo_set_source_surface has just made a new pattern with default filter and extend, so both
    // can only be set after it. The pattern is borrowed from the context and must not be
    // destroyed.
    if (cairo_pattern_t* source = cairo_get_source(m_context)) {
        cairo_pattern_set_filter(source, static_cast<cairo_filter_t>(filter));
        cairo_pattern_set_extend(source, static_cast<cairo_extend_t>(extend));
    }
}

void CairoDrawSurface::CairoMaskPatternSelector::SetRGB(double r, double g, double b)
{
    // SetMaskPattern takes a reference of its own, so the one from creation is dropped right
    // after.
    cairo_pattern_t* pattern = cairo_pattern_create_rgb(r, g, b);
    m_surface->SetMaskPattern(pattern);
    cairo_pattern_destroy(pattern);
}

void CairoDrawSurface::CairoMaskPatternSelector::SetRGBA(double r, double g, double b, double a)
{
    cairo_pattern_t* pattern = cairo_pattern_create_rgba(r, g, b, a);
    m_surface->SetMaskPattern(pattern);
    cairo_pattern_destroy(pattern);
}

void CairoDrawSurface::CairoMaskPatternSelector::SetBitmap(const IBitmap& bitmap, double x, double y,
                                                           PatternExtend extend, PatternFilter filter)
{
    cairo_surface_t* surface = CreateSourceSurfaceForBitmap(bitmap);
    if (surface == nullptr)
        return;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    if (pattern != nullptr) {
        cairo_matrix_t matrix;
        // A pattern matrix maps user space to pattern space, so its signs are opposite to those in
        // the source selector for the same placement: user (0, 0) reads bitmap point (x, y).
        cairo_matrix_init_translate(&matrix, x, y);
        cairo_pattern_set_matrix(pattern, &matrix);
        cairo_pattern_set_filter(pattern, static_cast<cairo_filter_t>(filter));
        cairo_pattern_set_extend(pattern, static_cast<cairo_extend_t>(extend));
        m_surface->SetMaskPattern(pattern);
        cairo_pattern_destroy(pattern);
    }
    // Runs whether or not a pattern was made; a pattern in use holds its own reference.
    cairo_surface_destroy(surface);
}

// Surface

CairoDrawSurface::CairoDrawSurface(cairo_t* context)
    : m_context(cairo_reference(context)), m_path(context), m_maskSelector(this), m_source(context)
{
    InitializeCairo();
    // A context in error would ignore the options anyway.
    if (cairo_status(m_context) == CAIRO_STATUS_SUCCESS)
        SetExplicitFontOptions(m_context);
}

CairoDrawSurface::~CairoDrawSurface()
{
    ReleaseContext();
    cairo_pattern_destroy(m_mask);
    // The view is created on demand by GetInterface and belongs to this surface.
    delete m_bitmapView;
}

void CairoDrawSurface::ReleaseContext()
{
    // A second call does nothing, so the destructor can call this after an explicit release.
    if (m_released)
        return;
    cairo_destroy(m_context);
    // cairo's context in error for a null target: drawing on it is ignored, never a crash.
    m_context = cairo_create(nullptr);
    m_released = true;
}

const void* CairoDrawSurface::GetInterface(const char* interfaceId) const
{
    return const_cast<CairoDrawSurface*>(this)->GetInterface(interfaceId);
}

// Gives access to the cairo objects behind the interface by name. The context and the mask are
// returned without an added reference, and the caller must not destroy them. Unknown names, and
// any name after ReleaseContext, give null.
void* CairoDrawSurface::GetInterface(const char* interfaceId)
{
    if (interfaceId == nullptr || m_released)
        return nullptr;
    if (std::strcmp(interfaceId, kCairoContextInterfaceId) == 0)
        return m_context;
    if (std::strcmp(interfaceId, kDeviceContextInterfaceId) == 0)
        return GetDCOfCairoContext(m_context);
    if (std::strcmp(interfaceId, kCairoMaskPatternInterfaceId) == 0)
        return m_mask;
    if (std::strcmp(interfaceId, kBitmapInterfaceId) == 0) {
        // Made at the first request and reused afterwards. The destructor deletes it, so callers
        // must not keep it beyond the surface.
        if (m_bitmapView == nullptr)
            m_bitmapView = GetBitmapOfCairoContext(m_context);
        return m_bitmapView;
    }
    return nullptr;
}

void CairoDrawSurface::SetMaskPattern(cairo_pattern_t* pattern)
{
    cairo_pattern_destroy(m_mask);
    // The caller keeps its reference and may drop it straight away. Null removes the mask, and
    // PaintWithMask then paints plainly.
    m_mask = pattern ? cairo_pattern_reference(pattern) : nullptr;
}

// Takes over the reference the caller got from creating the pattern: the wrapper adds its own,
// then this one is dropped, so a new wrapper is the only holder. A pattern in error is destroyed
// as well and gives null.
template <class Pattern>
Pattern* CairoDrawSurface::WrapPattern(cairo_pattern_t* pattern)
{
    if (pattern == nullptr)
        return nullptr;
    Pattern* result = nullptr;
    if (cairo_pattern_status(pattern) == CAIRO_STATUS_SUCCESS)
        result = new Pattern(this, pattern);
    cairo_pattern_destroy(pattern);
    return result;
}

void CairoDrawSurface::Paint()
{
    cairo_paint(m_context);
}

void CairoDrawSurface::PaintWithAlpha(double alpha)
{
    cairo_paint_with_alpha(m_context, alpha);
}

void CairoDrawSurface::PaintWithMask()
{
    // The mask is placed by the transform in force now, not by the one at the time it was set.
    if (m_mask != nullptr)
        cairo_mask(m_context, m_mask);
    else
        cairo_paint(m_context);
}

void CairoDrawSurface::StrokePath()
{
    // The preserving variants keep the path, so that one path can be filled and then stroked.
    // Callers have to clear it before they begin an unrelated shape.
    cairo_stroke_preserve(m_context);
}

void CairoDrawSurface::FillPath()
{
    cairo_fill_preserve(m_context);
}

void CairoDrawSurface::ClipWithPath()
{
    // Cairo intersects the new clip with the current one, so it can only shrink; RestoreState
    // brings back the wider one.
    cairo_clip_preserve(m_context);
}

void CairoDrawSurface::WriteText(const char* utf8)
{
    if (utf8 == nullptr)
        return;
    // Plain text needs no measuring and takes the short way.
    if (!m_decoration.underline && !m_decoration.strikeOut) {
        cairo_show_text(m_context, utf8);
        return;
    }
    double startX = 0.0;
    double startY = 0.0;
    // Cairo starts text at the origin when there is no current point, which matches the zeros
    // above.
    if (cairo_has_current_point(m_context))
        cairo_get_current_point(m_context, &startX, &startY);
    cairo_show_text(m_context, utf8);
    double endX = startX;
    double endY = startY;
    // Showing text moves the current point by the advance, so the distance between the two points
    // is the length of the lines.
    if (cairo_has_current_point(m_context))
        cairo_get_current_point(m_context, &endX, &endY);
    DrawTextDecorations(startX, startY, endX, endY);
}

void CairoDrawSurface::DrawTextDecorations(double startX, double startY, double endX, double endY)
{
    const double length = std::hypot(endX - startX, endY - startY);
    Platform::CFontDecorationMetrics metrics;
    // Text without an advance has no direction to draw along, and the division by length below
    // would fail. Missing metrics leave the text undecorated.
    if (length <= 0.0 || !Platform::GetFontDecorationMetrics(cairo_get_scaled_font(m_context), metrics))
        return;
    // Along the advance, with the normal pointing below the baseline.
    const double dx = (endX - startX) / length;
    // For text running right, dx = 1 and dy = 0, so the normal is (0, 1), which is down in cairo's
    // user space. Text at another angle gets lines that follow it.
    const double dy = (endY - startY) / length;
    const double nx = -dy;
    const double ny = dx;
    double deviceX = nx;
    double deviceY = ny;
    // Measures how many device units one user unit across the line covers, which the minimum
    // thickness below needs.
    cairo_user_to_device_distance(m_context, &deviceX, &deviceY);
    const double devicePerUnit = std::hypot(deviceX, deviceY);
    // The path drawn so far (ending where the text ended) survives the lines' fill.
    cairo_path_t* path = cairo_copy_path(m_context);
    cairo_new_path(m_context);
    const auto addLine = [&](double offset, double thickness) {
        // Hairlines of small sizes still show: at least one device pixel.
        if (devicePerUnit > 0.0)
            thickness = std::max(thickness, 1.0 / devicePerUnit);
        // The offset is the middle of the line: an offset of 3 with a thickness of 2 covers 2 to 4
        // below the baseline.
        const double top = offset - thickness / 2.0;
        const double bottom = offset + thickness / 2.0;
        cairo_move_to(m_context, startX + nx * top, startY + ny * top);
        cairo_line_to(m_context, endX + nx * top, endY + ny * top);
        cairo_line_to(m_context, endX + nx * bottom, endY + ny * bottom);
        cairo_line_to(m_context, startX + nx * bottom, startY + ny * bottom);
        cairo_close_path(m_context);
    };
    if (m_decoration.underline)
        addLine(metrics.underlineOffset, metrics.underlineThickness);
    if (m_decoration.strikeOut)
        addLine(metrics.strikeOutOffset, metrics.strikeOutThickness);
    // Uses the current source, so the lines take the colour of the text. It also empties the path,
    // which makes room for the saved one.
    cairo_fill(m_context);
    // A failed copy has no points to give back. The copy itself is destroyed in either case.
    if (path->status == CAIRO_STATUS_SUCCESS)
        cairo_append_path(m_context, path);
    cairo_path_destroy(path);
}

void CairoDrawSurface::SaveState()
{
    cairo_save(m_context);
    // Cairo's state does not contain the decorations, so they are stacked beside it and must be
    // pushed and popped in step with it.
    m_savedDecorations.push_back(m_decoration);
}

void CairoDrawSurface::RestoreState()
{
    cairo_restore(m_context);
    // Guards against a restore without a save, where back() on the empty stack would be undefined.
    if (!m_savedDecorations.empty()) {
        m_decoration = m_savedDecorations.back();
        m_savedDecorations.pop_back();
    }
}

void CairoDrawSurface::PushGroup()
{
    // Drawing goes to a temporary surface until PopGroup, which returns the result as a pattern.
    // The two calls must be paired.
    cairo_push_group(m_context);
}

IDrawPattern* CairoDrawSurface::PopGroup()
{
    return WrapPattern<CairoPattern>(cairo_pop_group(m_context));
}

void CairoDrawSurface::ShowPage()
{
    cairo_show_page(m_context);
}

void CairoDrawSurface::Flush()
{
    // Needed before other code reads or draws on the target's memory directly; MarkDirty is the
    // counterpart afterwards.
    if (cairo_surface_t* target = cairo_get_target(m_context))
        cairo_surface_flush(target);
}

void CairoDrawSurface::MarkDirty()
{
    if (cairo_surface_t* target = cairo_get_target(m_context))
        cairo_surface_mark_dirty(target);
}

C2DDoublePoint CairoDrawSurface::GetDeviceScale()
{
    cairo_surface_t* target = cairo_get_target(m_context);
    // Cairo gives a surface in error for a context in error, so the status is tested as well as
    // the pointer.
    if (target == nullptr || cairo_surface_status(target) != CAIRO_STATUS_SUCCESS)
        return {0.0, 0.0};
    return UserToDeviceDistance({1.0, 1.0});
}

void CairoDrawSurface::SetAntialias(AntialiasMode mode)
{
    cairo_set_antialias(m_context, static_cast<cairo_antialias_t>(mode));
}

void CairoDrawSurface::SetBlendMode(BlendMode mode)
{
    cairo_set_operator(m_context, static_cast<cairo_operator_t>(mode));
}

void CairoDrawSurface::SetFillRule(FillRule rule)
{
    cairo_set_fill_rule(m_context, static_cast<cairo_fill_rule_t>(rule));
}

void CairoDrawSurface::SetTolerance(double tolerance)
{
    cairo_set_tolerance(m_context, tolerance);
}

void CairoDrawSurface::SetLineWidth(double width)
{
    // Cairo applies the width in the user space in force at StrokePath, so a Scale in between
    // changes the visible line.
    cairo_set_line_width(m_context, width);
}

void CairoDrawSurface::SetLineCap(LineCap cap)
{
    cairo_set_line_cap(m_context, static_cast<cairo_line_cap_t>(cap));
}

void CairoDrawSurface::SetLineJoin(LineJoin join)
{
    cairo_set_line_join(m_context, static_cast<cairo_line_join_t>(join));
}

void CairoDrawSurface::SetDash(const double* dashes, int count, double offset)
{
    // A null array or a count of zero or less becomes a count of 0, which turns dashing off.
    cairo_set_dash(m_context, dashes, dashes != nullptr && count > 0 ? count : 0, offset);
}

void CairoDrawSurface::Translate(double x, double y)
{
    cairo_translate(m_context, x, y);
}

void CairoDrawSurface::Scale(double sx, double sy)
{
    cairo_scale(m_context, sx, sy);
}

C2DDoublePoint CairoDrawSurface::UserToDevice(const C2DDoublePoint& point)
{
    double x = point.x, y = point.y;
    // Covers only the context's own matrix. The surface's device scale and offset come on top, in
    // that order: with Scale(2, 2), a device scale of 1.5 and an offset of 10, x = 5 gives 10,
    // then 15 + 10 = 25.
    cairo_user_to_device(m_context, &x, &y);
    double sx = 1.0, sy = 1.0, ox = 0.0, oy = 0.0;
    cairo_surface_t* target = cairo_get_target(m_context);
    cairo_surface_get_device_scale(target, &sx, &sy);
    cairo_surface_get_device_offset(target, &ox, &oy);
    return {x * sx + ox, y * sy + oy};
}

C2DDoublePoint CairoDrawSurface::UserToDeviceDistance(const C2DDoublePoint& distance)
{
    double x = distance.x, y = distance.y;
    // A distance has no position, so the translation and the device offset are left out here.
    cairo_user_to_device_distance(m_context, &x, &y);
    double sx = 1.0, sy = 1.0;
    cairo_surface_get_device_scale(cairo_get_target(m_context), &sx, &sy);
    return {x * sx, y * sy};
}

void CairoDrawSurface::Rotate(double degrees)
{
    // A non-finite angle (from a skin's formula, say) would leave the context in error and every
    // later drawing ignored.
    if (!std::isfinite(degrees))
        return;
    // Brings the angle into one turn, so the exact cases below also catch other spellings of it:
    // -90 becomes 270 and 450 becomes 90.
    double a = std::fmod(degrees, 360.0);
    if (!(a >= 0.0))
        a += 360.0;
    cairo_matrix_t matrix;
    // Quarter turns stay exact.
    if (a == 0.0)
        return;
    // The sine and cosine of a rounded radian value come out slightly off 0 and 1, which would
    // tilt edges that should stay on the pixel grid.
    if (a == 90.0)
        cairo_matrix_init(&matrix, 0.0, 1.0, -1.0, 0.0, 0.0, 0.0);
    else if (a == 180.0)
        cairo_matrix_init(&matrix, -1.0, 0.0, 0.0, -1.0, 0.0, 0.0);
    else if (a == 270.0)
        cairo_matrix_init(&matrix, 0.0, -1.0, 1.0, 0.0, 0.0, 0.0);
    else
        cairo_matrix_init_rotate(&matrix, a * kRadiansPerDegree);
    cairo_transform(m_context, &matrix);
}

C2DDoubleRectangle CairoDrawSurface::GetClipExtents()
{
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    cairo_clip_extents(m_context, &x1, &y1, &x2, &y2);
    // Cairo reports two corners, while the rectangle holds a corner and a size.
    return {x1, y1, x2 - x1, y2 - y1};
}

bool CairoDrawSurface::IsInClip(double x, double y)
{
    return cairo_in_clip(m_context, x, y) != 0;
}

C2DDoubleRectangle CairoDrawSurface::GetTextExtents(const char* utf8, TextExtentMode mode)
{
    cairo_text_extents_t extents{};
    cairo_text_extents(m_context, utf8 ? utf8 : "", &extents);
    // Ink that starts left of the origin widens the box. With a bearing of -2 and an advance of
    // 50, x is -2 and the width 52, so the right edge stays at the advance. A positive bearing
    // leaves x at 0.
    C2DDoubleRectangle result{std::fmin(extents.x_bearing, 0.0), extents.y_bearing,
                              extents.x_advance + std::fmax(-extents.x_bearing, 0.0), extents.height};
    if (mode == kTextAsTypographicLine) {
        cairo_font_extents_t font{};
        cairo_scaled_font_extents(cairo_get_scaled_font(m_context), &font);
        // The height comes from the font and not from the glyphs, so lines with different letters
        // get equal boxes: an ascent of 12 and a descent of 4 give y = -12 and a height of 16.
        result.y = -font.ascent;
        result.height = font.ascent + font.descent;
    }
    return result;
}

C2DDoublePoint CairoDrawSurface::GetTextSize(const char* utf8, TextExtentMode mode)
{
    const C2DDoubleRectangle extents = GetFont().GetTextExtents(utf8, mode);
    return {extents.width, extents.height};
}

void CairoDrawSurface::SelectFontFace(const char* family, FontSlant slant, FontWeight weight)
{
    cairo_select_font_face(m_context, family ? family : "", static_cast<cairo_font_slant_t>(slant),
                           static_cast<cairo_font_weight_t>(weight));
    // Choosing a face by name carries no decoration, so that of the previous font ends here.
    m_decoration = {};
}

void CairoDrawSurface::SetFontSize(double size)
{
    cairo_set_font_size(m_context, size);
}

void CairoDrawSurface::SetNativeFont(Platform::CNativeFont* font)
{
    if (font == nullptr) {
        // Null brings back cairo's default face. The font size stays as it was.
        cairo_set_font_face(m_context, nullptr);
        m_decoration = {};
        return;
    }
    CFontDescription description;
    ReadFontDescription(font, description);
    ApplyNativeFont(font, description);
}

double CairoDrawSurface::GetDeviceFontSize()
{
    cairo_matrix_t font;
    cairo_get_font_matrix(m_context, &font);
    double length = 0.0;
    // The two columns of the font matrix are the sides of the em square. The longer one after the
    // transform counts, so size 12 under Scale(2, 3) gives 36 on a device scale of 1.
    for (C2DDoublePoint side : {C2DDoublePoint{font.xx, font.yx}, C2DDoublePoint{font.xy, font.yy}}) {
        side = UserToDeviceDistance(side);
        length = std::max(length, std::hypot(side.x, side.y));
    }
    return length;
}

void CairoDrawSurface::SetFont(const IFont* font)
{
    if (font == nullptr) {
        GetFont().SetNativeFont(nullptr);
        return;
    }
    ApplyNativeFont(font->GetHandle(), font->GetDescription());
}

void CairoDrawSurface::ApplyNativeFont(Platform::CNativeFont* font, const IFontDescription& description)
{
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_get_font_options(m_context, options);
    // Only the antialias mode is replaced; the other options are read from the context and written
    // back unchanged.
    cairo_font_options_set_antialias(
        options, CairoAntialiasOfFontMode(description.GetAntialiasMode(), cairo_font_options_get_antialias(options)));
    cairo_set_font_options(m_context, options);
    cairo_font_options_destroy(options);
    if (font != nullptr) {
        cairo_font_face_t* face = Platform::GetNativeFontFace(font);
        // A font that yields no face leaves the previous face, size and decoration in force.
        if (face == nullptr)
            return;
        cairo_set_font_face(m_context, face);
        auto* dc = static_cast<Platform::CDeviceContext*>(GetInterface(kDeviceContextInterfaceId));
        GetFont().SetFontSize(GetFontPixelSize(font, dc));
    } else {
        // Without a native font the description's name, slant and weight pick the face. Weights
        // above 400 count as bold, so 400 is normal and 500 already bold.
        GetFont().SelectFontFace(description.GetFaceName(), description.IsItalic() ? kFontSlantItalic : kFontSlantNormal,
                                 description.GetWeight() > 400 ? kFontWeightBold : kFontWeightNormal);
    }
    // Has to come last, because SelectFontFace clears the decorations.
    m_decoration = {description.IsUnderline(), description.IsStrikeOut()};
}

IDrawPattern* CairoDrawSurface::NewRGB(double r, double g, double b)
{
    return WrapPattern<CairoPattern>(cairo_pattern_create_rgb(r, g, b));
}

IDrawPattern* CairoDrawSurface::NewRGBA(double r, double g, double b, double a)
{
    return WrapPattern<CairoPattern>(cairo_pattern_create_rgba(r, g, b, a));
}

IDrawPattern* CairoDrawSurface::NewBitmapPattern(const IBitmap& bitmap, double x, double y)
{
    cairo_surface_t* surface = CreateSourceSurfaceForBitmap(bitmap);
    if (surface == nullptr)
        return nullptr;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_surface_destroy(surface);
    if (pattern != nullptr) {
        cairo_matrix_t matrix;
        // Places the bitmap's first pixel at user point (x, y); the selectors' SetBitmap places it
        // at (-x, -y) for the same arguments.
        cairo_matrix_init_translate(&matrix, -x, -y);
        cairo_pattern_set_matrix(pattern, &matrix);
    }
    return WrapPattern<CairoPattern>(pattern);
}

IGradientDrawPattern* CairoDrawSurface::NewLinearGradient(double x0, double y0, double x1, double y1)
{
    return WrapPattern<CairoGradientPattern>(cairo_pattern_create_linear(x0, y0, x1, y1));
}

// Consumes the caller's reference to surface in every case. The context holds the target itself,
// and the draw surface holds the context, so both local references can go at the end. A surface in
// error gives a context in error, and the result is then null.
IDrawSurface* CreateDrawSurfaceOnCairoSurface(cairo_surface_t* surface)
{
    if (surface == nullptr)
        return nullptr;
    cairo_t* context = cairo_create(surface);
    IDrawSurface* result = nullptr;
    if (cairo_status(context) == CAIRO_STATUS_SUCCESS)
        result = new CairoDrawSurface(context);
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    return result;
}

IGradientDrawPattern* CairoDrawSurface::NewRadialGradient(double cx0, double cy0, double radius0, double cx1,
                                                          double cy1, double radius1)
{
    // The gradient runs from the first circle to the second; it has no colours until stops are
    // added.
    return WrapPattern<CairoGradientPattern>(cairo_pattern_create_radial(cx0, cy0, radius0, cx1, cy1, radius1));
}

} // namespace Corvel::Graphics
