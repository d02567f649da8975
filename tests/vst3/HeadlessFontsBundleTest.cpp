// The built bundle through the command-line host without a display: an instance that renders and
// never opens its editor sets up no fonts; its editor's first open does.

#include "platform/processes/Process.h"
#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace {

namespace fs = std::filesystem;
using CorvelTest::ShellQuoted;

// A fontconfig configuration of the test's own: its font folder and a cache folder that fontconfig
// makes and fills as it sets itself up, which tells whether it did.
class HeadlessFontsBundle : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("headless-fonts-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "home");
        std::ofstream(m_root / "fonts.conf")
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>"
            << "<dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>" << Cache().string()
            << "</cachedir></fontconfig>\n";
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path Cache() const { return m_root / "cache"; }

    // The host's command with the test's configuration, home and no display; its output in output.
    int Host(const std::string& arguments, std::string& output) const
    {
        const std::string line = "env -u DISPLAY FONTCONFIG_FILE=" + ShellQuoted((m_root / "fonts.conf").string()) +
                                 " HOME=" + ShellQuoted((m_root / "home").string()) + " XDG_CONFIG_HOME=" +
                                 ShellQuoted((m_root / "home" / "config").string()) + " " +
                                 ShellQuoted(CORVEL_VST3HOST_EXE) + " " + arguments + " 2>&1";
        return Corvel::Platform::RunShellCommand(line.c_str(), &output);
    }

    fs::path m_root;
};

TEST_F(HeadlessFontsBundle, ARenderSetsUpNoFontsAndTheEditorsFirstOpenDoes)
{
    if (!fs::is_directory("/usr/share/fonts/truetype/dejavu"))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    std::string output;
    ASSERT_EQ(Host("render " + ShellQuoted(CORVEL_BUNDLE_DIR) + " --duration 0.2 --out " +
                       ShellQuoted((m_root / "out.wav").string()),
                   output),
              0)
        << output;
    EXPECT_FALSE(fs::exists(Cache())) << "a render set fontconfig up:\n" << output;

    const std::string png = (m_root / "editor.png").string();
    ASSERT_EQ(Host("editor " + ShellQuoted(CORVEL_BUNDLE_DIR) + " --snapshot " + ShellQuoted(png), output), 0)
        << output;
    EXPECT_TRUE(fs::exists(Cache() / "CACHEDIR.TAG")) << "the editor's open set no fonts up:\n" << output;
    EXPECT_TRUE(fs::exists(png)) << output;
}

} // namespace

#endif
