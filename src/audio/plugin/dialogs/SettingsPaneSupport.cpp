/*
 * Makes the small objects the settings panes build on: a value descriptor, a background drawer and
 * a boolean wrapper over an enabled state.
 */
#include "audio/plugin/dialogs/SettingsPaneSupport.h"

#include "graphics/ImageDrawers.h"
#include "gui/controls/ControlTheme.h"

namespace Corvel::Audio::Plugin {

CSettingsParamInfo MakeSettingsParamInfo(DataModel::EParamType type, double min, double max, double defaultValue)
{
    CSettingsParamInfo info(DataModel::kParamTypeReal);
    info.SetMin(min);
    info.SetMax(max);
    info.SetDefaultValue(defaultValue);
    // The type is set last, over a range and default given to a real-valued descriptor.
    info.SetType(type);
    return info;
}

Graphics::I2DGraphics* CreatePaneBackground()
{
    const auto& c = GUI::ControlTheme::kWindowBackground;
    const std::uint8_t rgb[3] = {c.r, c.g, c.b};
    return new Graphics::CColorDrawer(rgb, false);
}

CEnableWrapper* NewEnableWrapper(Core::IEnable& enable)
{
    // No change event is passed, unlike in NewValueWrapper.
    auto* wrapper = new CEnableWrapper(
        &enable, [](Core::IEnable* e) { return e->IsEnabled(); }, [](Core::IEnable* e, bool on) { e->SetEnabled(on); });
    wrapper->GetWritableInfo().CopyFrom(MakeSettingsParamInfo(kSettingsBooleanType, 0, 1, 0));
    return wrapper;
}

} // namespace Corvel::Audio::Plugin
