#pragma once

// Tests draw text with fonts of their own choosing: a fontconfig file naming only the DejaVu fonts
// (fonts-dejavu-core), so that the machine's fonts and settings never change what they measure.
// Register the environment once per test program:
//   const auto* kPinnedFonts = ::testing::AddGlobalTestEnvironment(new CorvelTest::CPinnedFontsEnvironment);
// It must run before the first font is made (fontconfig reads the file once).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace CorvelTest {

inline void PinTestFonts()
{
    const char* home = std::getenv("HOME");
    const std::string folder = home != nullptr ? home : "/tmp";
    const std::string path = folder + "/corvel-test-fonts.conf";
    std::ofstream conf(path);
    conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
         << "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
         << "  <cachedir>" << folder << "/.cache/fontconfig</cachedir>\n"
         << "  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
         << "  <alias><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>\n"
         << "  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>\n"
         << "</fontconfig>\n";
    conf.close();
    setenv("FONTCONFIG_FILE", path.c_str(), 1);
}

class CPinnedFontsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { PinTestFonts(); }
};

} // namespace CorvelTest
