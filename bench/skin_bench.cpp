// Cost of skins of image knobs loaded and drawn headless, each knob on a parameter of its own, in a
// skin widget on an offscreen surface. BM_LoadAndDrawSkin measures the whole load of 100, 1,000
// and 5,000 knobs (pre-parse, parse, build, layout, first paint); BM_RedrawSkin one full repaint of
// 100; BM_OneKnobChange one value change and the paint it causes, in skins of 10, 1,000 and 5,000
// knobs (the cost should not grow with the skin). Run it from a release build; compare two builds
// with the same program run alternately (--benchmark_filter=BM_LoadAndDrawSkin/5000).

#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "appengine/factory/ConnectCommands.h"
#include "core/diagnostics/MessageLog.h"
#include "datamodel/values/CaptureObjects.h"
#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"
#include "graphics/DrawingUtilities.h"
#include "gui/windows/WindowTable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <unistd.h>

namespace {

using namespace Corvel;

constexpr int kRows = 10;
constexpr int kColumns = 10;
constexpr int kKnobsPerRow = 50;

class CNullLog : public Core::IMessageLog {
public:
    void LogMessage(int, const char*, int) override {}
};

// A folder with the knob's film strip and the generated skin; removed at exit.
class CBenchSkin {
public:
    CBenchSkin(int rows, int columns)
    {
        m_folder = std::filesystem::temp_directory_path() /
                   ("corvel-skin-bench-" + std::to_string(getpid()) + "-" + std::to_string(rows * columns));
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
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                skin += "  <PARAM id=\"p" + std::to_string(r * columns + c) + "\" min=\"0\" max=\"1\" default=\"0.5\"/>\n";
        skin += "  <COLUMN margin=\"4\" spacing=\"4\">\n";
        for (int r = 0; r < rows; ++r) {
            skin += "    <ROW spacing=\"4\">\n";
            for (int c = 0; c < columns; ++c)
                skin += "      <IMAGE_PARAM_KNOB param_id=\"p" + std::to_string(r * columns + c) +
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

CBenchSkin& BenchSkin(int rows = kRows, int columns = kColumns)
{
    static std::map<int, std::unique_ptr<CBenchSkin>> skins;
    std::unique_ptr<CBenchSkin>& skin = skins[rows * 100000 + columns];
    if (!skin)
        skin = std::make_unique<CBenchSkin>(rows, columns);
    return *skin;
}

// The rows and columns of a skin of that many knobs: rows of up to kKnobsPerRow.
std::pair<int, int> KnobGrid(int knobs)
{
    const int columns = knobs < kKnobsPerRow ? knobs : kKnobsPerRow;
    return {knobs / columns, columns};
}

void BM_LoadAndDrawSkin(benchmark::State& state)
{
    const int knobs = static_cast<int>(state.range(0));
    const auto [rows, columns] = knobs == kRows * kColumns ? std::make_pair(kRows, kColumns) : KnobGrid(knobs);
    CNullLog log;
    AppEngine::COffscreenSkinWidget widget(log);
    for (auto _ : state) {
        if (!widget.LoadFile(BenchSkin(rows, columns).Path())) {
            state.SkipWithError("the skin did not load");
            break;
        }
        benchmark::DoNotOptimize(widget.GetPixel(10, 10));
    }
    state.SetItemsProcessed(state.iterations() * knobs);
}
BENCHMARK(BM_LoadAndDrawSkin)->Arg(kRows * kColumns)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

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

// One knob in the middle of the skin turns, and the paint it asks for runs.
void BM_OneKnobChange(benchmark::State& state)
{
    const int knobs = static_cast<int>(state.range(0));
    const auto [rows, columns] = KnobGrid(knobs);
    CNullLog log;
    AppEngine::COffscreenSkinWidget widget(log);
    if (!widget.LoadFile(BenchSkin(rows, columns).Path())) {
        state.SkipWithError("the skin did not load");
        return;
    }
    GUI::Windows::ProcessMessages();
    const std::string id = "p" + std::to_string(knobs / 2);
    auto* param = AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(widget.GetModel().GetObjects(), id.c_str(), false);
    if (param == nullptr) {
        state.SkipWithError("no parameter in the middle of the skin");
        return;
    }
    double value = 0.0;
    for (auto _ : state) {
        value = value > 0.5 ? 0.0 : 1.0;
        param->SetValue(value);
        GUI::Windows::ProcessMessages();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneKnobChange)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
