// A copy of the built bundle shown by corvel-skinrender --bundle, as an author previews a plug-in:
// the plug-in's preset actions act as in its editor (on the presets of the preset reference,
// docs/presets.md), and the status of a script that an exception stopped names its file.

#include "support/CommandOutput.h"
#include "support/MarkdownDoc.h"
#include "vst3/BundleCopyTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_SKINRENDER_EXE) && defined(CORVEL_PRESET_REFERENCE)

namespace fs = std::filesystem;
using namespace BundleCopyTesting;
using CorvelTest::ShellQuoted;

namespace BundlePreviewTesting {

// The renderer's "id=value" lines of --get, in their order, after a run of the given steps.
std::vector<std::pair<std::string, std::string>> Preview(const fs::path& bundle, const std::string& steps)
{
    const std::string output = CorvelTest::CommandOutput(ShellQuoted(CORVEL_SKINRENDER_EXE) + " --bundle " +
                                                         ShellQuoted(bundle.string()) + " " + steps + " 2>/dev/null");
    std::vector<std::pair<std::string, std::string>> values;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            values.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return values;
}

// The renderer's exit code, standard error and picture for one skin file shown by the bundle.
struct SRendered {
    int exitCode = -1;
    std::string errors;
};

SRendered RenderSkin(const fs::path& bundle, const fs::path& skin, const fs::path& png)
{
    const std::string output = CorvelTest::CommandOutput(ShellQuoted(CORVEL_SKINRENDER_EXE) + " --bundle " + ShellQuoted(bundle.string()) +
                                                         " " + ShellQuoted(skin.string()) + " --out " + ShellQuoted(png.string()) +
                                                         " 2>&1 >/dev/null; echo \"exit=$?\"");
    SRendered rendered;
    const std::size_t at = output.rfind("exit=");
    if (at != std::string::npos)
        std::from_chars(output.data() + at + 5, output.data() + output.size(), rendered.exitCode);
    rendered.errors = output.substr(0, at);
    return rendered;
}

double Number(const std::string& text)
{
    double value = 0;
    EXPECT_EQ(std::from_chars(text.data(), text.data() + text.size(), value).ec, std::errc()) << text;
    return value;
}

} // namespace BundlePreviewTesting

using namespace BundlePreviewTesting;

// The reference's example presets are the copy's factory presets: NextPreset loads the first, then
// the second, with the values its table gives.
TEST(BundlePreview, NextPresetLoadsThePresetsOfTheReferenceInTheirOrder)
{
    const CorvelTest::CMarkdownDoc doc(CORVEL_PRESET_REFERENCE);
    ASSERT_FALSE(doc.IsEmpty()) << "cannot read " << CORVEL_PRESET_REFERENCE;
    CBundleCopy copy(CORVEL_BUNDLE_DIR, "preview-presets");
    const fs::path presets = copy.DataFolder() / "Presets";
    fs::remove_all(presets);
    fs::create_directories(presets);
    for (const auto& block : doc.Blocks("## Example", "xml")) {
        const std::size_t start = block.caption.find("`Presets/");
        const std::size_t end = block.caption.find('`', start + 1);
        ASSERT_NE(end, std::string::npos) << "a preset's caption names its file: " << block.caption;
        std::ofstream(presets / block.caption.substr(start + 9, end - start - 9)) << block.text;
    }
    const auto rows = doc.TableRows("## Example");
    ASSERT_EQ(rows.size(), 2u);

    // The example script's own text (its first output string) starts with the gain it was given.
    std::string steps;
    for (std::size_t i = 0; i < rows.size(); ++i)
        steps += " --run-action NextPreset --get current_preset.name --get dsp.input1 --get dsp.input2 --get dsp.input3"
                 " --get dsp.output_string56";
    const auto values = Preview(copy.Bundle(), steps);
    ASSERT_EQ(values.size(), 5 * rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ASSERT_EQ(row.size(), 4u);
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(values[5 * i].second + ".preset", row[0]);
        for (std::size_t p = 1; p < 4; ++p)
            EXPECT_DOUBLE_EQ(Number(values[5 * i + p].second), Number(row[p])) << values[5 * i + p].first;
        const std::string& text = values[5 * i + 4].second;
        EXPECT_DOUBLE_EQ(Number(text.substr(0, text.find(' '))), Number(row[1])) << text;
    }
}

// The script's text (its first output string) read after steps is what the script made of what
// they changed, whichever step it was: the instance runs on its own time, and the read waits for it.
TEST(BundlePreview, TheScriptsTextReadAfterAStepIsWhatItMadeOfTheNewValues)
{
    CBundleCopy copy(CORVEL_BUNDLE_DIR, "preview-catch-up");
    const struct {
        const char* steps;
        const char* text;
    } cases[] = {
        {"--set dsp.input1=5", "5.0 dB, low-pass at 20000 Hz"},
        {"--set dsp.input3=Off", "5.0 dB"},
        {"--set dsp.input3=On --set dsp.input2=0 --set dsp.input1=-2.5", "-2.5 dB, low-pass at 20 Hz"},
        {"--run-action NextPreset", "0.0 dB"},
        {"--run-action NextPreset --set dsp.input1=1", "1.0 dB, low-pass at 400 Hz"},
    };
    std::string steps;
    for (const auto& c : cases)
        steps += std::string(" ") + c.steps + " --get dsp.output_string56";
    const auto values = Preview(copy.Bundle(), steps);
    ASSERT_EQ(values.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(values[i].second, cases[i].text) << cases[i].steps;
}

// A preset's values as the reference's rules read them: a decimal number as far as it is one, a
// text without one at its start as 0 (brought into the range), a value that is not finite or is
// missing as the parameter's default.
TEST(BundlePreview, APresetsValuesAreReadAsTheReferenceSays)
{
    CBundleCopy copy(CORVEL_BUNDLE_DIR, "preview-values");
    const fs::path presets = copy.DataFolder() / "Presets";
    fs::remove_all(presets);
    fs::create_directories(presets);
    const struct {
        const char* entries;
        const char* gain;   // dsp.input1, -24 to 24, default 0
        const char* cutoff; // dsp.input2, 0 to 100, default 100
    } cases[] = {
        {"p1=\"12abc\" p2=\"0x10\"", "12", "0"},
        {"p1=\"abc\" p2=\"nan\"", "0", "100"},
        {"p1=\"-1e1\" p2=\"-5\"", "-10", "0"},
        {"p1=\"inf\"", "0", "100"},
    };
    std::string steps;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::ofstream(presets / ("P" + std::to_string(i) + ".preset"))
            << "<Preset version=\"4\"><inputParams count=\"4\" " << cases[i].entries << "/></Preset>\n";
        steps += " --run-action NextPreset --get dsp.input1 --get dsp.input2";
    }
    const auto values = Preview(copy.Bundle(), steps);
    ASSERT_EQ(values.size(), 2 * std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].entries);
        EXPECT_DOUBLE_EQ(Number(values[2 * i].second), Number(cases[i].gain));
        EXPECT_DOUBLE_EQ(Number(values[2 * i + 1].second), Number(cases[i].cutoff));
    }
}

// The installed copy edited so that reset() raises an exception: the status names the copy by its
// file name, the line and the column, in front, so that a status line shows them.
TEST(BundlePreview, TheStatusOfAScriptStoppedByAnExceptionNamesItsFileFirst)
{
    CBundleCopy copy(CORVEL_BUNDLE_DIR, "preview-status");
    std::string script = ReadWholeFile(copy.Script());
    const std::string reset = "void reset()\n{\n";
    const std::size_t at = script.find(reset);
    ASSERT_NE(at, std::string::npos);
    script.insert(at + reset.size(), "    array<double> none;\n    none[1] = 0;\n");
    std::ofstream(copy.Script(), std::ios::trunc) << script;
    const int line = 1 + static_cast<int>(std::count(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 3;

    const auto values = Preview(copy.Bundle(), "--get dsp.output_string0");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].second, "default.cxx:" + std::to_string(line) + ":5: Exception: Index out of bounds in function 'void reset()'");
}

// A skin the editor would not show, because of its own mistake, is not shown by the renderer
// either: both show the plain view with the first error, at the skin's size, and the renderer
// exits with 1 and logs why. A sound skin shows as it is.
TEST(BundlePreview, ASkinThatFailsByItsOwnMistakeShowsTheEditorsErrorView)
{
    CBundleCopy copy(CORVEL_BUNDLE_DIR, "preview-faulty-skin");
    const struct {
        const char* name;
        const char* markup;
        int exitCode;
        const char* error; // in the log when the skin fails
        int width, height;
    } cases[] = {
        {"sound", "<SKIN width=\"300\" height=\"120\" background_color=\"#102030\"/>", 0, nullptr, 300, 120},
        {"unknown-id",
         "<SKIN width=\"300\" height=\"120\" background_color=\"#102030\">\n"
         "  <TEXT string_id=\"dsp.no_such_string\" width=\"100\" height=\"20\"/>\n</SKIN>\n",
         1, "unknown-id.xml:2: dsp.no_such_string: Unknown identifier", 300, 120},
        {"unreadable", "<SKIN width=\"300\" height=\"120\" background_color=\"#102030\">\n  <SCRIPT script=\"if (1 < 2) {}\"/>\n</SKIN>\n",
         1, "unreadable.xml", 400, 200}, // nothing built: the view's own size
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path skin = copy.Folder() / (std::string(test.name) + ".xml");
        const fs::path png = copy.Folder() / (std::string(test.name) + ".png");
        std::ofstream(skin) << test.markup;
        const SRendered rendered = RenderSkin(copy.Bundle(), skin, png);
        EXPECT_EQ(rendered.exitCode, test.exitCode) << rendered.errors;
        if (test.error) {
            EXPECT_NE(rendered.errors.find(test.error), std::string::npos) << rendered.errors;
        }
        CPicture picture(png.string());
        ASSERT_TRUE(picture.IsValid());
        EXPECT_EQ(picture.Width(), test.width);
        EXPECT_EQ(picture.Height(), test.height);
        // The error view's own background and its text, or the skin's background.
        const SColour background = test.error ? SColour{0xF4, 0xF4, 0xF4} : SColour{0x10, 0x20, 0x30};
        EXPECT_TRUE(Near(picture.At(3, 3), background, 0));
        int text = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                text += Near(picture.At(x, y), background, 8) ? 0 : 1;
        if (test.error) {
            EXPECT_GT(text, 200);
        } else {
            EXPECT_EQ(text, 0);
        }
    }
}

#endif
