#pragma once

// The only view that hosting code has of a hosted plug-in, whatever its format: the instance with
// its state and presets, its processor, its editor, the preset files of its format and the walk
// over the plug-ins of one module. Each format (vst2/, vst3/) implements these once.
//
// Threads, unless a call says otherwise: loading, unloading, presets and every editor call run on
// the GUI thread; the state is written and read where the player's state is (normally the GUI
// thread); Process runs on the audio thread (or on the GUI thread for offline rendering).

#include "audio/dsp/Filter.h"
#include "audio/plugin/gui/PluginEditor.h"
#include "audio/plugin/presets/PresetsManager.h"
#include "core/objects/RefCount.h"
#include "core/text/CharString.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/values/CustomPropertyFile.h"
#include "serialization/DataStreams.h"

namespace Corvel::Guids {
// Asked of a plug-in property value: its hosted plug-in, or null while none is loaded.
inline constexpr char kIAudioPlugin[] = "{E900AD5C-B0A3-480f-A963-328411029EE6}";
} // namespace Corvel::Guids

namespace Corvel::Audio::Plugin {

// One observable value per plug-in parameter, in the plug-in's parameter order. Writing a value
// sets the plug-in's parameter; listeners hear of every change, from the skin, the plug-in's own
// editor or its automation, on whatever thread it came (their events are thread-safe providers).
using IPluginParams = Containers::IVector<DataModel::Objects::ICaptureParam>;

class IAudioProcessor {
public:
    // The plug-in's native inputs and outputs, with the channel names it reports.
    virtual const DSP::IProcessInfo& GetProcessInfo() const = 0;
    // The configuration in force since the last Init; the native one before any Init.
    virtual const DSP::IIOConfiguration& GetIOConfiguration() const = 0;
    // Samples of output after the input stops; negative: endless. Read after Init.
    virtual int GetTailSize() const = 0;
    // The processing delay in samples. Read after Init.
    virtual int GetLatency() const = 0;
    // Called by the player's audio set-up thread, and on the GUI thread after a plug-in or
    // routing change. Stops processing, applies the rate, the largest block (settings.maxBlockSize,
    // none when 0 or less), the IO configuration index and the channel counts, and leaves the
    // plug-in processing again.
    virtual void Init(double sampleRate, const DSP::FilterInitSettings& settings) = 0;
    // Caller's thread (around offline rendering). A second call does nothing.
    virtual void StartProcessing() = 0;
    // Audio thread: never allocates and never waits. While Init runs on another thread the block
    // passes through unprocessed; a block longer than the set-up's largest is processed in slices.
    // Streams may be strided; inputs, outputs, MIDI and transport may each be absent.
    virtual void Process(const DSP::FilterProcessData& data) = 0;
    // Nothing is promised of it: the hosted formats have nothing to reset.
    virtual void Reset() = 0;
    // Caller's thread. Does nothing while processing is off.
    virtual void StopProcessing() = 0;
    // Any thread; notifies the bypass event when the state changes.
    virtual void SetBypass(bool bypassed) = 0;
    // The last value given to SetBypass; false at creation.
    virtual bool IsBypassed() const = 0;
    // Notified after each change of the bypass state, possibly on the audio or the plug-in's own
    // threads; null when the format has no bypass event. Owned by the processor.
    virtual Core::IEventProvider* GetBypassChangedEventProvider() = 0;
    virtual IPluginParams& GetParams() = 0;
    virtual const IPluginParams& GetParams() const = 0;
    // The bare setter, for callers that notify on their own: sends no change notice. An index at or
    // beyond the parameter count is ignored.
    virtual void SetParameter(int index, double value) = 0;
    virtual ~IAudioProcessor();
};

// The preset files of one format as file dialogs offer them.
class IPresetFileType {
public:
    // The dialog's filter: patterns separated by semicolons ("*.fxp;*.fxb").
    virtual const char* GetFileTypes() const = 0;
    // The folder a dialog proposes first; it may not exist yet.
    virtual Core::CCharString GetDefaultFolder() const = 0;
    virtual ~IPresetFileType();
};

// LoadFile reads a preset file of the format into the plug-in; on false (unreadable file, another
// plug-in's preset) the plug-in is unchanged.
class IPresetFileLoader : public virtual IPresetFileType, public virtual DataModel::IFileLoader {};

// SaveFile writes the plug-in's state to a preset file of the format, atomically.
class IPresetFileSaver : public virtual IPresetFileType, public virtual DataModel::IFileSaver {};

// One hosted plug-in. A freshly loaded plug-in is open and unbypassed, its processor not yet
// initialised. The state (SerializeTo, DeSerializeFrom) is the plug-in's complete state as named
// entries; DeSerializeFrom fails, changing nothing, on a state of another plug-in or on a missing
// entry of a stream that is not incremental; an incremental stream never makes it fail.
// Deleting the plug-in (through its virtual bases) closes its editor, closes it and unloads its
// module.
class IAudioPlugin : public virtual Serialization::ISerializable {
public:
    // Name, manufacturer, short name, version and category of the hosted plug-in.
    virtual const DSP::IConstFilterProductInfo& GetProductInfo() const = 0;
    // Lives as long as the plug-in.
    virtual IAudioProcessor& GetAudioProcessor() = 0;
    // Null when the plug-in has no editor of its own. The editor window calls Open with its
    // handle, follows the size event, calls Idle about every 50 ms and Close before it goes.
    virtual IPluginEditor* GetEditor() = 0;
    // The plug-in's own programs, in program order; IPreset::Load selects one (GUI thread).
    virtual IPresets& GetPresets() = 0;
    virtual IPresetFileLoader& GetPresetFileLoader() = 0;
    virtual IPresetFileSaver& GetPresetFileSaver() = 0;
    // Optional; null in both hosted formats. A caller uses it only when present.
    virtual IPresetsManager* GetPresetsManager() = 0;
};

// The plug-in property value holds a plug-in in this counted holder: whoever keeps the plug-in
// beyond one call (on any thread) takes a reference first; the last Release deletes it.
using AudioPluginItem = Core::MTRefCountItem<IAudioPlugin*, Core::OwnedPtr<IAudioPlugin>>;
using AudioPluginRef = Core::RefCountItemPtr<IAudioPlugin*>;

// The plug-ins of one module ("shell"), listed without keeping them, on the GUI thread. First
// loads the module when needed and goes to the first plug-in; MoveToEnd ends the walk and releases
// what the walk created, the module it loaded included. Discovery wraps an iterator per module.
class IPluginShellIterator {
public:
    // No current plug-in.
    virtual bool IsDone() const = 0;
    virtual void MoveToEnd() = 0;
    virtual void First() = 0;
    virtual void Next() = 0;
    // The identifier a loader takes to open the current plug-in; -1 when IsDone.
    virtual int GetCurrentID() const = 0;
    // The current plug-in's display name; empty when IsDone.
    virtual const char* GetCurrentName() const = 0;
    // Ends the walk as MoveToEnd does.
    virtual ~IPluginShellIterator();
};

} // namespace Corvel::Audio::Plugin
