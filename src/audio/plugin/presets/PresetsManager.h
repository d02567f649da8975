#pragma once

// The presets of a plug-in instance as the GUI, the host shell and MIDI program changes see
// them: two lists (factory presets, then user presets, under one global index), their folder
// trees, the current preset, and loading, saving and switching.
//
// The lists and trees are rebuilt by RescanUserPresets (after a save, a deletion of the default
// preset or a program change into a user bank); preset objects taken from a list are valid until
// the next rescan. Callers on other threads than the one that switches presets hold the
// presets lock of the internals (CAudioPluginInternalsBase::GetPresetsLock) while they walk the
// lists.

#include "core/text/CharString.h"
#include "core/containers/Containers.h"
#include "core/events/Events.h"
#include "core/files/Folder.h"

namespace Corvel::Audio::Plugin {

class IPreset {
public:
    // The file name without folder and extension.
    virtual const char* GetName() const = 0;
    // Loads the preset with the context "Preset" and makes it current.
    virtual bool Load() = 0;
    virtual ~IPreset() = default;
};

using IPresets = Containers::IVector<IPreset>;
using IPresetsFolder = Containers::IFolder<int>;

class IPresetsManager {
public:
    virtual IPresets& GetFactoryPresets() = 0;
    // Items are positions in GetFactoryPresets.
    virtual IPresetsFolder& GetFactoryPresetsFolder() = 0;
    virtual IPresets& GetUserPresets() = 0;
    // Items are positions in GetUserPresets (global index = factory count + position).
    virtual IPresetsFolder& GetUserPresetsFolder() = 0;
    virtual void RescanUserPresets() = 0;
    // "Default Settings" until a preset is current.
    virtual Core::CCharString GetCurrentPresetName() const = 0;
    // Empty until a preset is loaded or saved.
    virtual Core::CCharString GetCurrentPresetPath() const = 0;
    // Global index (factory presets first); -1 when the current preset is in neither list.
    virtual int GetCurrentPresetIndex() const = 0;
    // Both wrap around the lists.
    virtual void SelectPreviousPreset() = 0;
    virtual void SelectNextPreset() = 0;
    // Notified when the current preset changes and after every load or save.
    virtual Core::IEventProvider& GetPresetChangedEventProvider() = 0;
    // Makes the path current and looks its index up in the lists.
    virtual void SetCurrentPresetPath(const char* path) = 0;
    // context: the applicative context of the state ("Preset" when null).
    virtual bool SavePresetFile(const char* path, const char* context) = 0;
    virtual bool LoadPresetFile(const char* path, const char* context) = 0;
    // "Default.preset" in the user presets folder, written with the context "Init".
    virtual bool SaveDefaultPreset() = 0;
    // Loads the default preset, or resets every input to its default; always true.
    virtual bool LoadInitPreset() = 0;
    virtual void DeleteDefaultPreset() = 0;
    virtual ~IPresetsManager() = default;
};

} // namespace Corvel::Audio::Plugin
