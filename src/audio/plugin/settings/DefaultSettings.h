#pragma once

// The settings that every instance of the plug-in in the process starts from and that the user
// changes once for all: the default skin, the MIDI CC settings of the input and output
// parameters, the output data refresh rate, the program change channel and the folders the user
// picked hosted plug-ins from. One object per process, stored in the global preferences file
// ("global.pref", root element "GlobalSettings").

#include "audio/plugin/settings/DefaultSettingsPaths.h"
#include "audio/plugin/midi/InputCCSettings.h"
#include "core/text/CharString.h"
#include "core/threads/CriticalSection.h"
#include "core/events/MTEventProvider.h"
#include "serialization/DataStreams.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Corvel::Core {
class IMessageLog;
}

namespace Corvel::DataModel::Objects {
class IConstParamInfo;
}

namespace Corvel::Audio::Plugin {

class IAudioPluginDefaultSettings {
public:
    // Resets and reads the file; true when a file was read.
    virtual bool Load() = 0;
    // True when the file was written.
    virtual bool Save() = 0;
    virtual void SetSkinFile(const char* path) = 0;
    // Copy the given settings in and notify the matching changed event.
    virtual void SetInputCCSettings(const Containers::IConstVector<IMIDICCSetting>& settings) = 0;
    virtual void SetOutputCCSettings(const Containers::IConstVector<IMIDICCSetting>& settings) = 0;
    virtual void SetOutputRefreshRate(double rate) = 0;
    virtual void SetProgramChangeChannel(int channel) = 0;
    // A new[] copy owned by the caller.
    virtual void GetSkinFile(char*& path) const = 0;
    // Copy the settings into the given collection.
    virtual void GetInputCCSettings(Containers::IVector<IMIDICCSetting>& settings) const = 0;
    virtual void GetOutputCCSettings(Containers::IVector<IMIDICCSetting>& settings) const = 0;
    virtual double GetOutputRefreshRate() const = 0;
    virtual int GetProgramChangeChannel() const = 0;
    // A new[] copy of the factory default skin file, owned by the caller.
    virtual void GetDefaultSkinFile(char*& path) const = 0;
    // Give the collection the default assignment of the parameters known since Init.
    virtual void ResetInputCCSettings(Containers::IVector<IMIDICCSetting>& settings) const = 0;
    virtual void ResetOutputCCSettings(Containers::IVector<IMIDICCSetting>& settings) const = 0;
    virtual double GetDefaultOutputRefreshRate() const = 0;
    // The folders the user picked a hosted plug-in from in a load dialog, oldest first: stored
    // references to plug-ins in them are followed in later sessions too (the settings hand them to
    // AcceptUserPluginFolder, UserPluginFolders.h, when they read them).
    virtual std::vector<std::string> GetUserPluginFolders() const = 0;
    // Adds an absolute folder that is not held yet (the oldest goes beyond the limit) and accepts
    // it for the process; true when the list changed. Saving is the caller's.
    virtual bool AddUserPluginFolder(const char* folder) = 0;
    virtual Core::IEventProvider& GetInputCCSettingsChangedEventProvider() = 0;
    virtual Core::IEventProvider& GetOutputCCSettingsChangedEventProvider() = 0;
    // Never notified here.
    virtual Core::IEventProvider& GetChangedEventProvider() = 0;
    virtual Core::IEventProvider& GetOutputRefreshRateChangedEventProvider() = 0;
    virtual ~IAudioPluginDefaultSettings() = default;
};

// Each collection and the skin file has its own re-entrant lock: the changed events are notified
// with the lock held and their listeners read the settings back on the same thread.
class CAudioPluginDefaultSettings : public virtual IAudioPluginDefaultSettings,
                                    public virtual Serialization::ISerializable {
public:
    static constexpr int kVersion = 4;
    static constexpr double kDefaultRefreshRate = 50.0;
    // Limits of what a stored file may hold.
    static constexpr double kMaxRefreshRate = 1000.0;
    static constexpr int kMaxSkinFileLength = 4096;
    static constexpr int kMaxUserPluginFolders = 64;
    static constexpr long long kMaxFileSize = 16 * 1024 * 1024;

    // dataPaths is not owned and outlives this object.
    explicit CAudioPluginDefaultSettings(const IAudioPluginDataPath& dataPaths);
    CAudioPluginDefaultSettings(const CAudioPluginDefaultSettings&) = delete;
    CAudioPluginDefaultSettings& operator=(const CAudioPluginDefaultSettings&) = delete;
    ~CAudioPluginDefaultSettings() override = default;

    // First call only (later calls return at once and answer false): sizes the CC settings for
    // these parameters, gives them the default assignment and loads the file. The parameter
    // ranges are copied: the descriptors need not outlive this call.
    bool Init(const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& inputParams,
              const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& outputParams);
    bool IsInitialised() const { return m_initialised.load(std::memory_order_acquire); }

    void SetDefaultOutputRefreshRate(double rate);
    // Where Load reports a bad file; without one, standard error. Not owned.
    void SetMessageLog(Core::IMessageLog* log) { m_log.store(log, std::memory_order_release); }

    bool Load() override;
    bool Save() override;
    void SetSkinFile(const char* path) override;
    void SetInputCCSettings(const Containers::IConstVector<IMIDICCSetting>& settings) override;
    void SetOutputCCSettings(const Containers::IConstVector<IMIDICCSetting>& settings) override;
    // Non-finite and non-positive rates are ignored.
    void SetOutputRefreshRate(double rate) override;
    void SetProgramChangeChannel(int channel) override;
    void GetSkinFile(char*& path) const override;
    void GetInputCCSettings(Containers::IVector<IMIDICCSetting>& settings) const override;
    void GetOutputCCSettings(Containers::IVector<IMIDICCSetting>& settings) const override;
    double GetOutputRefreshRate() const override { return m_outputRefreshRate.load(std::memory_order_relaxed); }
    int GetProgramChangeChannel() const override { return m_programChangeChannel.load(std::memory_order_relaxed); }
    void GetDefaultSkinFile(char*& path) const override;
    void ResetInputCCSettings(Containers::IVector<IMIDICCSetting>& settings) const override;
    void ResetOutputCCSettings(Containers::IVector<IMIDICCSetting>& settings) const override;
    double GetDefaultOutputRefreshRate() const override
    {
        return m_defaultOutputRefreshRate.load(std::memory_order_relaxed);
    }
    std::vector<std::string> GetUserPluginFolders() const override;
    bool AddUserPluginFolder(const char* folder) override;
    Core::IEventProvider& GetInputCCSettingsChangedEventProvider() override { return m_inputCCChanged; }
    Core::IEventProvider& GetOutputCCSettingsChangedEventProvider() override { return m_outputCCChanged; }
    Core::IEventProvider& GetChangedEventProvider() override { return m_changed; }
    Core::IEventProvider& GetOutputRefreshRateChangedEventProvider() override { return m_refreshRateChanged; }

    // The entries of the file. Stored values out of range (refresh rate outside 0..1000, program
    // change channel outside -1..16, an empty or over-long skin path) are refused: the current
    // value stays and the result is false. Of the plug-in folders ("userPluginFolders", optional)
    // only absolute paths up to the skin path's length are kept, at most kMaxUserPluginFolders.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

private:
    using CRange = std::pair<double, double>; // values at positions 0 and 1

    // What Load starts from: factory skin, default assignments, default refresh rate.
    void Reset();
    void Log(int type, const char* text) const;

    CInputMIDICCSettings m_inputCCSettings;
    CMIDICCSettings m_outputCCSettings;
    Core::CCharString m_skinFile;
    const IAudioPluginDataPath& m_dataPaths;
    std::atomic<int> m_programChangeChannel{-1};
    System::CMTEventProvider m_inputCCChanged;
    System::CMTEventProvider m_outputCCChanged;
    System::CMTEventProvider m_changed;
    System::CMTEventProvider m_refreshRateChanged;
    std::vector<CRange> m_inputRanges;
    std::vector<CRange> m_outputRanges;
    mutable System::CCriticalSection m_inputCCLock;
    mutable System::CCriticalSection m_outputCCLock;
    mutable System::CCriticalSection m_skinFileLock;
    std::vector<std::string> m_userPluginFolders;
    mutable std::mutex m_userPluginFoldersLock;
    Core::CCharString m_dataFolder;
    std::atomic<double> m_outputRefreshRate{kDefaultRefreshRate};
    std::atomic<double> m_defaultOutputRefreshRate{kDefaultRefreshRate};
    std::mutex m_initLock;
    std::atomic<bool> m_initialised{false};
    std::atomic<Core::IMessageLog*> m_log{nullptr};
};

} // namespace Corvel::Audio::Plugin
