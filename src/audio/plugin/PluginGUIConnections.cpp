// The GUI connections record: copies and the plug-in format text.

#include "audio/plugin/PluginGUIConnections.h"

#include <cstring>

namespace Corvel::Audio::Plugin {

// The two buffers must not overlap, since target is cleared before text is read.
void CopyWholeCharacters(char* target, std::size_t size, const char* text)
{
    // Longer texts are cut before the character that does not fit whole, never inside a UTF-8
    // sequence; the last byte always stays the terminator.
    if (size == 0)
        return;
    // Clearing the whole buffer removes the rest of a longer earlier text and supplies the
    // terminator, which the copy below does not bring along.
    std::memset(target, 0, size);
    if (!text)
        return;
    // A result equal to size means that no terminator was found within size bytes, so a text of
    // exactly size bytes is cut as well.
    std::size_t length = strnlen(text, size);
    if (length == size) {
        length = size - 1;
        // With size 8 and "abcdefé" the text has 8 bytes and length starts at 7, on the second
        // byte of é; one step back gives 6, so only "abcdef" is copied.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(target, text, length);
}

void CGUIConnections::SetPluginFormat(const char* format)
{
    CopyWholeCharacters(pluginFormat, sizeof(pluginFormat), format);
}

void CGUIConnections::CopyFrom(const IPluginGUIConnections* source)
{
    // The assignment calls CopyFrom again with the address of the temporary, which is not null, so
    // it goes just one level deep and resets the options and the format text too.
    if (!source) {
        *this = CGUIConnections();
        return;
    }
    // A field added to the record needs a line here: left out, it would be missing from copies and
    // would survive a reset.
    productInfo = source->GetProductInfo();
    packageInfo = source->GetPackageInfo();
    processInfo = source->GetProcessInfo();
    // The characters are copied rather than the pointer, so the text stays valid after the source
    // is gone.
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
