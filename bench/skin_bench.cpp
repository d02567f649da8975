// Cost of a skin of 100 controls loaded and drawn headless: ten rows of ten image knobs, each on
// a parameter of its own, in a skin widget on an offscreen surface. BM_LoadAndDrawSkin measures
// the whole load (pre-parse, parse, build, layout, first paint); BM_RedrawSkin one full repaint.
// Run it from a release build.

#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "core/diagnostics/MessageLog.h"
#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"
#include "graphics/DrawingUtilities.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace Corvel;

constexpr int kRows = 10;
constexpr int kColumns = 10;

class CNullLog : public Core::IMessageLog {
public:
    void LogMessage(int, const char*, int) override {}
};

// A folder with the knob's film strip and the generated skin; removed at exit.
class CBenchSkin {
public:
    CBenchSkin()
    {
        m_folder = std::filesystem::temp_directory_path() / ("corvel-skin-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        Graphics::CDIBBitmap strip(Core::C2DSize(32, 32 * 16), 32);
        std::unique_ptr<Graphics::IDrawSurface> surface(strip.CreateDrawSurface());
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t color[3] = {static_cast<std::uint8_t>(i * 16), 80, static_cast<std::uint8_t>(255 - i * 16)};
            Graphics::SetSourceColor(*surface, color, 1.0);
            Graphics::FillRectangle(*surface, Core::C2DRectangle(4, 32 * i + 4, 24, 24));
        }
        surface->Flush();
        Graphics::SaveBitmapAsPNG(strip, (m_folder / "knob.png").string().c_str());
        std::string skin = "<SKIN background_color=\"#202020\">\n";
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c)
                skin += "  <PARAM id=\"p" + std::to_string(r * kColumns + c) + "\" min=\"0\" max=\"1\" default=\"0.5\"/>\n";
        skin += "  <COLUMN margin=\"4\" spacing=\"4\">\n";
        for (int r = 0; r < kRows; ++r) {
            skin += "    <ROW spacing=\"4\">\n";
            for (int c = 0; c < kColumns; ++c)
                skin += "      <IMAGE_PARAM_KNOB param_id=\"p" + std::to_string(r * kColumns + c) +
                        "\" image=\"knob.png\" images_count=\"16\"/>\n";
            skin += "    </ROW>\n";
        }
        skin += "  </COLUMN>\n</SKIN>\n";
        m_path = (m_folder / "skin.xml").string();
        if (std::FILE* file = std::fopen(m_path.c_str(), "w")) {
            std::fputs(skin.c_str(), file);
            std::fclose(file);
        }
    }
    ~CBenchSkin() { std::filesystem::remove_all(m_folder); }
    const char* Path() const { return m_path.c_str(); }

private:
    std::filesystem::path m_folder;
    std::string m_path;
};

CBenchSkin& BenchSkin()
{
    static CBenchSkin skin;
    return skin;
}

void BM_LoadAndDrawSkin(benchmark::State& state)
{
    CNullLog log;
    AppEngine::COffscreenSkinWidget widget(log);
    for (auto _ : state) {
        if (!widget.LoadFile(BenchSkin().Path())) {
            state.SkipWithError("the skin did not load");
            break;
        }
        benchmark::DoNotOptimize(widget.GetPixel(10, 10));
    }
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}
BENCHMARK(BM_LoadAndDrawSkin)->Unit(benchmark::kMillisecond);

void BM_RedrawSkin(benchmark::State& state)
{
    CNullLog log;
    AppEngine::COffscreenSkinWidget widget(log);
    if (!widget.LoadFile(BenchSkin().Path())) {
        state.SkipWithError("the skin did not load");
        return;
    }
    for (auto _ : state) {
        widget.Redraw();
        benchmark::DoNotOptimize(widget.GetPixel(10, 10));
    }
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}
BENCHMARK(BM_RedrawSkin)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
