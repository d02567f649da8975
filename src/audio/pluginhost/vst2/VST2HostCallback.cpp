/*
 * Serves the requests that a hosted plug-in sends back to its host. The callback turns the effect
 * pointer into a context through the address kept in resvd1, takes the processor and the editor
 * from that context, and switches on the opcode. Attach has to come first, then the processor and
 * editor are set, then the context is made ready; until then both getters give null and the
 * callback falls back to fixed answers.
 */
#include "audio/pluginhost/vst2/VST2HostCallback.h"

#include "audio/pluginhost/vst2/VST2AudioProcessor.h"
#include "audio/pluginhost/vst2/VST2Module.h"

#include <algorithm>
#include <cstring>

namespace Corvel::Audio::VSTHost {

using namespace CorvelExt::VST2Interface;

namespace {

// resvd1 is the host's field, but the plug-in's threads read it while ours write it.
std::atomic_ref<intptr> HostField(AEffect& effect)
{
    // Once threads share the field through atomic_ref, a plain read or write beside them would be
    // a data race, so access goes through this helper.
    return std::atomic_ref<intptr>(effect.resvd1);
}

// At most 63 characters and the terminator: the size every plug-in gives for these texts.
void CopyHostText(void* destination, const char* text)
{
    if (!destination)
        return;
    auto* buffer = static_cast<char*>(destination);
    // A text of 12 characters writes 13 bytes; one of 80 is cut to 63, with its terminator at
    // index 63.
    const std::size_t length = std::min<std::size_t>(std::strlen(text), 63);
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
}

// The match is exact and case-sensitive. "sizeWindow" is not in the list because the callback
// answers it before coming here.
bool IsHostFeature(const char* feature)
{
    static constexpr const char* kFeatures[] = {"sendVstEvents",   "sendVstMidiEvent", "receiveVstMidiEvent",
                                                "receiveVstEvents", "shellCategory",    "sendVstTimeInfo"};
    for (const char* known : kFeatures)
        if (std::strcmp(feature, known) == 0)
            return true;
    return false;
}

} // namespace

void CVST2HostContext::Attach(AEffect* effect)
{
    // Cleared before the address is published, so a plug-in thread that finds the context early
    // gets null objects. It also happens for a null effect.
    SetReady(false);
    if (!effect)
        return;
    // The release store pairs with the acquire load in Find: whoever sees this address also sees
    // the cleared ready flag.
    HostField(*effect).store(reinterpret_cast<intptr>(this), std::memory_order_release);
    std::atomic_ref<intptr>(effect->resvd2).store(0, std::memory_order_release);
}

void CVST2HostContext::Detach(AEffect* effect)
{
    if (effect)
        HostField(*effect).store(0, std::memory_order_release);
}

CVST2HostContext* CVST2HostContext::Find(AEffect* effect)
{
    // The stored 0 that Detach leaves converts to a null pointer, so it needs no test of its own.
    return effect ? reinterpret_cast<CVST2HostContext*>(HostField(*effect).load(std::memory_order_acquire))
                  : nullptr;
}

CVST2AudioProcessor* CVST2HostContext::GetProcessor() const
{
    // The flag is read first: its acquire load makes a pointer stored before SetReady(true)
    // visible here.
    return IsReady() ? m_processor.load(std::memory_order_acquire) : nullptr;
}

IVST2EditorSizeTarget* CVST2HostContext::GetEditor() const
{
    return IsReady() ? m_editor.load(std::memory_order_acquire) : nullptr;
}

intptr VSTHostCallback(AEffect* effect, int32 opcode, int32 index, intptr value, void* ptr, float /*option*/)
{
    CVST2HostContext* context = CVST2HostContext::Find(effect);
    CVST2AudioProcessor* processor = context ? context->GetProcessor() : nullptr;
    // Either pointer can be null without the other, since a ready context may have no editor.
    IVST2EditorSizeTarget* editor = context ? context->GetEditor() : nullptr;

    switch (opcode) {
    case audioMasterAutomate:
        if (processor)
            processor->GetParameters().OnAutomate(index);
        return 0;
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterCurrentId:
        return VST2Modules::GetCurrentShellID();
    case audioMasterGetTime:
        // The address travels as an integer; 0 tells the plug-in that there is no time
        // information.
        return processor ? reinterpret_cast<intptr>(processor->GetTimeInfo()) : 0;
    case audioMasterProcessEvents:
        return processor && processor->ReceiveEvents(static_cast<const VstEvents*>(ptr)) ? 1 : 0;
    case audioMasterSizeWindow:
        if (editor) {
            editor->StopSizePolling();
            // Sizes beyond what a window can be are the plug-in's fault, not a size.
            if (index >= 0 && index <= 32767 && value >= 0 && value <= 32767)
                editor->SetSize(index, static_cast<int>(value));
        }
        // The answer does not depend on whether an editor is there.
        return 1;
    case audioMasterGetSampleRate:
        return processor ? processor->GetSampleRateForPlugin() : kVST2DefaultSampleRate;
    case audioMasterGetBlockSize:
        return processor ? processor->GetMaxBlockSize() : kVST2DefaultBlockSize;
    case audioMasterGetVendorString:
        CopyHostText(ptr, VST2HostIdentity::kVendor);
        return 0;
    case audioMasterGetProductString:
        CopyHostText(ptr, VST2HostIdentity::kProduct);
        return 0;
    case audioMasterGetVendorVersion:
        return VST2HostIdentity::kVendorVersion;
    case audioMasterCanDo: {
        const auto* feature = static_cast<const char*>(ptr);
        if (!feature)
            return 0;
        // The question alone counts as a sign that the plug-in will report its own size, so it
        // already ends the polling.
        if (std::strcmp(feature, "sizeWindow") == 0) {
            if (editor)
                editor->StopSizePolling();
            return 1;
        }
        return IsHostFeature(feature) ? 1 : 0;
    }
    case audioMasterGetLanguage:
        return kVstLangEnglish;
    case audioMasterBeginEdit:
        if (processor)
            processor->GetParameters().OnBeginEdit(index);
        return 0;
    case audioMasterEndEdit:
        if (processor)
            processor->GetParameters().OnEndEdit(index);
        return 0;
    // Opcodes that the interface header declares but this switch does not list, such as
    // audioMasterIdle, end here too.
    default:
        return 0;
    }
}

} // namespace Corvel::Audio::VSTHost
