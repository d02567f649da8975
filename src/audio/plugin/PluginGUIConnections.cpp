// The GUI connections record: copies and the plug-in format text.

#include "audio/plugin/PluginGUIConnections.h"

#include <cstring>

namespace Corvel::Audio::Plugin {

void CGUIConnections::SetPluginFormat(const char* format)
{
    // Longer texts are cut; the last character always stays the terminator.
    std::memset(pluginFormat, 0, sizeof(pluginFormat));
    if (format)
        std::memcpy(pluginFormat, format, strnlen(format, sizeof(pluginFormat) - 1));
}

void CGUIConnections::CopyFrom(const IPluginGUIConnections* source)
{
    if (!source) {
        *this = CGUIConnections();
        return;
    }
    productInfo = source->GetProductInfo();
    packageInfo = source->GetPackageInfo();
    processInfo = source->GetProcessInfo();
    SetPluginFormat(source->GetPluginFormat());
    connectedInputsCount = source->GetConnectedInputsCount();
    connectedOutputsCount = source->GetConnectedOutputsCount();
    inputBussesCount = source->GetInputBussesCount();
    outputBussesCount = source->GetOutputBussesCount();
    inputParams = source->GetInputParams();
    inputStrings = source->GetInputStrings();
    inputCurves = source->GetInputCurves();
    inputSurfaces = source->GetInputSurfaces();
    inputCustomProperties = source->GetInputCustomProperties();
    outputParams = source->GetOutputParams();
    privateOutputParams = source->GetPrivateOutputParams();
    outputStrings = source->GetOutputStrings();
    outputCurves = source->GetOutputCurves();
    outputSurfaces = source->GetOutputSurfaces();
    outputCustomProperties = source->GetOutputCustomProperties();
    model = source->GetModel();
    state = source->GetState();
    historyManager = source->GetHistoryManager();
    midiController = source->GetMIDIController();
    defaultSettings = source->GetDefaultSettings();
    midiInputDefault = source->GetMIDIInputDefault();
    midiOutputDefault = source->GetMIDIOutputDefault();
    midiProgramChangeChannel = source->GetMIDIProgramChangeChannel();
    dataPath = source->GetDataPath();
    presetsManager = source->GetPresetsManager();
    sampleRate = source->GetSampleRate();
    maxBlockSize = source->GetMaxBlockSize();
    options = source->GetPluginOptions();
    idleCommand = source->GetIdleCommand();
    customPropertyInitFactory = source->GetCustomPropertyInitFactory();
    dspStatePropertyFactory = source->GetDSPStatePropertyFactory();
    dspRunControl = source->GetDSPRunControl();
    connectNotify = source->GetConnectNotify();
    cpuMeter = source->GetCpuMeter();
}

} // namespace Corvel::Audio::Plugin
