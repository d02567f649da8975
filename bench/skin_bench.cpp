// Cost of skins of image knobs loaded and drawn headless, each knob on a parameter of its own, in a
// skin widget on an offscreen surface. BM_LoadAndDrawSkin measures the whole load of 100, 1,000
// and 5,000 knobs (pre-parse, parse, build, layout, first paint); BM_RedrawSkin one full repaint of
// 100; BM_OneKnobChange one value change and the paint it causes, in skins of 10, 1,000 and 5,000
// knobs (the cost should not grow with the skin). BM_LoadExposedParams loads skins of 10,000 to
// 40,000 parameters that a script sees, with random identifiers (/0) and with identifiers that all
// share one value of the standard library's string hash (/1): a table keyed by that hash would
// make the second quadratic. Run it from a release build; compare two builds with the same program
// run alternately (--benchmark_filter=BM_LoadAndDrawSkin/5000).

#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "appengine/factory/ConnectCommands.h"
#include "core/diagnostics/MessageLog.h"
#include "datamodel/values/CaptureObjects.h"
#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"
#include "graphics/DrawingUtilities.h"
#include "gui/windows/WindowTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>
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

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    if (std::FILE* file = std::fopen(path.c_str(), "w")) {
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
}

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
        WriteText(m_path, skin);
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

// Identifiers that share one value of libstdc++'s std::hash<std::string> (64-bit, MurmurHash64A
// with the seed 0xc70f6907): all of 32 bytes, "collide_" and three blocks of 8 letters, digits or
// "_". Each 8-byte block k moves the state as h = (h ^ M(k)) * m with M and the multiplication
// invertible, so for any first two blocks the one third block that brings the state to a fixed
// value follows; about one in 75,000 is all letters and digits. Found on every core: a minute or so.
class CSharedHashIds {
public:
    static constexpr std::uint64_t kMul = 0xc6a4a7935bd1e995ULL;
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

    // count identifiers; empty when the standard library hashes otherwise.
    static std::vector<std::string> Make(int count)
    {
        static std::vector<std::string> made;
        if (static_cast<int>(made.size()) < count)
            made = Search(count);
        std::vector<std::string> ids(made.begin(), made.begin() + std::min<std::size_t>(made.size(), count));
        const std::hash<std::string> hash;
        for (const std::string& id : ids)
            if (hash(id) != hash(ids.front()))
                return {};
        return ids;
    }

    // count identifiers of the same length, of random letters and digits.
    static std::vector<std::string> MakeRandom(int count)
    {
        std::mt19937_64 random(7);
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) {
            std::string id = "random__";
            for (int c = 0; c < 24; ++c)
                id += kChars[random() % (sizeof(kChars) - 1)];
            ids.push_back(std::move(id));
        }
        return ids;
    }

private:
    static std::uint64_t ShiftMix(std::uint64_t v) { return v ^ (v >> 47); }
    static std::uint64_t Load(const char* bytes)
    {
        std::uint64_t value = 0;
        std::memcpy(&value, bytes, 8);
        return value;
    }
    // The block of 8 characters that counter numbers.
    static void Block(std::uint64_t counter, char* block)
    {
        for (int i = 0; i < 8; ++i, counter /= sizeof(kChars) - 1)
            block[i] = kChars[counter % (sizeof(kChars) - 1)];
    }

    static std::vector<std::string> Search(int count)
    {
        std::uint64_t inverse = kMul; // Newton's iteration for the inverse modulo 2^64
        for (int i = 0; i < 6; ++i)
            inverse *= 2 - kMul * inverse;
        const auto mix = [](std::uint64_t k) { return ShiftMix(k * kMul) * kMul; };
        bool allowed[256] = {};
        for (const char* c = kChars; *c; ++c)
            allowed[static_cast<unsigned char>(*c)] = true;
        const std::string prefix = "collide_";
        const std::uint64_t start = (0xc70f6907ULL ^ (32 * kMul) ^ mix(Load(prefix.data()))) * kMul;
        std::atomic<int> found{0};
        std::mutex lock;
        std::vector<std::string> ids;
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                char first[8], second[8];
                for (std::uint64_t a = t; found.load() < count; a += threads) {
                    Block(a, first);
                    const std::uint64_t h1 = (start ^ mix(Load(first))) * kMul;
                    for (std::uint64_t b = 0; b < (1u << 20) && found.load() < count; ++b) {
                        Block(b, second);
                        const std::uint64_t h2 = (h1 ^ mix(Load(second))) * kMul;
                        // The state after the third block is 0: M(third) = h2.
                        const std::uint64_t third = ShiftMix(h2 * inverse) * inverse;
                        char bytes[8];
                        std::memcpy(bytes, &third, 8);
                        if (!std::all_of(bytes, bytes + 8, [&](char c) { return allowed[static_cast<unsigned char>(c)]; }))
                            continue;
                        const std::lock_guard<std::mutex> guard(lock);
                        if (static_cast<int>(ids.size()) < count)
                            ids.push_back(prefix + std::string(first, 8) + std::string(second, 8) + std::string(bytes, 8));
                        found = static_cast<int>(ids.size());
                    }
                }
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        return ids;
    }
};

// A skin of exposed parameters (which its script sees as globals) and one script.
class CExposedParamsSkin {
public:
    explicit CExposedParamsSkin(const std::vector<std::string>& ids)
    {
        m_path = std::filesystem::temp_directory_path() /
                 ("corvel-skin-bench-exposed-" + std::to_string(getpid()) + "-" + std::to_string(ids.size()) + ".xml");
        std::string skin = "<SKIN width=\"20\" height=\"20\" background_color=\"#202020\">\n";
        for (const std::string& id : ids)
            skin += "  <PARAM id=\"" + id + "\" min=\"0\" max=\"1\" default=\"0\" exposed=\"true\"/>\n";
        skin += "  <SCRIPT script=\"void Touch() { " + ids.front() + " = 1; }\"/>\n</SKIN>\n";
        WriteText(m_path, skin);
    }
    ~CExposedParamsSkin() { std::filesystem::remove(m_path); }
    const char* Path() const { return m_path.c_str(); }

private:
    std::filesystem::path m_path;
};

void BM_LoadExposedParams(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<std::string> ids =
        state.range(1) != 0 ? CSharedHashIds::Make(count) : CSharedHashIds::MakeRandom(count);
    if (static_cast<int>(ids.size()) != count) {
        state.SkipWithError("this standard library's string hash is not the one the identifiers are made for");
        return;
    }
    const CExposedParamsSkin skin(ids);
    CNullLog log;
    AppEngine::COffscreenSkinWidget widget(log);
    for (auto _ : state) {
        if (!widget.LoadFile(skin.Path())) {
            state.SkipWithError("the skin did not load");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LoadExposedParams)
    ->ArgsProduct({{10000, 20000, 40000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
