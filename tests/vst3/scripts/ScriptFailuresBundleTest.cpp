// Every script of the repository made to fail, through the built bundle: each DSP script (the
// package's, the tests' and the fuzz corpus', the benchmarks' fixtures, the docs' examples) is
// broken in the ways authors break theirs and rendered by the command-line host, and each skin
// script (canvases, actions, value handlers) broken and drawn by the headless renderer. Each must
// end with its line and nothing else: no signal, no sanitizer report. A failed compile takes apart
// what the library made for it (template instances among it), which a cache kept outside the
// library must follow.

#include "support/CommandOutput.h"
#include "vst3/BundleCopyTestSupport.h"
#include "vst3/ScriptRenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE) && defined(CORVEL_SOURCE_TREE) && \
    defined(CORVEL_SKINRENDER_EXE)

namespace {

namespace fs = std::filesystem;

struct SSource {
    std::string name; // where it comes from, for the failure message
    std::string text;
};

// The examples of a Markdown page: indented blocks that define an entry point.
void AddDocExamples(const fs::path& page, std::vector<SSource>& sources)
{
    std::istringstream lines(BundleCopyTesting::ReadWholeFile(page));
    std::string block, line;
    auto flush = [&] {
        if (block.find("void process") != std::string::npos || block.find("void initialize") != std::string::npos)
            sources.push_back({page.filename().string() + " example", block});
        block.clear();
    };
    while (std::getline(lines, line)) {
        if (line.rfind("    ", 0) == 0)
            block += line.substr(4) + "\n";
        else if (!line.empty())
            flush();
    }
    flush();
}

std::vector<SSource> RepositoryScripts()
{
    std::vector<SSource> sources;
    const fs::path root = CORVEL_SOURCE_TREE;
    for (const char* folder : {"package", "tests", "fuzz", "bench", "docs", "tools"}) {
        if (!fs::is_directory(root / folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (entry.is_regular_file() && entry.path().extension() == ".cxx")
                sources.push_back({fs::relative(entry.path(), root).string(), BundleCopyTesting::ReadWholeFile(entry.path())});
            else if (entry.is_regular_file() && entry.path().extension() == ".md")
                AddDocExamples(entry.path(), sources);
        }
    }
    std::sort(sources.begin(), sources.end(), [](const SSource& a, const SSource& b) { return a.name < b.name; });
    return sources;
}

// A line between two top-level declarations near the middle of a script, outside any comment
// (a comment would swallow what is put there).
std::size_t MiddleBoundary(const std::string& text)
{
    std::vector<std::size_t> boundaries;
    int depth = 0;
    bool inComment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (inComment) {
            if (text.compare(i, 2, "*/") == 0)
                inComment = false, ++i;
            continue;
        }
        if (text.compare(i, 2, "/*") == 0) {
            inComment = true, ++i;
            continue;
        }
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos)
                break;
        }
        if (text[i] == '{')
            ++depth;
        else if (text[i] == '}')
            --depth;
        if (text[i] == '\n' && depth == 0)
            boundaries.push_back(i + 1);
    }
    return boundaries.empty() ? 0 : boundaries[boundaries.size() / 2];
}

std::string ThrowingInitialize(const std::string& script)
{
    static const std::regex existing(R"(void\s+initialize\s*\(\s*\)\s*\{)");
    std::smatch found;
    const std::string thrown = " throw(\"initialize fails\");";
    if (std::regex_search(script, found, existing))
        return script.substr(0, found.position(0) + found.length(0)) + thrown +
               script.substr(found.position(0) + found.length(0));
    return script + "\nvoid initialize() {" + thrown + " }\n";
}

struct SBreak {
    const char* name;
    std::function<std::string(const std::string&)> apply;
    const char* line; // the render's output tells it
};

const std::vector<SBreak>& Breaks()
{
    static const std::vector<SBreak> breaks = {
        {"an undefined name at the end",
         [](const std::string& s) { return s + "\nvoid brokenAtTheEnd() { undefinedName = 1; }\n"; },
         "No matching symbol 'undefinedName'"},
        {"an undefined name at the top",
         [](const std::string& s) { return "double brokenAtTheTop = undefinedName;\n" + s; },
         "No matching symbol 'undefinedName'"},
        {"a syntax error in the middle",
         [](const std::string& s) {
             const std::size_t at = MiddleBoundary(s);
             return s.substr(0, at) + "void ) broken (\n" + s.substr(at);
         },
         "Error: Expected"},
        {"a type mismatch inside a function",
         [](const std::string& s) { return s + "\nvoid mismatched() { int n = \"text\"; }\n"; },
         "Can't implicitly convert from 'const string' to 'int'"},
        {"a global whose initialiser throws",
         [](const std::string& s) {
             return s + "\nint throwingInit() { throw(\"global fails\"); return 0; }\nint throwing = throwingInit();\n";
         },
         "global fails"},
        {"an initialize that throws", ThrowingInitialize, "initialize fails"},
    };
    return breaks;
}

bool SanitizerSpoke(const std::string& output)
{
    return output.find("Sanitizer") != std::string::npos || output.find("runtime error:") != std::string::npos;
}

// Runs job(bundle, i) for i in [0, count) on a few workers, each with a bundle copy of its own.
void OnWorkers(const std::string& name, std::size_t count,
               const std::function<void(const BundleCopyTesting::CBundleCopy&, std::size_t)>& job)
{
    // Each run is a process of its own, which waits on its start as much as it computes.
    const unsigned workers = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<BundleCopyTesting::CBundleCopy>> copies;
    for (unsigned w = 0; w < workers; ++w)
        copies.push_back(
            std::make_unique<BundleCopyTesting::CBundleCopy>(CORVEL_BUNDLE_DIR, name + "-" + std::to_string(w)));
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            for (std::size_t i; (i = next.fetch_add(1)) < count;)
                job(*copies[w], i);
        });
    for (auto& thread : threads)
        thread.join();
}

struct SOutcome {
    std::string what;
    int status = -1;
    std::string output;
};

std::string Host(const std::string& arguments)
{
    return CorvelTest::ShellQuoted(CORVEL_VST3HOST_EXE) + " " + arguments + " 2>&1";
}

// What the host renders of the bundle copy's script: a short tone (written once per copy), the log on.
std::string RenderArguments(const BundleCopyTesting::CBundleCopy& bundle)
{
    const std::string tone = (bundle.Folder() / "tone.wav").string();
    if (!fs::exists(tone))
        ScriptRenderTesting::WriteTone(tone, 256);
    return "render " + CorvelTest::ShellQuoted(bundle.Bundle().string()) + " --in " + CorvelTest::ShellQuoted(tone) +
           " --log";
}

} // namespace

// The scripts are dealt to a few shards, each a test program run of its own, so that no one run
// holds all the renders.
constexpr std::size_t kScriptShards = 4;

class RepositoryScriptsBroken : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RepositoryScriptsBroken, EachEndsWithItsLineAndNothingElse)
{
    const std::vector<SSource> all = RepositoryScripts();
    ASSERT_GE(all.size(), 20u) << "the repository's scripts were not found under " << CORVEL_SOURCE_TREE;
    std::vector<SSource> sources;
    for (std::size_t i = GetParam(); i < all.size(); i += kScriptShards)
        sources.push_back(all[i]);
    const auto& breaks = Breaks();
    // Each script as it is first, then broken in each way: a script that fails already (the
    // tests' failing scripts) may fail first in its own way.
    const std::size_t kinds = breaks.size() + 1;
    std::vector<SOutcome> outcomes(sources.size() * kinds);
    OnWorkers("broken-scripts-" + std::to_string(GetParam()), outcomes.size(), [&](const BundleCopyTesting::CBundleCopy& bundle, std::size_t i) {
        const SSource& source = sources[i / kinds];
        const std::size_t kind = i % kinds;
        std::ofstream(bundle.Script(), std::ios::trunc)
            << (kind == 0 ? source.text : breaks[kind - 1].apply(source.text));
        SOutcome& outcome = outcomes[i];
        outcome.what = source.name + (kind == 0 ? std::string(" as it is") : " with " + std::string(breaks[kind - 1].name));
        outcome.status = Corvel::Platform::RunShellCommand(Host(RenderArguments(bundle)).c_str(), &outcome.output);
    });
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const SOutcome& outcome = outcomes[i];
        const std::size_t kind = i % kinds;
        EXPECT_FALSE(SanitizerSpoke(outcome.output)) << outcome.what << ":\n" << outcome.output;
        if (kind == 0) {
            EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.what << ":\n" << outcome.output;
            continue;
        }
        EXPECT_EQ(outcome.status, 1) << outcome.what << ":\n" << outcome.output;
        if (outcomes[i - kind].status == 0) {
            EXPECT_NE(outcome.output.find(breaks[kind - 1].line), std::string::npos)
                << outcome.what << ":\n" << outcome.output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shard1, RepositoryScriptsBroken, ::testing::Values(std::size_t{0}));
INSTANTIATE_TEST_SUITE_P(Shard2, RepositoryScriptsBroken, ::testing::Values(std::size_t{1}));
INSTANTIATE_TEST_SUITE_P(Shard3, RepositoryScriptsBroken, ::testing::Values(std::size_t{2}));
INSTANTIATE_TEST_SUITE_P(Shard4, RepositoryScriptsBroken, ::testing::Values(std::size_t{3}));

// The array types the failed compile made for itself, each shape followed by an undefined name, as
// a host's scan (info), a render and an editor's picture meet them.
TEST(ScriptFailuresBundle, FailedCompilesThatMadeArrayTypesEndWithTheLineInEveryCommand)
{
    const char* shapes[] = {
        "array<double> inputParameters(1);\nvoid f() { array<float> m; }\n"
        "void processSample(array<double>& s) { s[0] = nosuch; }\n",
        "void f() { array<float> m; }\nvoid g() { nosuch = 1; }\n",
        "array<array<float>> m;\nvoid g() { nosuch = 1; }\n",
        "void f() { array<array<float>> m; }\nvoid g() { nosuch = 1; }\n",
        "void f() { array<array<int>> m; }\nvoid g() { nosuch = 1; }\n",
    };
    const char* commands[] = {"render", "info", "editor"};
    constexpr std::size_t kCommands = std::size(commands);
    std::vector<SOutcome> outcomes(std::size(shapes) * kCommands);
    OnWorkers("array-shapes", outcomes.size(), [&](const BundleCopyTesting::CBundleCopy& bundle, std::size_t i) {
        std::ofstream(bundle.Script(), std::ios::trunc) << shapes[i / kCommands];
        const std::string command = commands[i % kCommands];
        std::string arguments = command + " " + CorvelTest::ShellQuoted(bundle.Bundle().string());
        if (command == "render")
            arguments = RenderArguments(bundle);
        else if (command == "editor")
            arguments += " --snapshot " + CorvelTest::ShellQuoted((bundle.Folder() / "editor.png").string());
        SOutcome& outcome = outcomes[i];
        outcome.what = std::string(command) + " of shape " + std::to_string(i / kCommands);
        outcome.status = Corvel::Platform::RunShellCommand(Host(arguments).c_str(), &outcome.output);
    });
    for (const SOutcome& outcome : outcomes) {
        EXPECT_EQ(outcome.status, 1) << outcome.what << ":\n" << outcome.output;
        EXPECT_NE(outcome.output.find("No matching symbol 'nosuch'"), std::string::npos)
            << outcome.what << ":\n" << outcome.output;
        EXPECT_FALSE(SanitizerSpoke(outcome.output)) << outcome.what << ":\n" << outcome.output;
    }
}

namespace {

struct SSkinScript {
    std::string skin; // the file, relative to the source tree
    std::string text; // the whole skin
    std::size_t valueAt = 0, valueLength = 0; // the script attribute's value in it
};

// Every script attribute (render_script, script, on_value_changed_script ...) of the repository's
// skins.
std::vector<SSkinScript> RepositorySkinScripts()
{
    std::vector<SSkinScript> scripts;
    const fs::path root = CORVEL_SOURCE_TREE;
    static const std::regex attribute(R"(\b[a-z_]*script="([^"]*)\")");
    for (const char* folder : {"package", "docs", "tests"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".xml")
                continue;
            const std::string text = BundleCopyTesting::ReadWholeFile(entry.path());
            if (text.find("<SKIN") == std::string::npos)
                continue;
            for (auto it = std::sregex_iterator(text.begin(), text.end(), attribute); it != std::sregex_iterator();
                 ++it) {
                if ((*it)[1].length() == 0)
                    continue;
                scripts.push_back({fs::relative(entry.path(), root).string(), text,
                                   static_cast<std::size_t>((*it).position(1)),
                                   static_cast<std::size_t>((*it)[1].length())});
            }
        }
    }
    return scripts;
}

} // namespace

TEST(ScriptFailuresBundle, EverySkinScriptOfTheRepositoryBrokenIsToldAndTheSkinDrawn)
{
    const std::vector<SSkinScript> scripts = RepositorySkinScripts();
    ASSERT_GE(scripts.size(), 5u) << "the repository's skin scripts were not found";
    const std::pair<const char*, std::function<std::string(const std::string&)>> breaks[] = {
        {"an undefined name at the end", [](const std::string& s) { return s + "&#10;undefinedName = 1;"; }},
        {"an undefined name at the top", [](const std::string& s) { return "undefinedName = 1;&#10;" + s; }},
        {"a syntax error", [](const std::string& s) { return s + "&#10;) broken ("; }},
    };
    constexpr std::size_t kBreaks = std::size(breaks);
    std::vector<SOutcome> outcomes(scripts.size() * kBreaks);
    OnWorkers("broken-skin-scripts", outcomes.size(), [&](const BundleCopyTesting::CBundleCopy& copy, std::size_t i) {
        const SSkinScript& script = scripts[i / kBreaks];
        const auto& broken = breaks[i % kBreaks];
        // The skin where it was, so that its pictures and sub-skins are found; written beside them.
        const fs::path original = fs::path(CORVEL_SOURCE_TREE) / script.skin;
        const fs::path folder = copy.Folder() / ("skin-" + std::to_string(i));
        fs::create_directories(folder);
        fs::copy(original.parent_path(), folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const std::string value = script.text.substr(script.valueAt, script.valueLength);
        std::ofstream(folder / original.filename(), std::ios::trunc)
            << script.text.substr(0, script.valueAt) << broken.second(value)
            << script.text.substr(script.valueAt + script.valueLength);
        SOutcome& outcome = outcomes[i];
        outcome.what = script.skin + " (script at " + std::to_string(script.valueAt) + ") with " + broken.first;
        outcome.status = Corvel::Platform::RunShellCommand(
            (CorvelTest::ShellQuoted(CORVEL_SKINRENDER_EXE) + " --bundle " +
             CorvelTest::ShellQuoted(copy.Bundle().string()) + " " +
             CorvelTest::ShellQuoted((folder / original.filename()).string()) + " --out " +
             CorvelTest::ShellQuoted((folder / "out.png").string()) + " 2>&1")
                .c_str(),
            &outcome.output);
        fs::remove_all(folder);
    });
    for (const SOutcome& outcome : outcomes) {
        // Drawn with the script's line as a warning, or failed with it as an error: never a
        // signal or a report.
        EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.what << ":\n" << outcome.output;
        EXPECT_FALSE(SanitizerSpoke(outcome.output)) << outcome.what << ":\n" << outcome.output;
        EXPECT_NE(outcome.output.find(outcome.status == 0 ? "drawn with" : "error:"), std::string::npos)
            << outcome.what << ":\n" << outcome.output;
    }
}

#endif
