#pragma once

// Pictures and skins of the knob, slider and meter tests: film strips and bars written by the test
// in solid colours, so that a pixel tells which frame or which part is shown.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "core/diagnostics/MessageLog.h"
#include "core/events/Command.h"
#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"
#include "graphics/DrawingUtilities.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ControlSkinTest {

using namespace Corvel;

// A listener that runs a function of the test.
using CCall = Core::CFunctionCommand;

// 0xAARRGGBB of opaque colours, as the skin widget reads pixels.
inline constexpr std::uint32_t Opaque(std::uint32_t rgb) { return 0xFF000000u | rgb; }

// A strip of frames of frameSize, one solid colour (0xRRGGBB) each, stacked downwards (vertical) or
// side by side.
inline void WriteStrip(const std::filesystem::path& path, Core::C2DSize frameSize, const std::vector<std::uint32_t>& colors,
                       bool vertical = true)
{
    const int n = static_cast<int>(colors.size());
    Graphics::CDIBBitmap strip(vertical ? Core::C2DSize(frameSize.width, frameSize.height * n)
                                        : Core::C2DSize(frameSize.width * n, frameSize.height),
                               32);
    std::unique_ptr<Graphics::IDrawSurface> surface(strip.CreateDrawSurface());
    for (int i = 0; i < n; ++i) {
        const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(colors[i] >> 16), static_cast<std::uint8_t>(colors[i] >> 8),
                                     static_cast<std::uint8_t>(colors[i])};
        Graphics::SetSourceColor(*surface, rgb, 1.0);
        Graphics::FillRectangle(*surface, vertical ? Core::C2DRectangle(0, frameSize.height * i, frameSize.width, frameSize.height)
                                                   : Core::C2DRectangle(frameSize.width * i, 0, frameSize.width, frameSize.height));
    }
    surface->Flush();
    ASSERT_TRUE(Graphics::SaveBitmapAsPNG(strip, path.string().c_str()));
}

// A skin file in a folder of its own, loaded into an offscreen skin widget.
struct CControlSkin {
    SkinTest::CTempSkinFolder folder;
    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget widget{log};

    bool Load(const std::string& xml, double scale = 1.0)
    {
        widget.SetScale(scale);
        const std::string path = folder.Write("skin.xml", xml);
        return widget.LoadFile(path.c_str());
    }
    std::string Log(bool withInfos = true) const { return SkinTest::LogLines(log, withInfos); }
    const std::filesystem::path& Folder() const { return folder.Path(); }

    template <class I>
    I* Find(const char* id)
    {
        return AppEngine::GetTypedObject<I>(widget.GetModel().GetObjects(), id, false);
    }
    DataModel::Objects::ICaptureParam* Param(const char* id) { return Find<DataModel::Objects::ICaptureParam>(id); }
    const DataModel::Objects::IConstCaptureParam* ConstParam(const char* id)
    {
        return Find<DataModel::Objects::IConstCaptureParam>(id);
    }
    double Value(const char* id)
    {
        const auto* param = ConstParam(id);
        return param ? param->GetValue() : -1000.0;
    }
};

} // namespace ControlSkinTest
