/*
 * Copies facts about a plug-in into named text attributes that skin files can read. AddSkinDefines
 * asks the connections for one source after another and hands what it finds to small helpers,
 * which turn text, numbers and collection sizes into strings and write them to the receiver.
 * Nothing is remembered between calls, so a caller that wants fresh values has to call again.
 */
#include "audio/plugin/SkinDefines.h"

#include "core/text/CharString.h"
#include "core/text/StringFunctions.h"

namespace Corvel::Audio::Plugin {

namespace {

// A null value becomes an empty string, so a define whose source exists is present even when the
// source has no text for it.
void SetDefineText(Containers::INamedAttributes& receiver, const char* name, const char* value)
{
    receiver.SetAttribute(name, value ? value : "");
}

void SetDefineNumber(Containers::INamedAttributes& receiver, const char* name, int value)
{
    // The receiver gets a pointer into this local string, which lives only until the function
    // returns. A value of 2 is passed on as "2".
    Core::CCharString text;
    Core::IntToString(value, text);
    receiver.SetAttribute(name, text.GetString());
}

// A template, because the collections need nothing in common but GetCount(). A null collection
// counts as 0.
template <class Collection>
void SetDefineCount(Containers::INamedAttributes& receiver, const char* name, const Collection* collection)
{
    SetDefineNumber(receiver, name, collection ? collection->GetCount() : 0);
}

} // namespace

void AddSkinDefines(const IPluginGUIConnections& connections, Containers::INamedAttributes& receiver)
{
    // The process information is itself the main IO configuration.
    if (const DSP::IProcessInfo* process = connections.GetProcessInfo()) {
        SetDefineNumber(receiver, "PLUGIN_AUDIO_INPUTS_COUNT", process->GetInputs().GetCount());
        SetDefineNumber(receiver, "PLUGIN_AUDIO_OUTPUTS_COUNT", process->GetOutputs().GetCount());
    }
    if (const DSP::IConstFilterProductInfo* product = connections.GetProductInfo()) {
        SetDefineText(receiver, "PLUGIN_NAME", product->GetName());
        SetDefineText(receiver, "PLUGIN_VERSION", product->GetVersion());
        SetDefineText(receiver, "PLUGIN_COPYRIGHT", product->GetCopyright());
        SetDefineText(receiver, "PLUGIN_MANUFACTURER", product->GetManufacturer());
    }
    // Without a data path both folder names stay undefined, which differs from a null folder,
    // written as an empty string.
    if (const IAudioPluginDataPath* path = connections.GetDataPath()) {
        SetDefineText(receiver, "PLUGIN_USER_DOCUMENTS_PATH", path->GetUserDataFolder());
        SetDefineText(receiver, "PLUGIN_DATA_PATH", path->GetDataFolder());
    }
    // These calls need no null test of their own, because SetDefineCount handles a missing
    // collection.
    SetDefineCount(receiver, "PLUGIN_INPUT_PARAMS_COUNT", connections.GetInputParams());
    SetDefineCount(receiver, "PLUGIN_INPUT_STRINGS_COUNT", connections.GetInputStrings());
    SetDefineCount(receiver, "PLUGIN_INPUT_CURVES_COUNT", connections.GetInputCurves());
    SetDefineCount(receiver, "PLUGIN_INPUT_SURFACES_COUNT", connections.GetInputSurfaces());
    SetDefineCount(receiver, "PLUGIN_INPUT_CUSTOM_PROPERTIES_COUNT", connections.GetInputCustomProperties());
    SetDefineCount(receiver, "PLUGIN_OUTPUT_PARAMS_COUNT", connections.GetOutputParams());
    SetDefineCount(receiver, "PLUGIN_PRIVATE_OUTPUT_PARAMS_COUNT", connections.GetPrivateOutputParams());
    SetDefineCount(receiver, "PLUGIN_OUTPUT_STRINGS_COUNT", connections.GetOutputStrings());
    SetDefineCount(receiver, "PLUGIN_OUTPUT_CURVES_COUNT", connections.GetOutputCurves());
    SetDefineCount(receiver, "PLUGIN_OUTPUT_SURFACES_COUNT", connections.GetOutputSurfaces());
    SetDefineCount(receiver, "PLUGIN_OUTPUT_CUSTOM_PROPERTIES_COUNT", connections.GetOutputCustomProperties());
    SetDefineText(receiver, "PLUGIN_FORMAT", connections.GetPluginFormat());
    // No run control with a transport is offered to skins by these internals.
    SetDefineText(receiver, "PLUGIN_TRANSPORT_CONTROL", "0");
}

} // namespace Corvel::Audio::Plugin
