#include "graphics/ScriptCanvasGraphics.h"

#include "graphics/DrawingUtilities.h"
#include "graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Corvel::Graphics;

namespace {

// A render script: records the surface it finds and fills a 10 x 10 square in the source colour.
struct CFillScript : Corvel::Core::ICommand {
    void Execute() override
    {
        seen.push_back(GetCurrentScriptSurface());
        if (IDrawSurface* surface = GetCurrentScriptSurface()) {
            surface->GetPath().Clear();
            surface->GetPath().Rectangle(0, 0, 10, 10);
            surface->FillPath();
        }
    }
    std::vector<IDrawSurface*> seen;
};

} // namespace

TEST(ScriptCanvasGraphics, TheScriptDrawsOnTheCanvasSurfaceScaledInItsColourAndOnlyWhileItRuns)
{
    EXPECT_EQ(GetCurrentScriptSurface(), nullptr);
    CFillScript script;
    CScriptCanvasGraphics canvas(&script, false);
    canvas.SetSize({40, 40});
    canvas.SetScale(2.0);
    const std::uint8_t blue[3] = {0, 0, 255};
    canvas.SetColor(blue);

    CDIBBitmap target({40, 40}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    CDIBBitmap other({1, 1}, 32);
    std::unique_ptr<IDrawSurface> outer(other.CreateDrawSurface());
    // A canvas drawn while another script runs gives that script its surface back.
    EXPECT_EQ(SetCurrentScriptSurface(outer.get()), nullptr);
    canvas.Draw(*surface);
    EXPECT_EQ(SetCurrentScriptSurface(nullptr), outer.get());
    ASSERT_EQ(script.seen.size(), 1u);
    EXPECT_EQ(script.seen[0], surface.get());

    // The surface's state is restored: a fill after the script is neither scaled nor blue.
    surface->GetPath().Clear();
    surface->GetPath().Rectangle(30, 30, 5, 5);
    surface->FillPath();
    surface->Flush();
    EXPECT_EQ(CorvelTest::StoredPixel(target, 19, 19), (CorvelTest::CStoredPixel{255, 0, 0, 255}));
    EXPECT_EQ(CorvelTest::StoredPixel(target, 21, 21), (CorvelTest::CStoredPixel{}));
    EXPECT_EQ(CorvelTest::StoredPixel(target, 32, 32), (CorvelTest::CStoredPixel{255, 0, 0, 0}));

    // Disconnected, the canvas forgets its script and draws nothing.
    canvas.Disconnect();
    canvas.Draw(*surface);
    EXPECT_EQ(script.seen.size(), 1u);
    EXPECT_FALSE(canvas.HasRenderScript());
}

TEST(ScriptCanvasGraphics, HitsAndOpacityFollowTheFlags)
{
    for (const bool flag : {false, true}) {
        CScriptCanvasGraphics canvas(nullptr, flag);
        canvas.SetScriptHandlesOpacity(flag);
        canvas.SetSize({10, 10});
        EXPECT_EQ(canvas.HitTest({0, 0}), flag);
        EXPECT_EQ(canvas.HitTest({9, 9}), flag);
        EXPECT_EQ(canvas.SetOpacity(0.5), flag);
        EXPECT_TRUE(canvas.IsTransparent());
    }
}

namespace {

// A render script that saves the surface's state `saves` times and moves the origin each time, restores
// `restores` times, and records the answers and the generation it ran in.
struct CSavingScript : Corvel::Core::ICommand {
    void Execute() override
    {
        generations.push_back(GetCurrentScriptSurfaceGeneration());
        for (int i = 0; i < saves; ++i) {
            savedAll = SaveScriptSurfaceState() && savedAll;
            GetCurrentScriptSurface()->GetTransform().Translate(10.0, 10.0);
        }
        for (int i = 0; i < restores; ++i)
            restoredAll = RestoreScriptSurfaceState() && restoredAll;
    }
    int saves = 0;
    int restores = 0;
    bool savedAll = true;
    bool restoredAll = true;
    std::vector<std::uint64_t> generations;
};

} // namespace

TEST(ScriptCanvasGraphics, TheScriptNeverRestoresTheCanvasStateAndWhatItLeftSavedIsRestored)
{
    const struct {
        int saves;
        int restores;
        bool savedAll;
        bool restoredAll;
    } cases[] = {
        {3, 0, true, true},                                   // left saved: the canvas restores them
        {0, 1, true, false},                                  // nothing of its own to restore
        {2, 3, true, false},                                  // one restore too many
        {kMaxScriptSavedStates + 1, 0, false, true},          // saves are bounded
    };
    CDIBBitmap target({20, 20}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    for (const auto& c : cases) {
        CSavingScript script;
        script.saves = c.saves;
        script.restores = c.restores;
        CScriptCanvasGraphics canvas(&script, false);
        canvas.SetSize({20, 20});
        canvas.Draw(*surface);
        canvas.Draw(*surface);
        EXPECT_EQ(script.savedAll, c.savedAll) << c.saves << " " << c.restores;
        EXPECT_EQ(script.restoredAll, c.restoredAll) << c.saves << " " << c.restores;
        // Each render call has a generation of its own.
        ASSERT_EQ(script.generations.size(), 2u);
        EXPECT_NE(script.generations[0], script.generations[1]);
        // Outside a render call there is nothing to save or restore.
        EXPECT_FALSE(SaveScriptSurfaceState());
        EXPECT_FALSE(RestoreScriptSurfaceState());

        // The surface is as before the script: a fill lands where it is asked to.
        surface->GetPath().Clear();
        surface->GetPath().Rectangle(0, 0, 5, 5);
        surface->FillPath();
        surface->Flush();
        EXPECT_EQ(CorvelTest::StoredPixel(target, 4, 4).alpha, 255) << c.saves << " " << c.restores;
        EXPECT_EQ(CorvelTest::StoredPixel(target, 6, 6).alpha, 0) << c.saves << " " << c.restores;
        target.Clear();
    }
}

namespace {

// A render script that fills whatever path it finds.
struct CFillFoundPathScript : Corvel::Core::ICommand {
    void Execute() override { GetCurrentScriptSurface()->FillPath(); }
};

} // namespace

TEST(ScriptCanvasGraphics, TheScriptStartsWithoutAPathAndLeavesNone)
{
    CFillFoundPathScript script;
    CScriptCanvasGraphics canvas(&script, false);
    canvas.SetSize({20, 20});
    CDIBBitmap target({20, 20}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    surface->GetPath().Rectangle(0, 0, 10, 10);
    canvas.Draw(*surface);
    surface->Flush();
    EXPECT_EQ(CorvelTest::StoredPixel(target, 5, 5).alpha, 0);
    double x1 = 1, y1 = 1, x2 = 1, y2 = 1;
    surface->GetPath().GetExtents(x1, y1, x2, y2);
    EXPECT_EQ(x2 - x1, 0.0);
    EXPECT_EQ(y2 - y1, 0.0);
}
