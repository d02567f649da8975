#pragma once

// The example package's default skin as its editor shows it: its size, its colours, the gain
// knob's place found in a picture of the editor, and the MENU button's.

#include "vst3/BundleCopyTestSupport.h"
#include "vst3/interfaces/IEditorSnapshot.h"
#include "vst3/interfaces/IPlugView.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace DefaultSkinTesting {

using BundleCopyTesting::CPicture;
using BundleCopyTesting::Near;
using BundleCopyTesting::SColour;
using CorvelExt::VST3Interfaces::ParamID;

// The default skin: 420x240 on #1E2530, with the gain knob's 64-pixel picture at the left: its
// body's centre, the arc left of it lit at 0 dB (the middle of the range), the arc right of it dark.
constexpr int kSkinWidth = 420;
constexpr int kSkinHeight = 240;
constexpr SColour kBackground{0x1E, 0x25, 0x30};
constexpr SColour kKnobBody{70, 77, 89};
constexpr SColour kKnobRing{255, 170, 40};
constexpr SColour kKnobTrack{40, 46, 56};
constexpr int kRingRadius = 28;
constexpr ParamID kGainId = 1;
// The MENU button's centre in the default skin.
constexpr int kMenuButtonX = 190;
constexpr int kMenuButtonY = 22;

struct SPoint {
    int x = -1, y = -1;
};

// The gain knob's centre: its lit arc (from the lower left up to the top at 0 dB) is the first
// ring-coloured area left in the skin's knob row; its leftmost and topmost pixels lie 30 and 31
// pixels from the centre.
inline SPoint FindGainKnob(const CPicture& picture)
{
    SPoint corner{picture.Width(), picture.Height()};
    for (int y = 40; y < std::min(200, picture.Height()); ++y)
        for (int x = 0; x < std::min(140, picture.Width()); ++x)
            if (Near(picture.At(x, y), kKnobRing, 10)) {
                corner.x = std::min(corner.x, x);
                corner.y = std::min(corner.y, y);
            }
    if (corner.x == picture.Width())
        return {};
    return {corner.x + 30, corner.y + 31};
}

// The gain knob's centre in the editor's picture now; none ({}) without a knob or a picture.
inline SPoint GainKnobOf(CorvelExt::VST3Interfaces::IPlugView* view)
{
    using namespace CorvelExt::VST3Interfaces;
    auto snapshot = TInterfacePtr<IEditorSnapshot>::Query(view);
    const std::string png = (std::filesystem::temp_directory_path() / "default-skin-knob.png").string();
    if (!snapshot || snapshot->saveSnapshot(png.c_str()) != kResultOk)
        return {};
    const SPoint knob = FindGainKnob(CPicture(png));
    std::filesystem::remove(png);
    return knob;
}

} // namespace DefaultSkinTesting
