#pragma once

// The objects behind the script types of "Zq::Graphics". Scripts keep handles as long as they like,
// while the surfaces they draw on come and go (a canvas surface lives for one render call, a bitmap
// as long as its last handle): every object that reaches a surface holds a reference to the
// context it came from and asks it for the surface before each call. A surface that is gone raises
// a script exception instead of being touched.

#include "graphics/Bitmap.h"
#include "graphics/DrawSurface.h"
#include "graphics/PaintCost.h"
#include "graphics/PathSweep.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Corvel::AppEngine::ScriptGraphics {

// Raises a script exception in the script that is running; nothing outside a script.
void RaiseScriptException(const char* message);

// A plain reference count; the last release deletes the object.
class CScriptCounted {
public:
    CScriptCounted() = default;
    CScriptCounted(const CScriptCounted&) = delete;
    CScriptCounted& operator=(const CScriptCounted&) = delete;

    void AddRef() { ++m_references; }
    void Release()
    {
        if (--m_references == 0)
            delete this;
    }

protected:
    virtual ~CScriptCounted() = default;

private:
    int m_references = 1;
};

// Whether a bitmap still lives, for the contexts drawing into it (they do not keep it alive).
class CBitmapLife : public CScriptCounted {
public:
    bool alive = true;
};

// "Bitmap": owns its bitmap, whose pixels count against the binding's budget while it lives.
class CScriptBitmap : public CScriptCounted {
public:
    // Null (with a script exception) when the size, depth or the budget refuses the bitmap.
    static CScriptBitmap* Create(int width, int height, int bitsPerPixel);
    // Null when nothing could be loaded; a script exception when the budget refuses the picture,
    // or the loader refuses what it would cost to render (an SVG too large, or its filters).
    static CScriptBitmap* Load(const char* path);

    Graphics::IBitmap& GetBitmap() const { return *m_bitmap; }
    CBitmapLife& GetLife() const { return *m_life; }

private:
    CScriptBitmap(std::unique_ptr<Graphics::IBitmap> bitmap, std::int64_t pixels);
    ~CScriptBitmap() override;

    std::unique_ptr<Graphics::IBitmap> m_bitmap;
    CBitmapLife* m_life;
    std::int64_t m_pixels;
};

class CScriptContext;

// What cairo's work on a path grows with, in pixels of the target: the line segments it flattens
// the path into (curves and arcs make more the larger they are) and the length it rasterizes.
struct CPathWork {
    std::int64_t segments = 0;
    double pixels = 0.0;
    // For the clips: their sweep (nanoseconds of cairo's time, estimated), which every drawing
    // call repeats; their edges (the first edges of CSurfaceWork::clipEdges); and whether they
    // are more than one rectangle, which makes cairo intersect every fill and stroke with them.
    double sweep = 0.0;
    std::size_t edges = 0;
    bool polygon = false;
};

// What a fill or stroke of an unchanged path costs need not be found again: the path's shape of a
// revision, and the last estimate admitted.
struct CSweepCache {
    std::uint64_t shapeRevision = 0;
    Graphics::CPathShape shape;
    bool admitted = false;
    std::uint64_t revision = 0;
    std::uint64_t clipRevision = 0;
    bool stroke = false;
    double halfWidth = 0.0;
    double nanoseconds = 0.0;
};

// The work of a surface's path and of the clips in force, which every drawing call does again.
// The clips and the source's scale of a state come back when it is restored. The revisions
// change with every change of the path and of the clips.
struct CSurfaceWork {
    CPathWork path;
    CPathWork clip;
    std::vector<CPathWork> savedClips;
    std::vector<Graphics::CSweepEdge> clipEdges;
    std::uint64_t revision = 1;
    std::uint64_t clipRevision = 1;
    Graphics::CPatternScales scales;
    std::vector<double> savedSourceScales;
    CSweepCache sweep;
};

// "DrawPatternSelect": the source or the mask selector of a context, counted with the context.
struct CScriptSelector {
    CScriptContext* context;
    bool mask;
};

// "Context", and the parts of the surface it hands out ("DrawPath", "DrawSettings" ...), which are
// the context itself or its selectors: a handle to a part keeps its context, and so its checks, alive.
class CScriptContext : public CScriptCounted {
public:
    // The canvas surface that is current now (none outside a render call), not owned.
    static CScriptContext* ForCurrentSurface();
    // Owns surface, which draws into bitmap; null when surface is null.
    static CScriptContext* ForBitmap(Graphics::IDrawSurface* surface, const CScriptBitmap& bitmap);

    // The surface to draw on, or null with a script exception when it is gone.
    Graphics::IDrawSurface* Use();
    // The state saves of the script, bounded and never below the states it did not save.
    void SaveState();
    void RestoreState();
    CScriptSelector& GetSource() { return m_source; }
    CScriptSelector& GetMask() { return m_mask; }
    // Adds work to the path of the surface (the contexts of one canvas render call share it);
    // false, with a script exception, when the path and the clips in force would pass the bounds.
    // Work already added to cairo's path counts even then.
    bool AddPathWork(const CPathWork& work, bool alreadyAdded = false);
    // The path was cleared: its work starts again.
    void ClearPathWork();
    // Before a drawing call: false, with a script exception, when the path and the clips are
    // beyond the bounds (a path closed past them).
    bool IsWorkWithinBounds();
    // Before the path becomes part of the clip: false, with a script exception, when the clips in
    // force would pass their bounds on segments and pixels.
    bool IsClipWorkWithinBounds();
    // The path's work (and its sweep, in nanoseconds, and its edges) counts as a clip from now on.
    void AddPathToClip(double sweep, const std::vector<Graphics::CSweepEdge>& edges);
    // Before a fill, stroke or clip of the surface's path: false, with a script exception, when
    // cairo's sweep of it (its edges and their crossings), with the clips in force, would pass
    // kMaxScriptSweepNanoseconds, or the clips would pass kMaxScriptClipSweepNanoseconds. For a
    // clip, its estimate in nanoseconds and its edges go to clip.
    enum class ESweep { kFill, kStroke, kClip };
    struct CClipSweep {
        double nanoseconds = 0.0;
        std::vector<Graphics::CSweepEdge> edges;
    };
    // The pixels a fill or stroke covers count too, at what the source, its blend mode and the
    // mask cost per pixel (a script exception names them when they alone pass the bound).
    bool IsSweepWithinBounds(Graphics::IDrawSurface& surface, ESweep sweep, CClipSweep* clip = nullptr);
    // Before a paint of pixels (the clip's, or fewer) with the source, and the mask when withMask:
    // false, with a script exception, when it would take longer than kMaxScriptSweepNanoseconds.
    bool IsPaintWithinBounds(Graphics::IDrawSurface& surface, double pixels, bool withMask);
    // A bitmap was selected as the source or mask: its scale now is the one cairo keeps for it.
    void SetBitmapPatternScale(Graphics::IDrawSurface& surface, bool mask);

private:
    CScriptContext(Graphics::IDrawSurface* surface, bool owned, CBitmapLife* bitmapLife);
    ~CScriptContext() override;
    CSurfaceWork& Work();

    Graphics::IDrawSurface* m_surface;
    bool m_owned;
    CBitmapLife* m_bitmapLife;
    std::uint64_t m_generation;
    int m_savedStates = 0;
    CSurfaceWork m_work; // a bitmap context's own surface
    CScriptSelector m_source{this, false};
    CScriptSelector m_mask{this, true};
};

// "DrawPattern" and "GradientDrawPattern": own their pattern, which selects itself on the surface
// of the context that made it.
class CScriptPattern : public CScriptCounted {
public:
    // Null (with a script exception) when the binding holds too many objects; pattern is then deleted.
    static CScriptPattern* Create(CScriptContext& context, Graphics::IDrawPattern* pattern,
                                  Graphics::IGradientDrawPattern* gradient);

    // The pattern when its surface still lives (else a script exception).
    Graphics::IDrawPattern* UseForSurface();
    Graphics::IDrawPattern& GetPattern() const { return *m_pattern; }
    // Null for a pattern that is not a gradient.
    Graphics::IGradientDrawPattern* GetGradient() const { return m_gradient; }

private:
    CScriptPattern(CScriptContext& context, Graphics::IDrawPattern* pattern, Graphics::IGradientDrawPattern* gradient);
    ~CScriptPattern() override;

    CScriptContext& m_context;
    Graphics::IDrawPattern* m_pattern;
    Graphics::IGradientDrawPattern* m_gradient;
};

// The most contexts and patterns the scripts of the process may hold at once, and the most pixels
// of their bitmaps together: a script that makes them in a loop meets a script exception instead
// of exhausting the host's memory.
inline constexpr int kMaxScriptGraphicsObjects = 65536;
inline constexpr std::int64_t kMaxScriptBitmapPixels = 64ll * 1024 * 1024;
// The most line segments cairo may flatten one path into, and the longest it may be in pixels of
// the target, the clips in force included: cairo strokes and fills in time that grows with both,
// where the script's budget cannot stop it. A clip costs more, as cairo intersects every drawing
// with it: the clips in force stay within bounds of their own.
inline constexpr std::int64_t kMaxScriptPathSegments = 100000;
inline constexpr double kMaxScriptPathPixels = 4.0e6;
inline constexpr std::int64_t kMaxScriptClipSegments = 2000;
inline constexpr double kMaxScriptClipPixels = 1.0e6;
// Within those, edges that cross each other in a small area hold cairo's sweep for seconds: the
// time it will take, estimated from the edge-rows and crossings of the path (the worst measured
// cases take up to this long, most far less) and from the pixels it covers at what its pattern
// and blend mode cost each, stays within a bound for one drawing call, and below a smaller one
// for the clips that every later call sweeps again.
inline constexpr double kMaxScriptSweepNanoseconds = 5.0e8;
inline constexpr double kMaxScriptClipSweepNanoseconds = 1.0e8;

// The contexts and patterns alive and the pixels of the bitmaps alive, for tests.
int GetLiveScriptGraphicsObjects();
std::int64_t GetLiveScriptBitmapPixels();

} // namespace Corvel::AppEngine::ScriptGraphics
