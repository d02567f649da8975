#pragma once

// The presets part of the plug-in internals: the factory and user preset lists under one global
// index, their folder trees, the current preset (name, path, index, MIDI bank), the user's
// default preset, and loading, saving and switching presets. A preset is read and written
// through the state it is given (the internals' state chunk).
//
// Threads: the GUI thread and the host's threads load, save and select; the pending-changes tick
// on the shared message-loop thread selects for program changes and preset steps; the audio
// thread only stores the bank of a program change (an atomic, no lock). Lock: presetsLock
// (re-entrant), held while a preset file is read or written, so every lock the state takes
// (the block steps' DSP state lock) comes inside it.

#include "audio/plugin/PluginMessageLog.h"
#include "audio/plugin/presets/PresetsManager.h"
#include "core/containers/Array.h"
#include "core/text/CharString.h"
#include "core/threads/CriticalSection.h"
#include "core/files/Folder.h"
#include "core/events/MTEventProvider.h"
#include "core/containers/ValueVector.h"
#include "serialization/DataStreams.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Corvel::Audio::Plugin {

class CPluginPresets;
class IAudioPluginDataPath;

// The attribute that tells in which context a state or preset is read or written ("Preset", "Init").
inline constexpr char kContextKey[] = "ApplicativeContext";

// One preset file of a list. Its index is its global index in the presets part's lists.
class CXMLPresetFile : public virtual IPreset {
public:
    CXMLPresetFile(CPluginPresets* presets, const char* path, int index);

    const char* GetName() const override { return m_name.GetString(); }
    bool Load() override { return Load(nullptr); }
    // Loads with the applicative context (null: "Preset") and makes the index current.
    virtual bool Load(const char* context);

    const Core::CCharString& GetPath() const { return m_path; }
    int GetIndex() const { return m_index; }

private:
    Core::CCharString m_path;
    Core::CCharString m_name;
    int m_index = -1;
    CPluginPresets* m_presets;
};

using CPresetFiles = Core::Array<CXMLPresetFile*>;
using CPresetsView = Containers::TVectorAdapter<CXMLPresetFile*, IPreset, CPresetFiles>;
using CPresetsFolder = Containers::Folder<int, int>;

class CPluginPresets {
public:
    // state: what a preset file holds; paths: where the factory and user presets lie. Both
    // outlive the part.
    CPluginPresets(Serialization::ISerializable& state, const IAudioPluginDataPath& paths, const CPluginMessageLog& log);
    ~CPluginPresets();
    CPluginPresets(const CPluginPresets&) = delete;
    CPluginPresets& operator=(const CPluginPresets&) = delete;

    void ScanFactoryPresets();
    // Mode 2 (decide from the factory presets) becomes 1 when a "Default" preset lies in a
    // factory folder whose name starts with "Factory", else 0; other modes stay.
    int ChooseDefaultPresetMode(int mode) const;
    void RescanUserPresets();

    IPresets& GetFactoryPresets() { return m_factoryPresetsView; }
    IPresetsFolder& GetFactoryPresetsFolder() { return m_factoryPresetsFolder; }
    IPresets& GetUserPresets() { return m_userPresetsView; }
    IPresetsFolder& GetUserPresetsFolder() { return m_userPresetsFolder; }
    Core::CCharString GetCurrentPresetName() const;
    Core::CCharString GetCurrentPresetPath() const;
    int GetCurrentPresetIndex() const { return m_currentPresetIndex.load(std::memory_order_acquire); }
    void SetCurrentPresetIndex(int index);
    void SetCurrentPresetPath(const char* path);
    // Loads the preset of that global index, wrapping around the ends of the lists.
    void SelectPreset(int index);
    // The global index of a MIDI program of a bank (0 factory, 1.. user banks; a user bank
    // rescans the user presets first), -1 when the bank holds no such program.
    int FindProgramPreset(int bank, int program);
    // index: the preset's global index, or -1 to look it up from the path.
    bool LoadPresetFile(const char* path, const char* context, int index);
    bool SavePresetFile(const char* path, const char* context);
    bool SaveDefaultPreset();
    // False when there is no default preset or it cannot be read.
    bool LoadDefaultPreset();
    void DeleteDefaultPreset();
    Core::IEventProvider& GetPresetChangedEventProvider() { return m_presetChangedEvent; }

    // MIDI bank of the current preset: 0 factory (or none), 1.. user banks.
    int GetCurrentBank() const { return m_bank.load(std::memory_order_relaxed); }
    // The bank a program change selected (audio thread).
    void StoreCurrentBank(int bank) { m_bank.store(bank, std::memory_order_relaxed); }
    std::vector<int> GetUserBankStarts() const;
    Core::CCharString GetDefaultPresetPath() const;
    System::CCriticalSection& GetLock() const { return m_presetsLock; }

    // The state chunk's current-preset entries. Reading keeps a stored path that leaves the
    // presets folders out (logged); defaultPresetMode != 0 also looks for a missing relative
    // path in the factory folder's "Factory Presets".
    bool WriteCurrentPreset(Serialization::IWriteDataStream& stream) const;
    void ReadCurrentPreset(const Serialization::IReadDataStream& stream, int defaultPresetMode);

private:
    int ScanPresetFolder(const char* folderPath, CPresetsFolder& folder, CPresetFiles& presets, int baseIndex,
                         std::vector<int>* bankStarts, int depth = 0);
    static void DeletePresets(CPresetFiles& presets);
    void UpdateCurrentIndexFromPath();
    // The index of the presets root (0 factory, 1 user) that contains path, made relative to it; -1.
    int MakePresetPathRelative(Core::CCharString& path) const;
    // A relative preset path made absolute under the presets root of that index (0 factory, 1 user).
    void ResolvePresetPath(Core::CCharString& path, int root) const;
    void Log(int type, const char* text) const { m_log.Log(type, text); }

    Serialization::ISerializable& m_state;
    const IAudioPluginDataPath& m_paths;
    const CPluginMessageLog& m_log;
    // Written by the audio thread for a program change too.
    std::atomic<std::int32_t> m_bank{0};
    // Everything below is guarded by m_presetsLock.
    System::CMTEventProvider m_presetChangedEvent;
    Core::CCharString m_currentPresetName{"Default Settings"};
    Core::CCharString m_currentPresetPath;
    std::atomic<int> m_currentPresetIndex{-1};
    mutable System::CCriticalSection m_presetsLock;
    CPresetFiles m_factoryPresets;
    CPresetsView m_factoryPresetsView{m_factoryPresets};
    CPresetsFolder m_factoryPresetsFolder{"Factory Presets"};
    CPresetsView m_userPresetsView{m_userPresets};
    CPresetFiles m_userPresets;
    CPresetsFolder m_userPresetsFolder{"User Presets"};
    std::vector<int> m_userBankStarts;
    CXMLPresetFile* m_defaultPreset = nullptr;
};

} // namespace Corvel::Audio::Plugin
