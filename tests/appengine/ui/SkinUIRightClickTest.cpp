// A right click on a skin runs the model action its root names in "right_click_action", as the
// headless renderer's --right-click shows: here an action that opens a URL through the desktop's
// opener, which the test replaces with a script of its own first on PATH.

#include "SkinTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The opener runs detached from the tool: its trace is waited for, bounded.
std::string WaitForFile(const std::filesystem::path& path)
{
    const auto deadline = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(SkinUIRightClick, RunsTheModelActionOfTheSkin)
{
    SkinTest::CTempSkinFolder folder;
    const std::filesystem::path opened = folder.Path() / "opened";
    const std::string opener = folder.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + opened.string() +
                                                                ".part\" && mv \"" + opened.string() + ".part\" \"" +
                                                                opened.string() + "\"\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const std::string skin = folder.Write("skin.xml", R"(<SKIN width="40" height="40" right_click_action="help">
  <FUNCTION_INVOKE_ACTION id="help" function="OpenUrl" arg_url="'https://example.org/help'"/>
  <ROW><WIDGET width="40" height="40" background_color="#FF0000"/></ROW>
</SKIN>)");

    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((folder.Path() / "bin").string() + ":" + path).c_str(), 1);
    const SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, skin, "--right-click", "20,20"});
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(WaitForFile(opened), "https://example.org/help") << run.output;
}

} // namespace
