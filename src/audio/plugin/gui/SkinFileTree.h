#pragma once

// The tree of skin files that the skins menu lists (factory and user folders), and the
// collections the settings windows work on.

#include "audio/plugin/midi/MIDICCSetting.h"
#include "core/text/CharString.h"
#include "core/containers/DynamicVector.h"
#include "core/files/Folder.h"
#include "core/containers/ValueVector.h"
#include "datamodel/values/CaptureObjects.h"

namespace Corvel::Audio::Plugin {

// One skin file as the menu shows it: its name without the extension, and its full path.
struct SkinFile {
    Core::CCharString name;
    Core::CCharString path;
};

using CSkinFolder = Containers::Folder<SkinFile>;
using ISkinFolder = Containers::IFolder<SkinFile>;

// A working copy of MIDI CC settings, edited by a settings window before it is applied.
using CMIDICCSettingsCopy = CoreUtilities::TDynamicCollection<CMIDICCSetting, IMIDICCSetting>;

// The parameters a settings window shows, over the caller's array (not copied).
using CSettingsParamList =
    Containers::TVectorAdapter<DataModel::TICaptureObject<double, DataModel::Objects::IConstParamInfo>*,
                               DataModel::TIConstCaptureObject<double, DataModel::Objects::IConstParamInfo>,
                               Core::Array<DataModel::TICaptureObject<double, DataModel::Objects::IConstParamInfo>*>>;

} // namespace Corvel::Audio::Plugin
