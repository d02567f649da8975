/*
 * Hands scripts counted bitmaps, contexts and patterns, and decides before a drawing call whether
 * its cost is acceptable. The factories reserve a slot or pixels in process-wide counters, and the
 * destructors give them back. A context answers for its surface through Use, and keeps a record of
 * the path, the clips in force and the pattern scales in a CSurfaceWork, its own for a bitmap and
 * shared per thread for a canvas. The bounds checks read that record, so each change to the path,
 * clip, selected bitmap or saved state has to be reported here as well as made on the surface.
 * Refusals become script exceptions plus a null or false answer.
 */
#include "appengine/script/ScriptGraphicsObjects.h"

#include "graphics/ImageLoading.h"
#include "graphics/PathSweep.h"
#include "graphics/ScriptCanvasGraphics.h"
#include "platform/threads/ModuleThreadSlot.h"

#include <angelscript.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <utility>

namespace Corvel::AppEngine::ScriptGraphics {

namespace {

// Contexts and patterns share this counter. Relaxed order is enough, since the number guards no
// other data.
std::atomic<int> g_liveGraphicsObjects{0};
std::atomic<std::int64_t> g_liveBitmapPixels{0};

// The work of the canvas path and clips of the render call (its surface generation) on this thread,
// kept by the module: the thread is mostly the host's.
struct CCanvasWork {
    std::uint64_t generation = 0;
    CSurfaceWork work;
};
constinit Platform::TModuleThreadObject<CCanvasWork> s_canvasWork;

// Takes one of the object slots; false (with a script exception) when none is left.
bool ReserveGraphicsObject()
{
    // fetch_add answers the count before this call: with 65535 alive the caller gets the last
    // slot, with 65536 it takes its own addition back. Adding first keeps two threads from both
    // claiming the last slot.
    if (g_liveGraphicsObjects.fetch_add(1, std::memory_order_relaxed) >= kMaxScriptGraphicsObjects) {
        g_liveGraphicsObjects.fetch_sub(1, std::memory_order_relaxed);
        RaiseScriptException("Zq::Graphics: too many contexts and patterns alive (at most 65536)");
        return false;
    }
    return true;
}

// Pairs with one successful ReserveGraphicsObject; the destructors of contexts and patterns call
// it.
void ReturnGraphicsObject()
{
    g_liveGraphicsObjects.fetch_sub(1, std::memory_order_relaxed);
}

bool ReserveBitmapPixels(std::int64_t pixels)
{
    // The old value plus pixels is the new total, and reaching the limit exactly is allowed: four
    // bitmaps of 4096 x 4096 (16777216 pixels each) fill the 67108864, and one more pixel is
    // refused.
    if (g_liveBitmapPixels.fetch_add(pixels, std::memory_order_relaxed) + pixels > kMaxScriptBitmapPixels) {
        g_liveBitmapPixels.fetch_sub(pixels, std::memory_order_relaxed);
        RaiseScriptException("Zq::Graphics: the scripts' bitmaps would hold more than 64 M pixels");
        return false;
    }
    return true;
}

} // namespace

void RaiseScriptException(const char* message)
{
    // SetException marks the script as failed but does not unwind C++, so callers still have to
    // return a null or false of their own afterwards.
    if (AngelScript::asIScriptContext* context = AngelScript::asGetActiveContext())
        context->SetException(message);
}

int GetLiveScriptGraphicsObjects() { return g_liveGraphicsObjects.load(std::memory_order_relaxed); }

std::int64_t GetLiveScriptBitmapPixels() { return g_liveBitmapPixels.load(std::memory_order_relaxed); }

// ---- Bitmap ----

CScriptBitmap* CScriptBitmap::Create(int width, int height, int bitsPerPixel)
{
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) {
        RaiseScriptException(("Zq::Graphics: CreateBitmap: no pixel format of " + std::to_string(bitsPerPixel) +
                              " bits (8, 24 or 32)").c_str());
        return nullptr;
    }
    if (width < 1 || height < 1 || width > Graphics::kMaxBitmapDimension || height > Graphics::kMaxBitmapDimension) {
        RaiseScriptException(("Zq::Graphics: CreateBitmap: a size of " + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels is refused (1 to 16384 per side)")
                                 .c_str());
        return nullptr;
    }
    // The side check above does not imply that the budget suffices: 16384 x 4096 uses all of it,
    // and 16384 x 16384 is refused by the reservation. The product is made in 64 bits.
    const std::int64_t pixels = std::int64_t{width} * height;
    // Reserved before the allocation, so a refused size costs no memory.
    if (!ReserveBitmapPixels(pixels))
        return nullptr;
    auto bitmap = std::make_unique<Graphics::CDIBBitmap>(Core::C2DSize(width, height), bitsPerPixel);
    if (!bitmap->GetHandle()) {
        // No CScriptBitmap exists yet whose destructor would return the pixels, so they are given
        // back by hand.
        g_liveBitmapPixels.fetch_sub(pixels, std::memory_order_relaxed);
        RaiseScriptException("Zq::Graphics: CreateBitmap: no memory for the bitmap");
        return nullptr;
    }
    return new CScriptBitmap(std::move(bitmap), pixels);
}

CScriptBitmap* CScriptBitmap::Load(const char* path)
{
    bool hasAlpha = false;
    std::string refusal;
    Graphics::NativeBitmap handle = Graphics::LoadImageFile(path, &hasAlpha, &refusal);
    if (!handle) {
        // An empty refusal means a plain failure to load: the script gets null and can test for
        // it, without an exception.
        if (!refusal.empty())
            RaiseScriptException(("Zq::Graphics: LoadImageFile: " + refusal).c_str());
        return nullptr;
    }
    auto bitmap = std::make_unique<Graphics::CBitmap>(handle);
    const Core::C2DSize size = bitmap->GetSize();
    const std::int64_t pixels = std::int64_t{size.width} * size.height;
    // The size is known once the picture is loaded, so here the budget is asked after the fact and
    // a refusal drops the loaded bitmap.
    if (!ReserveBitmapPixels(pixels))
        return nullptr;
    return new CScriptBitmap(std::move(bitmap), pixels);
}

CScriptBitmap::CScriptBitmap(std::unique_ptr<Graphics::IBitmap> bitmap, std::int64_t pixels)
    : m_bitmap(std::move(bitmap)), m_life(new CBitmapLife()), m_pixels(pixels)
{
}

CScriptBitmap::~CScriptBitmap()
{
    m_bitmap.reset();
    // Contexts may hold the life object longer than the bitmap. The flag has to be cleared before
    // this reference goes, as the release may delete the object.
    m_life->alive = false;
    m_life->Release();
    g_liveBitmapPixels.fetch_sub(m_pixels, std::memory_order_relaxed);
}

// ---- Context ----

CScriptContext* CScriptContext::ForCurrentSurface()
{
    if (!ReserveGraphicsObject())
        return nullptr;
    // The surface may be null outside a render call. The context is made all the same, and Use
    // raises the exception when the script tries to draw.
    return new CScriptContext(Graphics::GetCurrentScriptSurface(), false, nullptr);
}

CScriptContext* CScriptContext::ForBitmap(Graphics::IDrawSurface* surface, const CScriptBitmap& bitmap)
{
    if (!surface)
        return nullptr;
    if (!ReserveGraphicsObject()) {
        // Ownership of surface passed in with the call, so a refusal has to delete it.
        delete surface;
        return nullptr;
    }
    return new CScriptContext(surface, true, &bitmap.GetLife());
}

// An owned surface gets generation 0, which is not compared with anything: Use and Work branch on
// m_owned first.
CScriptContext::CScriptContext(Graphics::IDrawSurface* surface, bool owned, CBitmapLife* bitmapLife)
    : m_surface(surface), m_owned(owned), m_bitmapLife(bitmapLife),
      m_generation(owned ? 0 : Graphics::GetCurrentScriptSurfaceGeneration())
{
    if (m_bitmapLife)
        m_bitmapLife->AddRef();
}

CScriptContext::~CScriptContext()
{
    if (m_owned)
        delete m_surface;
    if (m_bitmapLife)
        m_bitmapLife->Release();
    ReturnGraphicsObject();
}

// For a canvas both the pointer and the generation must match, because a later surface may be
// allocated at the address of an earlier one.
Graphics::IDrawSurface* CScriptContext::Use()
{
    if (m_owned) {
        if (m_bitmapLife && m_bitmapLife->alive)
            return m_surface;
        RaiseScriptException("Zq::Graphics: the Bitmap this Context draws into was released");
        return nullptr;
    }
    // A canvas surface is the script's only during the render call that made the context.
    if (m_surface && Graphics::GetCurrentScriptSurface() == m_surface &&
        Graphics::GetCurrentScriptSurfaceGeneration() == m_generation)
        return m_surface;
    RaiseScriptException("Zq::Graphics: this Context has no surface: GetCurrentContext draws only during the "
                         "render call of the canvas that made it");
    return nullptr;
}

// Does not test whether the surface is still there, so Use has to succeed first: a canvas context
// of an older generation would restart the record shared by the current ones.
CSurfaceWork& CScriptContext::Work()
{
    if (m_owned)
        return m_work;
    CCanvasWork* canvas = s_canvasWork.Get();
    if (!canvas) {
        RaiseScriptException("Zq::Graphics: no memory for the canvas's path");
        // The context's own record stands in, so that callers still get a valid reference while
        // the exception is pending.
        return m_work;
    }
    // A render call starts with a cleared path and no clip on a surface of a new generation.
    if (canvas->generation != m_generation) {
        canvas->generation = m_generation;
        canvas->work = CSurfaceWork();
    }
    return canvas->work;
}

namespace {

// One rectangle of the target's axes: four edges across and down (cairo keeps it as a box).
bool IsOneBox(const std::vector<Graphics::CSweepEdge>& edges)
{
    int sides = 0;
    for (const Graphics::CSweepEdge& edge : edges) {
        // Edges without length, such as the closing line of a path already back at its start, do
        // not count as sides.
        if (edge.x0 == edge.x1 && edge.y0 == edge.y1)
            continue;
        if (edge.x0 != edge.x1 && edge.y0 != edge.y1)
            return false;
        ++sides;
    }
    // A rectangle has 4 sides and passes, an L shape has 6 and does not; an empty path has 0 and
    // counts as a box.
    return sides <= 4;
}

bool IsPathWorkWithinBounds(const CPathWork& path, const CPathWork& clip)
{
    // Clips use up the path's allowance: with 2000 clip segments in force a path may have 98000.
    if (path.segments + clip.segments > kMaxScriptPathSegments) {
        RaiseScriptException("Zq::Graphics: a path of more than 100000 segments; ctx.path.Clear() starts a new one");
        return false;
    }
    if (path.pixels + clip.pixels > kMaxScriptPathPixels) {
        RaiseScriptException("Zq::Graphics: a path longer than 4000000 pixels; ctx.path.Clear() starts a new one");
        return false;
    }
    return true;
}

} // namespace

bool CScriptContext::AddPathWork(const CPathWork& work, bool alreadyAdded)
{
    CSurfaceWork& surface = Work();
    // With 99990 segments recorded, adding 20 makes 100010 and is refused. The record then stays
    // at 99990, unless the segments are already in cairo's path: then 100010 is stored, and
    // IsWorkWithinBounds refuses later drawings until the path is cleared.
    const CPathWork path{surface.path.segments + work.segments, surface.path.pixels + work.pixels};
    const bool within = IsPathWorkWithinBounds(path, surface.clip);
    if (within || alreadyAdded) {
        surface.path = path;
        ++surface.revision;
    }
    return within;
}

void CScriptContext::ClearPathWork()
{
    CSurfaceWork& surface = Work();
    surface.path = CPathWork();
    // The revision goes on rising instead of starting again, so an estimate cached for an earlier
    // path cannot match the new one.
    ++surface.revision;
}

bool CScriptContext::IsWorkWithinBounds()
{
    const CSurfaceWork& surface = Work();
    return IsPathWorkWithinBounds(surface.path, surface.clip);
}

bool CScriptContext::IsClipWorkWithinBounds()
{
    const CSurfaceWork& surface = Work();
    // The path is added in because it is about to become a clip: 1500 clip segments and a path of
    // 500 pass, a path of 501 does not.
    if (surface.clip.segments + surface.path.segments <= kMaxScriptClipSegments &&
        surface.clip.pixels + surface.path.pixels <= kMaxScriptClipPixels)
        return true;
    RaiseScriptException("Zq::Graphics: clips of more than 2000 segments or longer than 1000000 pixels in force; "
                         "RestoreState takes a clip back");
    return false;
}

void CScriptContext::AddPathToClip(double sweep, const std::vector<Graphics::CSweepEdge>& edges)
{
    CSurfaceWork& surface = Work();
    // The values follow the field order of CPathWork. edges is the running total, equal to the
    // size of clipEdges after the insert below, which RestoreState relies on. Boxes intersect to a
    // box, so polygon stays false until one clip is something else, and then holds until a
    // restore.
    surface.clip = {surface.clip.segments + surface.path.segments, surface.clip.pixels + surface.path.pixels,
                    surface.clip.sweep + sweep, surface.clip.edges + edges.size(),
                    surface.clip.polygon || !IsOneBox(edges)};
    surface.clipEdges.insert(surface.clipEdges.end(), edges.begin(), edges.end());
    ++surface.clipRevision;
}

namespace {

// cairo's time per edge-row and per crossing, the slowest measured on this machine (release build,
// with headroom): a stroke sweeps the outline of its line, with more rows and joins to make; a
// clip of more than one rectangle makes cairo intersect each fill and stroke with it, in time that
// grows much faster with the crossings of both together.
constexpr Graphics::CSweepCost kFillSweepCost{400.0, 5.0};
constexpr Graphics::CSweepCost kStrokeSweepCost{800.0, 5.0};
constexpr double kClippedCrossingCost = 1200.0;

const char* const kPixelsTooCostly =
    "Zq::Graphics: a drawing whose pixels would take more than 0.5 s with its source, mask and blend mode "
    "(gradient stops, scaled bitmaps and blend modes cost per pixel); draw a smaller area or a simpler pattern";

} // namespace

// Prices the covered pixels first, then sees what the bound leaves for the edges, then reuses the
// cached estimate or makes a new one. A refusal stores nothing.
bool CScriptContext::IsSweepWithinBounds(Graphics::IDrawSurface& surface, ESweep sweep, CClipSweep* clip)
{
    CSurfaceWork& work = Work();
    const bool stroke = sweep == ESweep::kStroke;
    CSweepCache& cache = work.sweep;
    // Part of the cache key, because a changed line width does not raise the path's revision.
    const double halfWidth = stroke ? Graphics::GetDeviceHalfLineWidth(surface) : 0.0;
    double pixelNanoseconds = 0.0;
    if (sweep != ESweep::kClip) {
        // A fill needs the path's sub-paths alone, a stroke its operations too; a clip reads its
        // edges below.
        if (cache.shapeRevision != work.revision || (stroke && !cache.shape.withOperations)) {
            Graphics::CopyPathShape(surface, cache.shape, stroke);
            // shapeRevision starts at 0 and revision at 1, so a fresh record copies the shape on
            // its first fill or stroke.
            cache.shapeRevision = work.revision;
        }
        // Worked out on each call, even when the edge estimate is reused: the source or blend mode
        // may have changed without a new revision.
        pixelNanoseconds = Graphics::CoveredPixels(surface, cache.shape.bounds, stroke, halfWidth) *
                           Graphics::EstimatePixelNanoseconds(surface, false, work.scales);
        if (pixelNanoseconds > kMaxScriptSweepNanoseconds) {
            RaiseScriptException(kPixelsTooCostly);
            return false;
        }
    }
    const double bound = sweep == ESweep::kClip ? kMaxScriptClipSweepNanoseconds : kMaxScriptSweepNanoseconds;
    // With 0.08 s of clips and 0.12 s of pixels, 0.3 s of the 0.5 s are left for the edges. A
    // cached 0.25 s passes; if a dearer source raises the pixels to 0.3 s, 0.12 s are left and the
    // cached answer no longer serves.
    const double left = bound - work.clip.sweep - pixelNanoseconds;
    // A fill and a stroke of the same path under the same clips, drawn again, cost what they did.
    if (!clip && cache.admitted && cache.revision == work.revision && cache.clipRevision == work.clipRevision &&
        cache.stroke == stroke && cache.halfWidth == halfWidth && cache.nanoseconds <= left)
        return true;

    // Under a clip of more than one rectangle, the crossings of the path and the clips together,
    // at the cost of cairo's intersection with the clips; a clip's own edges are kept.
    std::vector<Graphics::CSweepEdge> edges;
    if (sweep == ESweep::kClip)
        edges = Graphics::CollectPathEdges(surface, false);
    // A clip is judged as if already in force, so the first one that is not a box pays the higher
    // crossing cost at once.
    const bool polygon = work.clip.polygon || (sweep == ESweep::kClip && !IsOneBox(edges));
    Graphics::CSweepCost cost = stroke ? kStrokeSweepCost : kFillSweepCost;
    if (polygon)
        cost.perCrossing = kClippedCrossingCost;
    const std::vector<Graphics::CSweepEdge>* clipEdges = polygon ? &work.clipEdges : nullptr;
    const double nanoseconds =
        sweep == ESweep::kClip
            ? Graphics::EstimateSweepNanoseconds(edges, cost, left, clipEdges)
            : Graphics::EstimatePathSweepNanoseconds(surface, cache.shape, stroke, cost, left, clipEdges);
    if (nanoseconds > left) {
        RaiseScriptException(sweep == ESweep::kClip
                                 ? "Zq::Graphics: clips whose edges are too many or cross too often to draw within "
                                   "0.1 s per call; RestoreState takes a clip back"
                                 : "Zq::Graphics: a path whose edges are too many or cross too often to draw within "
                                   "0.5 s, the clips in force included; ctx.path.Clear() starts a new one");
        return false;
    }
    // A clip's estimate is for AddPathToClip, so it goes to the caller and leaves the cached fill
    // or stroke alone.
    if (clip) {
        clip->nanoseconds = nanoseconds;
        clip->edges = std::move(edges);
    } else {
        cache.admitted = true;
        cache.revision = work.revision;
        cache.clipRevision = work.clipRevision;
        cache.stroke = stroke;
        cache.halfWidth = halfWidth;
        cache.nanoseconds = nanoseconds;
    }
    return true;
}

bool CScriptContext::IsPaintWithinBounds(Graphics::IDrawSurface& surface, double pixels, bool withMask)
{
    const CSurfaceWork& work = Work();
    // Pixels outside the clip cost nothing: a paint of 1000 x 1000 under a clip of 100 x 100 is
    // priced at 10000 pixels. The path plays no part in a paint, but the clips' sweep does.
    const double nanoseconds = std::min(pixels, Graphics::GetClipBox(surface).Area()) *
                               Graphics::EstimatePixelNanoseconds(surface, withMask, work.scales);
    if (nanoseconds + work.clip.sweep <= kMaxScriptSweepNanoseconds)
        return true;
    RaiseScriptException(kPixelsTooCostly);
    return false;
}

// Has to run when the bitmap is selected: the recorded scale feeds the pixel estimates of later
// calls.
void CScriptContext::SetBitmapPatternScale(Graphics::IDrawSurface& surface, bool mask)
{
    (mask ? Work().scales.mask : Work().scales.source) = Graphics::GetPatternScale(surface);
}

void CScriptContext::SaveState()
{
    Graphics::IDrawSurface* surface = Use();
    if (!surface)
        return;
    bool saved = false;
    // A canvas counts its saves outside the context, as several contexts may share the surface; a
    // bitmap context counts its own.
    if (!m_owned) {
        saved = Graphics::SaveScriptSurfaceState();
    } else if (m_savedStates < Graphics::kMaxScriptSavedStates) {
        surface->SaveState();
        ++m_savedStates;
        saved = true;
    }
    if (!saved) {
        RaiseScriptException("Zq::Graphics: SaveState nested deeper than 1024 states");
        return;
    }
    // Pushed after the save succeeded, to keep these stacks level with the surface's. The clip's
    // edges need no copy, as its edge count is enough to cut the list back.
    CSurfaceWork& work = Work();
    work.savedClips.push_back(work.clip);
    work.savedSourceScales.push_back(work.scales.source);
}

void CScriptContext::RestoreState()
{
    Graphics::IDrawSurface* surface = Use();
    if (!surface)
        return;
    bool restored = false;
    if (!m_owned) {
        // Answers false when the script has no save left, as the counter does for bitmaps, so a
        // script cannot pop a state it did not push.
        restored = Graphics::RestoreScriptSurfaceState();
    } else if (m_savedStates > 0) {
        surface->RestoreState();
        --m_savedStates;
        restored = true;
    }
    if (!restored) {
        RaiseScriptException("Zq::Graphics: RestoreState without a SaveState to restore");
        return;
    }
    CSurfaceWork& work = Work();
    if (!work.savedClips.empty()) {
        work.clip = work.savedClips.back();
        work.savedClips.pop_back();
        // Clips are appended in order, so cutting the tail undoes the inner ones: saved at 4 edges
        // and grown to 16, the list returns to its first 4.
        work.clipEdges.resize(work.clip.edges);
        // Raised, not set back, so an estimate cached under the inner clips is not taken for the
        // outer ones. The path's work stays, since cairo's save and restore do not cover the
        // current path.
        ++work.clipRevision;
        work.scales.source = work.savedSourceScales.back();
        work.savedSourceScales.pop_back();
    }
}

// ---- patterns ----

CScriptPattern* CScriptPattern::Create(CScriptContext& context, Graphics::IDrawPattern* pattern,
                                       Graphics::IGradientDrawPattern* gradient)
{
    if (!pattern)
        return nullptr;
    if (!ReserveGraphicsObject()) {
        // Create owns pattern from the call on, so it is deleted when no slot is left.
        delete pattern;
        return nullptr;
    }
    return new CScriptPattern(context, pattern, gradient);
}

CScriptPattern::CScriptPattern(CScriptContext& context, Graphics::IDrawPattern* pattern,
                               Graphics::IGradientDrawPattern* gradient)
    : m_context(context), m_pattern(pattern), m_gradient(gradient)
{
    // Keeps the context, and with it the check in Use, for as long as a script holds the pattern.
    m_context.AddRef();
}

CScriptPattern::~CScriptPattern()
{
    // The pattern goes before the context, whose last release may delete the surface. m_gradient
    // is not deleted separately.
    delete m_pattern;
    m_context.Release();
    ReturnGraphicsObject();
}

Graphics::IDrawPattern* CScriptPattern::UseForSurface()
{
    return m_context.Use() ? m_pattern : nullptr;
}

} // namespace Corvel::AppEngine::ScriptGraphics
