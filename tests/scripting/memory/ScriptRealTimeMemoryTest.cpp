// Script memory on a real-time thread: strings, arrays, dictionaries and the engine's own from the
// host's pool, never from the system; frees on other threads in both directions; a pool used up
// stops the run with a line in the log and leaves the engine working.

#include "scripting/engine/ASEngine.h"
#include "scripting/memory/ScriptMemory.h"
#include "scripting/jit/ScriptJITCompiler.h"

#include "support/HeapCalls.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <latch>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

// Stands in for the C library's: a plug-in shares the host's heap, so nothing it links may trim it.
namespace {
std::atomic<int> g_heapTrims{0};
}
extern "C" int malloc_trim(std::size_t) noexcept
{
    g_heapTrims.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

using namespace Corvel::AngelScriptEngine;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;

namespace {

// What the example's parameter update does, and more: numbers formatted and joined, a temporary
// array, a script object, a string kept in a global.
constexpr const char* kScript = R"(
class Point { double x; double y; }
string status;
array<string> texts(2);
void update(double gain, double cutoff)
{
    status = formatFloat(gain, "", 0, 1) + " dB" + (cutoff > 0 ? ", low-pass at " + formatFloat(cutoff, "", 0, 0) + " Hz" : "");
    array<double> scratch(64);
    scratch[3] = gain;
    Point@ p = Point();
    p.x = scratch[3];
    texts[0] = status + " / " + p.x;
    texts[1] = "a long text that does not fit into a short string's own bytes: " + formatInt(int64(cutoff));
}
)";

class ScriptRealTimeMemory : public testing::Test {
protected:
    void SetUp() override
    {
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        ASSERT_TRUE(host.AddScriptSection("rt.cxx", kScript));
        ASSERT_TRUE(host.Build()) << AllMessages(log);
        ASSERT_TRUE(host.EnableRealTimeMemory(std::size_t{8} << 20, 256 << 10));
        update.reset(host.CompileFunction("update(3.25, 1234.5);"));
        ASSERT_TRUE(update);
    }
    void TearDown() override
    {
        update.reset();
        host.Shutdown();
    }

    // The heap calls of this thread (malloc's too where the program sees them) in a real-time run.
    long RealTimeHeapCalls(IASScript& script)
    {
        CRealTimeMemoryScope memory(host.GetRealTimeMemory());
        return TestSupport::CountAllHeapCallsIn([&] { EXPECT_TRUE(script.Execute(nullptr)) << AllMessages(log); });
    }

    CMemMessageLog log;
    CASEngine host;
    std::unique_ptr<IASScript> update;
};

// Runs on two threads (the ThreadSanitizer run takes the suite).
using ScriptRealTimeMemoryThreads = ScriptRealTimeMemory;

} // namespace

TEST_F(ScriptRealTimeMemory, RunsOnARealTimeThreadAllocateNothingFromTheSystem)
{
    // The same run outside a scope builds its texts with the system's allocator.
    const long outside = TestSupport::CountHeapCallsIn(TestSupport::EHeapCallsScope::kThisThread, true, [&] {
        EXPECT_TRUE(update->Execute(nullptr));
    });
    EXPECT_GT(outside, 0);
    const long calls = TestSupport::CountAllHeapCallsIn([&] {
        CRealTimeMemoryScope memory(host.GetRealTimeMemory());
        // The first run frees the texts the run outside left: those frees wait for another thread.
        for (int i = 0; i < 50; ++i)
            EXPECT_TRUE(update->Execute(nullptr)) << AllMessages(log);
    });
    EXPECT_EQ(calls, 0) << (TestSupport::CanCountMalloc() ? "malloc counted" : "new and delete counted");
    EXPECT_FALSE(host.RanOutOfRealTimeMemory());

    std::string status;
    ASSERT_TRUE(host.Evaluate("return status;", &status, host.GetStringTypeId()));
    EXPECT_EQ(status, "3.2 dB, low-pass at 1234 Hz");
    std::string text;
    ASSERT_TRUE(host.Evaluate("return texts[0];", &text, host.GetStringTypeId()));
    EXPECT_EQ(text, "3.2 dB, low-pass at 1234 Hz / 3.25");
}

TEST_F(ScriptRealTimeMemoryThreads, RunsOnOtherThreadsFreeWhatARealTimeRunBuilt)
{
    EXPECT_EQ(RealTimeHeapCalls(*update), 0);
    // Another thread replaces the texts the real-time run built in its pool, and builds its own
    // with the system's allocator; the real-time run then replaces those without freeing them itself.
    std::unique_ptr<IASScript> elsewhere;
    std::thread other([this, &elsewhere] {
        elsewhere.reset(host.CompileFunction("update(-6.0, 0.0); texts.resize(3); texts[2] = status + status + status;"));
        ASSERT_TRUE(elsewhere);
        EXPECT_TRUE(elsewhere->Execute(nullptr)) << AllMessages(log);
    });
    other.join();
    std::unique_ptr<IASScript> shrink(host.CompileFunction("texts.resize(2); update(1.0, 500.0);"));
    ASSERT_TRUE(shrink);
    EXPECT_EQ(RealTimeHeapCalls(*shrink), 0);
    std::string status;
    ASSERT_TRUE(host.Evaluate("return status + \"|\" + texts.length();", &status, host.GetStringTypeId()));
    EXPECT_EQ(status, "1.0 dB, low-pass at 500 Hz|2");
}

TEST_F(ScriptRealTimeMemory, TheTextFunctionsTakeTheirTextsFromThePool)
{
    std::unique_ptr<IASScript> texts(host.CompileFunction(
        "update(3.25, 1234.5); utf8::iterator it(texts[1]); string c = it.first() + it.next(3) + it.last();"
        "array<string>@ words = texts[1].split(\" \");"
        "status = join(words, \"_\") + utf8::replaceInvalid(c) + utf8::length(texts[1]);"));
    ASSERT_TRUE(texts);
    // The first run frees what the set-up left on the system heap; the next ones touch only the pool.
    EXPECT_EQ(RealTimeHeapCalls(*texts), 0);
    EXPECT_EQ(RealTimeHeapCalls(*texts), 0);
    std::string status;
    ASSERT_TRUE(host.Evaluate("return status;", &status, host.GetStringTypeId()));
    EXPECT_EQ(status.rfind("a_long_text_that_does_not", 0), 0u) << status;

    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"return join(\"a,b,,c\".split(\",\"), \"-\") + \"a,b,,c\".split(\",\").length();", "a-b--c4"},
        {"return join(\"\".split(\",\"), \"-\") + \"\".split(\",\").length();", "1"},
        {"return join(\"abc\".split(\"\"), \"-\") + \",x,\".split(\",\").length();", "abc3"},
        {"array<string> none; return join(none, \"-\") + \"|\";", "|"},
    };
    for (const Case& c : cases) {
        std::string result;
        ASSERT_TRUE(host.Evaluate(c.code, &result, host.GetStringTypeId())) << c.code << AllMessages(log);
        EXPECT_EQ(result, c.expected) << c.code;
    }
}

TEST_F(ScriptRealTimeMemory, XmlNodesAndTheirNamesComeFromThePool)
{
    std::unique_ptr<IASScript> nodes(host.CompileFunction(
        "update(3.25, 1234.5); XmlNode n; n.name = texts[1]; XmlNode c; c.name = n.name + \"!\";"
        " n.childNodes.insertLast(c); status = n.childNodes[0].name;"));
    ASSERT_TRUE(nodes);
    EXPECT_EQ(RealTimeHeapCalls(*nodes), 0);
    EXPECT_EQ(RealTimeHeapCalls(*nodes), 0);
    std::string status;
    ASSERT_TRUE(host.Evaluate("return status;", &status, host.GetStringTypeId()));
    EXPECT_EQ(status.rfind("a long text", 0), 0u) << status;
    EXPECT_EQ(status.back(), '!');
}

// Keys short and long, added, deleted and added again, copied, listed and indexed: nodes,
// buckets and keys all come from the pool. Keys past the pool's room are the script's exception.
TEST_F(ScriptRealTimeMemory, DictionaryKeysComeFromThePool)
{
    std::unique_ptr<IASScript> keys(host.CompileFunction(
        "dictionary d; const string tail = \"a key longer than what a short string keeps inside \";"
        "for (int i = 0; i < 2000; i++) { d.set(\"k\" + i, i); d[tail + i] = \"v\" + i; }"
        "for (int i = 0; i < 2000; i += 2) { d.delete(\"k\" + i); d.delete(tail + i); }"
        "for (int i = 0; i < 2000; i += 2) { d.set(\"k\" + i, i * 2.5); d.set(tail + i, @texts); }"
        "dictionary listed = {{\"p\", 1}, {tail, \"x\"}}; listed = d; array<string>@ all = listed.getKeys();"
        "status = \"\" + d.getSize() + \" \" + all.length() + \" \" + int(d[\"k10\"]) + \" \" + string(d[tail + 11]);"
        "d.deleteAll(); status += \" \" + d.isEmpty();"));
    ASSERT_TRUE(keys) << AllMessages(log);
    EXPECT_EQ(RealTimeHeapCalls(*keys), 0);
    EXPECT_EQ(RealTimeHeapCalls(*keys), 0);
    EXPECT_FALSE(host.RanOutOfRealTimeMemory());
    EXPECT_EQ(host.GetRealTimeMemory()->GetHeapBytes(), 0u);
    std::string status;
    ASSERT_TRUE(host.Evaluate("return status;", &status, host.GetStringTypeId()));
    EXPECT_EQ(status, "4000 4000 25 v11 true");

    std::unique_ptr<IASScript> greedy(host.CompileFunction(
        "dictionary d; for (int i = 0; i < 10000000; i++) d[\"a key longer than a short string \" + i] = i;"));
    ASSERT_TRUE(greedy);
    {
        CRealTimeMemoryScope memory(host.GetRealTimeMemory());
        EXPECT_FALSE(greedy->Execute(nullptr));
    }
    EXPECT_NE(AllMessages(log).find("Out of memory"), std::string::npos) << AllMessages(log);
    EXPECT_TRUE(host.RanOutOfRealTimeMemory());
    host.CollectAllGarbage();
    EXPECT_EQ(RealTimeHeapCalls(*keys), 0);
    EXPECT_FALSE(host.RanOutOfRealTimeMemory());
    ASSERT_TRUE(host.Evaluate("return status;", &status, host.GetStringTypeId()));
    EXPECT_EQ(status, "4000 4000 25 v11 true");
}

TEST_F(ScriptRealTimeMemory, AUsedUpPoolStopsTheRunWithALogLine)
{
    struct Case {
        const char* what;
        const char* code;
    };
    const Case cases[] = {
        {"a string", "string s = 'x'; for (int i = 0; i < 40; i++) s += s;"},
        {"an array", "array<double> a; for (int i = 0; i < 40; i++) a.resize(a.length() * 2 + 1);"},
        {"script objects", "array<Point@> kept; for (int i = 0; i < 1000000; i++) kept.insertLast(Point());"},
        {"a dictionary's keys", "dictionary d; for (int i = 0; i < 10000000; i++) d.set(\"\" + i, i);"},
        {"a dictionary's long keys", "dictionary d; for (int i = 0; i < 10000000; i++) d[\"a key longer than a short string \" + i] = i;"},
        // tinyxml2's documents live on the system heap: counted while a call holds one.
        {"XML trees", "array<XmlNode@> kept; string doc = \"<r\"; for (int i = 0; i < 100; i++) doc += \" a\" + i + \"='v'\";"
                      " doc += \"/>\"; for (int i = 0; i < 1000000; i++) kept.insertLast(XmlParse(doc));"},
        {"an XML document", "string doc = \"<a/>\"; for (int i = 0; i < 16; i++) doc += doc; XmlParse(\"<r>\" + doc + \"</r>\");"},
        {"an XML document written", "XmlNode r; for (int i = 0; i < 100000; i++) r.childNodes.insertLast(XmlNode());"
                                    " string s; XmlWrite(r, s);"},
        {"open files", "array<file@> kept; for (int i = 0; i < 100000; i++) { file f; f.open(\"/dev/null\", \"r\");"
                       " kept.insertLast(f); }"},
    };
    for (const Case& c : cases) {
        log.Clear();
        std::unique_ptr<IASScript> greedy(host.CompileFunction(c.code));
        ASSERT_TRUE(greedy) << c.what;
        {
            CRealTimeMemoryScope memory(host.GetRealTimeMemory());
            EXPECT_FALSE(greedy->Execute(nullptr)) << c.what;
        }
        EXPECT_TRUE(host.RanOutOfRealTimeMemory()) << c.what;
        EXPECT_NE(AllMessages(log).find("Error: script ran out of memory on the audio thread: its real-time pool of 8 MB is used up"),
                  std::string::npos)
            << c.what << ": " << AllMessages(log);
        // What the run held is back once collected: the next run has its pool.
        host.CollectAllGarbage();
        EXPECT_EQ(host.GetRealTimeMemory()->GetHeapBytes(), 0u) << c.what;
        EXPECT_EQ(RealTimeHeapCalls(*update), 0) << c.what;
        EXPECT_FALSE(host.RanOutOfRealTimeMemory()) << c.what;
    }
}

TEST_F(ScriptRealTimeMemory, CodeIsNeitherTranslatedNorLetGoOnARealTimeThread)
{
    auto* compiler = dynamic_cast<CScriptJITCompiler*>(host.GetEngine()->GetJITCompiler());
    if (!compiler)
        GTEST_SKIP() << "scripts run on the interpreter in this run";
    constexpr const char* kLoop = "double x = 0; for (int i = 0; i < 10; i++) x += i; status = \"\" + x;";
    std::unique_ptr<IASScript> early(host.CompileFunction(kLoop));
    std::unique_ptr<IASScript> other(host.CompileFunction("status = \"other\";"));
    ASSERT_TRUE(early && other);
    ASSERT_TRUE(early->Execute(nullptr));
    const unsigned translated = compiler->GetStatistics().functions;
    // The compiled function alone, without the host's wrapper.
    AngelScript::asIScriptFunction* function = dynamic_cast<CASEngine::CASScript&>(*early).GetFunction();
    function->AddRef();
    early.reset();
    {
        CRealTimeMemoryScope memory(host.GetRealTimeMemory());
        // Built here, it runs on the machine.
        std::unique_ptr<IASScript> built(host.CompileFunction(kLoop));
        ASSERT_TRUE(built);
        EXPECT_TRUE(built->Execute(nullptr));
        EXPECT_EQ(compiler->GetStatistics().functions, translated);
        // Translated code let go here waits: its release is the system's work.
        EXPECT_TRUE(other->Execute(nullptr));
        EXPECT_EQ(TestSupport::CountAllHeapCallsIn([function] { function->Release(); }), 0);
    }
    std::string status;
    ASSERT_TRUE(host.Evaluate("return status;", &status, host.GetStringTypeId()));
    EXPECT_EQ(status, "other");
}

// The pages a growing pool gives next get their memory on another thread, ahead of the real-time
// thread's first touch, a bounded step at a time and never twice.
TEST(ScriptRealTimeMemoryPrefault, PagesAheadOfUseGetTheirMemoryOnAnotherThread)
{
    constexpr std::size_t kMegabyte = std::size_t{1} << 20;
    const std::unique_ptr<CScriptRealTimeMemory> memory = CScriptRealTimeMemory::Create(32 * kMegabyte, 64 << 10);
    ASSERT_TRUE(memory);
    void* block = nullptr;
    {
        CRealTimeMemoryScope scope(memory.get());
        block = AllocateScriptMemory(kMegabyte, 16, EScriptSystemHeap::kMalloc, EScriptPoolUse::kRefusable);
    }
    ASSERT_TRUE(block);
    const std::size_t poolBytes = memory->GetPoolBytes();
    // The 3 MB after the block: untouched, so without memory yet.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto after = (reinterpret_cast<std::uintptr_t>(block) + kMegabyte + page - 1) / page * page;
    auto residentPages = [&] {
        std::vector<unsigned char> pages(3 * kMegabyte / page);
        EXPECT_EQ(mincore(reinterpret_cast<void*>(after), 3 * kMegabyte, pages.data()), 0);
        return std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
    };
    EXPECT_EQ(residentPages(), 0);

    std::size_t steps = 0;
    std::size_t populated = 0;
    std::thread([&] {
        while (const std::size_t done = memory->PrefaultAhead(poolBytes, 4 * kMegabyte, kMegabyte)) {
            EXPECT_LE(done, kMegabyte);
            populated += done;
            ++steps;
        }
    }).join();
    if (populated == 0)
        GTEST_SKIP() << "the system cannot populate pages without writing them";
    EXPECT_GE(steps, 4u);
    EXPECT_EQ(residentPages(), static_cast<std::ptrdiff_t>(3 * kMegabyte / page));
    // Reached already: nothing more until the pool grows.
    EXPECT_EQ(memory->PrefaultAhead(poolBytes, 4 * kMegabyte, kMegabyte), 0u);
    CRealTimeMemoryScope scope(memory.get());
    FreeScriptMemory(block, EScriptSystemHeap::kMalloc);
}

// Two instances let their scripts go on two threads at once, again and again: each gives back its
// pool and its heap blocks without touching the rest of the process's heap.
TEST(ScriptReleaseThreads, ScriptsReleasedOnTwoThreadsAtOnceLeaveTheProcessHeapAlone)
{
    // Keys and arrays on the system heap (a load's), then strings and keys in the pool (a block's).
    constexpr const char* kKept = R"(
dictionary loaded;
array<array<double>> buffers;
void initialize() { for (int i = 0; i < 500; i++) loaded["a key longer than a short string " + i] = i; buffers.resize(4); }
void block() { for (uint i = 0; i < buffers.length(); i++) buffers[i].resize(1024); loaded["k" + loaded.getSize()] = "v"; }
)";
    const int trimsBefore = g_heapTrims.load();
    for (int round = 0; round < 6; ++round) {
        CMemMessageLog logs[2];
        std::unique_ptr<CASEngine> hosts[2];
        for (int i = 0; i < 2; ++i) {
            hosts[i] = std::make_unique<CASEngine>();
            hosts[i]->SetMessageLog(&logs[i]);
            ASSERT_TRUE(hosts[i]->Setup());
            ASSERT_TRUE(hosts[i]->AddScriptSection("kept.cxx", kKept));
            ASSERT_TRUE(hosts[i]->Build()) << AllMessages(logs[i]);
            ASSERT_TRUE(hosts[i]->EnableRealTimeMemory(std::size_t{8} << 20, 256 << 10));
            ASSERT_TRUE(hosts[i]->Execute("initialize();")) << AllMessages(logs[i]);
            const std::unique_ptr<IASScript> block(hosts[i]->CompileFunction("block();"));
            ASSERT_TRUE(block) << AllMessages(logs[i]);
            CRealTimeMemoryScope memory(hosts[i]->GetRealTimeMemory());
            ASSERT_TRUE(block->Execute(nullptr)) << AllMessages(logs[i]);
        }
        std::latch start(2);
        std::thread releases[2];
        for (int i = 0; i < 2; ++i)
            releases[i] = std::thread([&start, &host = *hosts[i]] {
                start.arrive_and_wait();
                host.Shutdown();
            });
        for (auto& release : releases)
            release.join();
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(AllMessages(logs[i]).find("Error"), std::string::npos) << AllMessages(logs[i]);
    }
    EXPECT_EQ(g_heapTrims.load(), trimsBefore);
}
