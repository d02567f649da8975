/*
 * Carries the instance's pointers from the plug-in internals to their users through a read
 * interface and a concrete record that can be filled field by field or from another record.
 * Copying goes through the interface's getters, so the source may be any implementation, and the
 * result shares the objects pointed to while holding its own format text and options. Values
 * behind pointers are therefore seen live, but a pointer replaced in the source reaches a copy
 * only with the next CopyFrom. The record has no lock of its own, so filling it and reading it
 * from different threads needs ordering by the caller.
 */
#pragma once

// Everything a user interface, a skin or the plug-in model may bind to on the DSP side, handed
// out as one record of pointers. The record owns nothing: what it points to lives as long as the
// plug-in internals that filled it, and carries its own locking.

#include "audio/dsp/Filter.h"
#include "audio/dsp/ProductInfo.h"
#include "audio/plugin/settings/DefaultSettings.h"
#include "audio/plugin/settings/DefaultSettingsPaths.h"
#include "audio/plugin/midi/MIDICCController.h"
#include "audio/plugin/PluginModel.h"
#include "audio/plugin/presets/PresetsManager.h"
#include "core/events/Command.h"
#include "core/events/Values.h"
#include "datamodel/values/CaptureFactories.h"
#include "datamodel/values/CustomPropertyFile.h"
#include "datamodel/values/MTCaptureParam.h"
#include "serialization/UndoHistory.h"

#include <cstddef>
#include <cstdint>

namespace Corvel::DataModel::Objects {
// Makes the DSP state property of a filter with an internal DSP state.
class ICustomPropertyFactory;
} // namespace Corvel::DataModel::Objects

namespace Corvel::Audio::Plugin {

// Reached through GetConnectNotify. Copying a record copies just the pointer and does not call
// SetConnected, so taking or resetting a copy signals nothing by itself.
class IConnectNotify {
public:
    virtual void SetConnected(bool connected) = 0;
    virtual ~IConnectNotify() = default;
};

// A pull interface: it has no change event, so a display that follows the load has to ask again at
// its own pace.
class ICpuMeter {
public:
    virtual double GetLoad() const = 0;
    // The interface has no call to reset this value, so a reader that wants a maximum over its own
    // period has to keep one from GetLoad.
    virtual double GetMaxLoad() const = 0;
    virtual ~ICpuMeter() = default;
};

using IInputParams = Containers::IVector<DataModel::Objects::ICaptureParam>;
using IOutputParams = Containers::IVector<DataModel::Objects::ICaptureParam>;
using IPrivateOutputParams = Containers::IVector<DataModel::Objects::ICaptureParam>;

using CInputCurveFactories =
    TMTRefCountCaptureObjectFactories<const Math::IFunction&, DataModel::Objects::IConstCurveInfo, DataModel::Objects::CCurveInfo>;
using CInputSurfaceFactories = TMTRefCountCaptureObjectFactories<const Math::IBinaryFunction&, DataModel::Objects::IConstSurfaceInfo,
                                                                 DataModel::Objects::CSurfaceInfo>;
using CInputCustomPropertyFactories =
    TMTRefCountCaptureObjectFactories<const DataModel::Objects::IDynamicPropertyValue&, DataModel::Objects::IConstCustomPropertyInfo,
                                      DataModel::Objects::CCustomPropertyInfo>;
using CInputStringObjectFactories =
    TMTRefCountCaptureObjectFactories<const char*, DataModel::Objects::IConstStringInfo, DataModel::Objects::CStringInfo>;
using COutputStringFactories = TConstMTCaptureObjectFactories<DataModel::Objects::IConstStringInfo, DataModel::Objects::CStringInfo>;
using COutputCurveFactories = TConstMTCaptureObjectFactories<DataModel::Objects::IConstCurveInfo, DataModel::Objects::CCurveInfo>;
using COutputSurfaceFactories = TConstMTCaptureObjectFactories<DataModel::Objects::IConstSurfaceInfo, DataModel::Objects::CSurfaceInfo>;
using COutputCustomPropertyFactories =
    TConstMTCaptureObjectFactories<DataModel::Objects::IConstCustomPropertyInfo, DataModel::Objects::CCustomPropertyInfo>;

// Copies text into target (size bytes with the terminator), cut before the first character that
// does not fit whole: a UTF-8 sequence is never split. Null gives an empty text.
void CopyWholeCharacters(char* target, std::size_t size, const char* text);

// Each getter returns what the internals stored, unchanged; null where the instance has none.
class IPluginGUIConnections {
public:
    // Test each pointer before use: a default-constructed or reset record returns null from all
    // its pointer getters except GetPluginFormat.
    virtual const DSP::IConstFilterProductInfo* GetProductInfo() const = 0;
    virtual const IPackageInfo* GetPackageInfo() const = 0;
    // Not const, unlike the two above: a const record still gives access to objects that can be
    // changed, because the getters' const covers the record alone.
    virtual DSP::IProcessInfo* GetProcessInfo() const = 0;
    // Never null: empty when the plug-in format is unknown.
    virtual const char* GetPluginFormat() const = 0;
    // The four counts are handed out as value objects rather than numbers, so a holder reads the
    // current count through the same pointer. They share one type, so the compiler does not notice
    // when two of them are swapped.
    virtual const Core::TIConstValue<int>* GetConnectedInputsCount() const = 0;
    virtual const Core::TIConstValue<int>* GetConnectedOutputsCount() const = 0;
    virtual const Core::TIConstValue<int>* GetInputBussesCount() const = 0;
    virtual const Core::TIConstValue<int>* GetOutputBussesCount() const = 0;
    // "Bypass" first, then the filter's input parameters.
    virtual IInputParams* GetInputParams() const = 0;
    // The input factories are declared with the type of the value they take in as an extra
    // template argument, here const char*; the output factories further down have no such
    // argument.
    virtual CInputStringObjectFactories* GetInputStrings() const = 0;
    virtual CInputCurveFactories* GetInputCurves() const = 0;
    virtual CInputSurfaceFactories* GetInputSurfaces() const = 0;
    virtual CInputCustomPropertyFactories* GetInputCustomProperties() const = 0;
    // IInputParams, IOutputParams and IPrivateOutputParams are aliases of one vector type. Passing
    // the private list where the public one is meant therefore compiles without a warning.
    virtual IOutputParams* GetOutputParams() const = 0;
    virtual IPrivateOutputParams* GetPrivateOutputParams() const = 0;
    // From here the output side mirrors the input side kind by kind: strings, curves, surfaces,
    // custom properties. A new kind needs its alias, getter, override, field and copy line.
    virtual COutputStringFactories* GetOutputStrings() const = 0;
    virtual COutputCurveFactories* GetOutputCurves() const = 0;
    virtual COutputSurfaceFactories* GetOutputSurfaces() const = 0;
    virtual COutputCustomPropertyFactories* GetOutputCustomProperties() const = 0;
    virtual IAudioPluginModel* GetModel() const = 0;
    // Only the pointer travels with the record: a copy refers to the same state object and is no
    // snapshot of the state.
    virtual Serialization::ISerializable* GetState() const = 0;
    virtual Serialization::IHistoryManager* GetHistoryManager() const = 0;
    virtual IMIDIController* GetMIDIController() const = 0;
    virtual IAudioPluginDefaultSettings* GetDefaultSettings() const = 0;
    // True: the instance follows the global default input (output) CC settings.
    virtual Core::TIValue<bool>* GetMIDIInputDefault() const = 0;
    virtual Core::TIValue<bool>* GetMIDIOutputDefault() const = 0;
    // A non-const pointer like the two before it, so a change made through one copy of the record
    // is seen through the others.
    virtual Core::TIValue<int>* GetMIDIProgramChangeChannel() const = 0;
    virtual IPresetsManager* GetPresetsManager() const = 0;
    virtual const IAudioPluginDataPath* GetDataPath() const = 0;
    virtual const Core::TIConstValue<double>* GetSampleRate() const = 0;
    // A double like the sample rate and of the same pointer type, so code that needs a whole
    // number of samples has to convert it, and a swap of the two goes unnoticed.
    virtual const Core::TIConstValue<double>* GetMaxBlockSize() const = 0;
    // Returned by value, unlike the other getters: the caller gets a snapshot, and options changed
    // later in the source do not show in it.
    virtual CPluginOptions GetPluginOptions() const = 0;
    virtual Core::ICommand* GetIdleCommand() const = 0;
    virtual DataModel::Objects::ICustomPropertyInitFactory* GetCustomPropertyInitFactory() const = 0;
    // This factory type is only forward-declared above, which is enough to pass the pointer on;
    // code that calls it must include the full definition.
    virtual DataModel::Objects::ICustomPropertyFactory* GetDSPStatePropertyFactory() const = 0;
    // Untyped, so the compiler checks nothing here: whoever uses it must cast back to exactly the
    // pointer type that was stored, since a cast to a base or derived type may give a wrong
    // address.
    virtual void* GetDSPRunControl() const = 0;
    virtual IConnectNotify* GetConnectNotify() const = 0;
    virtual ICpuMeter* GetCpuMeter() const = 0;
    // Lets a record be destroyed through the interface; the objects it points to are left alone.
    virtual ~IPluginGUIConnections() = default;
};

// The plain record behind IPluginGUIConnections; the internals fill their own, the GUI side
// keeps copies.
class CGUIConnections : public virtual IPluginGUIConnections {
public:
    // Counts the terminator: a format text of 300 ASCII bytes keeps its first 255, and the last
    // byte stays zero.
    static constexpr int kPluginFormatSize = 256;

    CGUIConnections() = default;
    // The fields first take their initialisers below, then CopyFrom overwrites them. It reads
    // other through virtual getters, so overrides in a class derived from this one decide what is
    // copied.
    CGUIConnections(const CGUIConnections& other) : IPluginGUIConnections() { CopyFrom(&other); }
    CGUIConnections& operator=(const CGUIConnections& other)
    {
        // Self-assignment must not reach CopyFrom, where clearing pluginFormat would erase the
        // text before it is read back from the same buffer.
        if (this != &other)
            CopyFrom(&other);
        return *this;
    }

    // Null resets the record to its constructed state.
    void CopyFrom(const IPluginGUIConnections* source);
    // Copied with a limit of kPluginFormatSize - 1 bytes, never splitting a UTF-8 character; null
    // empties it.
    void SetPluginFormat(const char* format);

    // The getters return the fields as they are, without a lock or a check.
    const DSP::IConstFilterProductInfo* GetProductInfo() const override { return productInfo; }
    const IPackageInfo* GetPackageInfo() const override { return packageInfo; }
    DSP::IProcessInfo* GetProcessInfo() const override { return processInfo; }
    // Points into this record, not to the text once given to SetPluginFormat: it is valid as long
    // as the record lives, and its content changes with the next SetPluginFormat or CopyFrom.
    const char* GetPluginFormat() const override { return pluginFormat; }
    const Core::TIConstValue<int>* GetConnectedInputsCount() const override { return connectedInputsCount; }
    const Core::TIConstValue<int>* GetConnectedOutputsCount() const override { return connectedOutputsCount; }
    const Core::TIConstValue<int>* GetInputBussesCount() const override { return inputBussesCount; }
    const Core::TIConstValue<int>* GetOutputBussesCount() const override { return outputBussesCount; }
    IInputParams* GetInputParams() const override { return inputParams; }
    CInputStringObjectFactories* GetInputStrings() const override { return inputStrings; }
    CInputCurveFactories* GetInputCurves() const override { return inputCurves; }
    CInputSurfaceFactories* GetInputSurfaces() const override { return inputSurfaces; }
    CInputCustomPropertyFactories* GetInputCustomProperties() const override { return inputCustomProperties; }
    IOutputParams* GetOutputParams() const override { return outputParams; }
    IPrivateOutputParams* GetPrivateOutputParams() const override { return privateOutputParams; }
    COutputStringFactories* GetOutputStrings() const override { return outputStrings; }
    COutputCurveFactories* GetOutputCurves() const override { return outputCurves; }
    COutputSurfaceFactories* GetOutputSurfaces() const override { return outputSurfaces; }
    COutputCustomPropertyFactories* GetOutputCustomProperties() const override { return outputCustomProperties; }
    IAudioPluginModel* GetModel() const override { return model; }
    Serialization::ISerializable* GetState() const override { return state; }
    Serialization::IHistoryManager* GetHistoryManager() const override { return historyManager; }
    IMIDIController* GetMIDIController() const override { return midiController; }
    IAudioPluginDefaultSettings* GetDefaultSettings() const override { return defaultSettings; }
    Core::TIValue<bool>* GetMIDIInputDefault() const override { return midiInputDefault; }
    Core::TIValue<bool>* GetMIDIOutputDefault() const override { return midiOutputDefault; }
    Core::TIValue<int>* GetMIDIProgramChangeChannel() const override { return midiProgramChangeChannel; }
    IPresetsManager* GetPresetsManager() const override { return presetsManager; }
    const IAudioPluginDataPath* GetDataPath() const override { return dataPath; }
    const Core::TIConstValue<double>* GetSampleRate() const override { return sampleRate; }
    const Core::TIConstValue<double>* GetMaxBlockSize() const override { return maxBlockSize; }
    // Each call copies the whole options object, so keep the result when several options are read
    // together.
    CPluginOptions GetPluginOptions() const override { return options; }
    Core::ICommand* GetIdleCommand() const override { return idleCommand; }
    DataModel::Objects::ICustomPropertyInitFactory* GetCustomPropertyInitFactory() const override
    {
        return customPropertyInitFactory;
    }
    DataModel::Objects::ICustomPropertyFactory* GetDSPStatePropertyFactory() const override { return dspStatePropertyFactory; }
    void* GetDSPRunControl() const override { return dspRunControl; }
    IConnectNotify* GetConnectNotify() const override { return connectNotify; }
    ICpuMeter* GetCpuMeter() const override { return cpuMeter; }

    // The fields are public so that they can be filled directly. The null initialisers matter: a
    // field nobody fills then reads as absent instead of holding a stray address.
    const DSP::IConstFilterProductInfo* productInfo = nullptr;
    const IPackageInfo* packageInfo = nullptr;
    DSP::IProcessInfo* processInfo = nullptr;
    // Fill this through SetPluginFormat, which keeps the terminator and whole characters; a direct
    // write has neither guarantee.
    char pluginFormat[kPluginFormatSize] = {};
    const Core::TIConstValue<int>* connectedInputsCount = nullptr;
    const Core::TIConstValue<int>* connectedOutputsCount = nullptr;
    const Core::TIConstValue<int>* inputBussesCount = nullptr;
    const Core::TIConstValue<int>* outputBussesCount = nullptr;
    IInputParams* inputParams = nullptr;
    CInputStringObjectFactories* inputStrings = nullptr;
    CInputCurveFactories* inputCurves = nullptr;
    CInputSurfaceFactories* inputSurfaces = nullptr;
    CInputCustomPropertyFactories* inputCustomProperties = nullptr;
    IOutputParams* outputParams = nullptr;
    IPrivateOutputParams* privateOutputParams = nullptr;
    COutputStringFactories* outputStrings = nullptr;
    COutputCurveFactories* outputCurves = nullptr;
    COutputSurfaceFactories* outputSurfaces = nullptr;
    COutputCustomPropertyFactories* outputCustomProperties = nullptr;
    IAudioPluginModel* model = nullptr;
    Serialization::ISerializable* state = nullptr;
    Serialization::IHistoryManager* historyManager = nullptr;
    IMIDIController* midiController = nullptr;
    IAudioPluginDefaultSettings* defaultSettings = nullptr;
    Core::TIValue<bool>* midiInputDefault = nullptr;
    Core::TIValue<bool>* midiOutputDefault = nullptr;
    Core::TIValue<int>* midiProgramChangeChannel = nullptr;
    const IAudioPluginDataPath* dataPath = nullptr;
    IPresetsManager* presetsManager = nullptr;
    const Core::TIConstValue<double>* sampleRate = nullptr;
    const Core::TIConstValue<double>* maxBlockSize = nullptr;
    // The one field without an initialiser here: its starting values come from the default
    // construction of CPluginOptions.
    CPluginOptions options;
    Core::ICommand* idleCommand = nullptr;
    DataModel::Objects::ICustomPropertyInitFactory* customPropertyInitFactory = nullptr;
    DataModel::Objects::ICustomPropertyFactory* dspStatePropertyFactory = nullptr;
    void* dspRunControl = nullptr;
    IConnectNotify* connectNotify = nullptr;
    ICpuMeter* cpuMeter = nullptr;
};

} // namespace Corvel::Audio::Plugin
