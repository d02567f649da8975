#pragma once

// What the settings panes share: their background, the descriptors of their plain values and the
// writable wrappers through which the parameter controls edit an observable value or the enabled
// state of another control.

#include "core/events/Enable.h"
#include "core/events/Values.h"
#include "datamodel/values/ValueWrappers.h"
#include "graphics/Graphics2D.h"

namespace Corvel::Audio::Plugin {

using CSettingsParamInfo = DataModel::Objects::CParamInfo;
using ISettingsParamInfo = DataModel::Objects::IConstParamInfo;

template <class T>
using TValueWrapper = DataModel::TCaptureValueWrapper<Core::TIValue<T>, ISettingsParamInfo, CSettingsParamInfo, T, T>;
using CEnableWrapper = DataModel::TCaptureValueWrapper<Core::IEnable, ISettingsParamInfo, CSettingsParamInfo, bool, bool>;

inline constexpr DataModel::EParamType kSettingsBooleanType = 0;
inline constexpr DataModel::EParamType kSettingsIntegerType = 1;

// A real-valued descriptor given its type, range and default afterwards, as every descriptor of
// the panes is made.
CSettingsParamInfo MakeSettingsParamInfo(DataModel::EParamType type, double min, double max, double defaultValue);

// The pane background: the window background colour, not mouse-sensitive. The caller owns it.
Graphics::I2DGraphics* CreatePaneBackground();

// A wrapper over an observable value with a copy of info. It reports the value's own event, so
// that the controls on it follow changes made elsewhere too; it owns its capture.
template <class T>
TValueWrapper<T>* NewValueWrapper(Core::TIValue<T>& value, const ISettingsParamInfo& info)
{
    auto* wrapper = new TValueWrapper<T>(
        &value, [](Core::TIValue<T>* v) { return v->GetValue(); }, [](Core::TIValue<T>* v, T x) { v->SetValue(x); },
        &value.GetValueChangedEventProvider());
    wrapper->GetWritableInfo().CopyFrom(info);
    return wrapper;
}

// The enabled state of a control as a boolean parameter.
CEnableWrapper* NewEnableWrapper(Core::IEnable& enable);

} // namespace Corvel::Audio::Plugin
