/*
 * Runs one VST2 effect as a plug-in of the framework, and lists the plug-ins a module file offers.
 * Load chains module, entry point and adapter; the constructor opens the effect and builds
 * processor, editor, presets and preset file around the one effect pointer they share, and the
 * destructor detaches its users before closing it. State travels as the plug-in's own chunk or
 * parameter by parameter, depending on its flags. The shell iterator works apart from this with a
 * probe effect of its own: First has to come before Next.
 */
#include "audio/pluginhost/vst2/VST2PluginAdapter.h"
#include "audio/pluginhost/vst2/VST2StateData.h"

#include <cstring>

namespace Corvel::Audio::VSTHost {

using namespace CorvelExt::VST2Interface;

namespace {

// Texts the plug-in writes for us: larger than any the interface allows, zeroed first, and cut
// at the end whatever the plug-in wrote.
constexpr int kAdapterTextSize = 256;

// The framework's categories of the plug-in's own.
int ProductCategoryOf(intptr category)
{
    // A category without a case of its own, such as kPlugCategShell, ends as 14.
    switch (category) {
    case kPlugCategUnknown: return 13;    // undefined
    case kPlugCategEffect: return 0;      // effect
    case kPlugCategSynth: return 1;       // instrument
    case kPlugCategAnalysis: return 3;    // analysis
    case kPlugCategMastering: return 4;   // dynamics
    case kPlugCategRoomFx: return 9;      // reverb
    case kPlugCategGenerator: return 12;  // generator
    default: return 14;                   // other
    }
}

} // namespace

// The text lives in the preset's own buffer, so the next GetName on the same preset overwrites
// what an earlier call returned.
const char* CVST2Preset::GetName() const
{
    std::memset(m_name, 0, sizeof(m_name));
    m_effect->dispatcher(m_effect, effGetProgramNameIndexed, m_index, 0, m_name, 0.0f);
    m_name[sizeof(m_name) - 1] = '\0';
    return m_name;
}

bool CVST2Preset::Load()
{
    if (m_index < 0 || m_index >= m_effect->numPrograms)
        return false;
    // effSetProgram takes the program number in the value argument; the index argument stays 0.
    m_effect->dispatcher(m_effect, effSetProgram, 0, m_index, nullptr, 0.0f);
    return true;
}

std::unique_ptr<CVST2PluginAdapter> CVST2PluginAdapter::Load(const std::string& path, int shellId, std::string& error)
{
    CVST2Module module;
    if (!module.Load(path, error))
        return nullptr;
    // When no effect comes back, the local module drops its reference on return, so a failed load
    // leaves nothing behind.
    AEffect* effect = module.CreateEffect(shellId, VSTHostCallback, error);
    if (!effect)
        return nullptr;
    // The module moves into the adapter along with the effect, because the effect's code must stay
    // loaded as long as the adapter calls it.
    return std::make_unique<CVST2PluginAdapter>(std::move(module), effect, VST2Modules::DefaultPluginName(path));
}

CVST2PluginAdapter::CVST2PluginAdapter(CVST2Module module, AEffect* effect, const std::string& defaultName)
    : m_module(std::move(module)), m_effect(effect), m_productInfo("", "")
{
    // The plug-in may call the host from effOpen on: until the members exist the callback answers
    // with defaults.
    m_context.Attach(m_effect);
    // The effect is opened before the processor, editor and presets are built on it, so they work
    // with an opened plug-in.
    Dispatch(effOpen);
    m_processor = std::make_unique<CVST2AudioProcessor>(m_effect, VSTHostCallback);
    if (m_effect->flags & effFlagsHasEditor)
        m_editor = std::make_unique<CVST2EditorAdapter>(m_effect);
    // A negative program count is treated as none; otherwise the cast to size_t would ask for a
    // huge reservation.
    const int programs = std::max(m_effect->numPrograms, 0);
    m_presets.reserve(static_cast<std::size_t>(programs));
    for (int i = 0; i < programs; ++i)
        m_presets.emplace_back(m_effect, i);
    m_presetFile = std::make_unique<CVST2PresetFile>(static_cast<IVST2PresetPlugin*>(this));
    m_context.SetProcessor(m_processor.get());
    m_context.SetEditor(m_editor.get());
    // Set only after the processor and editor pointers are in place, so a callback that finds the
    // context ready finds them too.
    m_context.SetReady(true);
    Describe(defaultName);
}

CVST2PluginAdapter::~CVST2PluginAdapter()
{
    // The order matters. The context goes first, so late callbacks no longer reach this adapter.
    // The members are destroyed only after this body, when the effect is already closed, so each
    // must let go of it now.
    CVST2HostContext::Detach(m_effect);
    m_presetFile->Detach();
    if (m_editor)
        m_editor->Detach();
    m_processor->Detach();
    Dispatch(effClose);
    // Freed last: the dispatcher that handles effClose is code inside the module.
    m_module.Free();
}

intptr CVST2PluginAdapter::Dispatch(int32 opcode, int32 index, intptr value, void* ptr) const
{
    return m_effect->dispatcher(m_effect, opcode, index, value, ptr, 0.0f);
}

std::string CVST2PluginAdapter::AskText(int32 opcode) const
{
    // A request the plug-in ignores leaves the zeroes and gives an empty string, which Describe
    // takes as "no name".
    char text[kAdapterTextSize] = {};
    Dispatch(opcode, 0, 0, text);
    text[kAdapterTextSize - 1] = '\0';
    return text;
}

void CVST2PluginAdapter::Describe(const std::string& defaultName)
{
    const std::string name = AskText(effGetEffectName);
    m_productInfo.SetName(name.empty() ? defaultName.c_str() : name.c_str());
    const std::string vendor = AskText(effGetVendorString);
    m_productInfo.SetManufacturer(vendor.c_str());
    m_productInfo.SetCopyright(vendor.c_str());
    m_productInfo.SetComment(AskText(effGetProductString).c_str());
    // A plug-in that declares itself a synth is an instrument whatever category it gives.
    const int category = ProductCategoryOf(Dispatch(effGetPlugCategory));
    m_productInfo.SetCategory((m_effect->flags & effFlagsIsSynth) ? 1 : category);
}

const Plugin::IPreset* CVST2PluginAdapter::GetItem(int index) const
{
    return index >= 0 && index < GetCount() ? &m_presets[static_cast<std::size_t>(index)] : nullptr;
}

Plugin::IPreset* CVST2PluginAdapter::GetItem(int index)
{
    return index >= 0 && index < GetCount() ? &m_presets[static_cast<std::size_t>(index)] : nullptr;
}

bool CVST2PluginAdapter::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool written = stream.WriteInt("version", 2);
    // The write stands left of "&& written", so a failed entry does not stop the later ones from
    // being written; the result only remembers the failure.
    written = stream.WriteBool("bypassed", m_processor->IsBypassed()) && written;
    written = stream.WriteInt("uniqueID", m_effect->uniqueID) && written;
    if (m_effect->flags & effFlagsProgramChunks) {
        void* chunk = nullptr;
        // The plug-in returns the size and sets the pointer to memory it keeps owning, so nothing
        // is freed here. A negative size, or a null pointer with a positive size, counts as a
        // failed write.
        const intptr size = Dispatch(effGetChunk, 0, 0, &chunk);
        if (size >= 0 && (chunk || size == 0))
            written = stream.WriteData("chunk", chunk, static_cast<std::uint64_t>(size)) && written;
        else
            written = false;
    } else {
        for (int i = 0; i < m_effect->numParams; ++i) {
            const double value = m_effect->getParameter(m_effect, i);
            written = stream.WriteDouble(StateParameterEntryName(i).c_str(), value) && written;
        }
    }
    written = stream.WriteInt("programNumber", static_cast<int>(Dispatch(effGetProgram))) && written;
    written = stream.WriteString("programName", AskText(effGetProgramName).c_str()) && written;
    return written;
}

bool CVST2PluginAdapter::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    // Another plug-in's state is refused before any of it, its bypass included, is applied.
    int uniqueID = 0;
    // A missing identifier does not stop the restore, but a full state without one returns false
    // at the end.
    const bool hasUniqueID = stream.ReadInt("uniqueID", uniqueID);
    if (hasUniqueID && uniqueID != m_effect->uniqueID)
        return false;

    int version = 0;
    // A full state without a version counts as version 1. An incremental one keeps the version
    // read earlier, so its chunk is still read in the right form.
    if (stream.ReadInt("version", version))
        m_stateVersion = version;
    else if (!incremental)
        m_stateVersion = 1;
    bool bypassed = false;
    const bool hasBypass = stream.ReadBool("bypassed", bypassed);
    if (hasBypass)
        m_processor->SetBypass(bypassed);

    // Stays true for a plug-in without chunks, so the final result does not blame it for an entry
    // it never writes.
    bool hasChunk = true;
    if (m_effect->flags & effFlagsProgramChunks) {
        char* chunk = nullptr;
        std::uint64_t size = 0;
        hasChunk = stream.ReadData("chunk", chunk, size);
        const std::unique_ptr<char[]> owned(chunk); // the stream's copy is ours
        // The index argument tells the plug-in what the bytes are: 1 for a single program (version
        // 1 states), 0 for the whole bank (version 2). An empty chunk is not sent.
        if (hasChunk && size > 0 && size <= std::uint64_t(INTPTR_MAX))
            Dispatch(effSetChunk, m_stateVersion < 2 ? 1 : 0, static_cast<intptr>(size), chunk);
    }
    // The program is selected before the parameters are restored, because selecting one can
    // replace their values. The name follows the selection, since effSetProgramName renames the
    // current program.
    if (m_stateVersion > 1) {
        int program = 0;
        // Never a program the plug-in lacks.
        if (stream.ReadInt("programNumber", program) && program >= 0 && program < m_effect->numPrograms)
            Dispatch(effSetProgram, 0, program);
        char* name = nullptr;
        const bool hasName = stream.ReadString("programName", name);
        const std::unique_ptr<char[]> owned(name);
        if (hasName && name)
            SetProgramName(name);
    }
    if (!(m_effect->flags & effFlagsProgramChunks)) {
        auto& parameters = m_processor->GetParams();
        for (int i = 0; i < parameters.GetCount(); ++i) {
            double value = 0.0;
            // In an incremental state a missing entry means "unchanged"; in a full state it sets
            // the parameter to 0.
            if (!stream.ReadDouble(StateParameterEntryName(i).c_str(), value)) {
                if (incremental)
                    continue;
                value = 0.0;
            }
            // NaN and values beyond the range are a broken state, not a value.
            if (!(value >= 0.0 && value <= 1.0))
                continue;
            if (auto* parameter = parameters.GetItem(i))
                parameter->SetValue(value);
        }
    }
    // An incremental state may lack any entry. A full one needs bypass, identifier and, for chunk
    // plug-ins, the chunk; missing parameters do not fail it.
    return incremental || (hasBypass && hasUniqueID && hasChunk);
}

bool CVST2PluginAdapter::HasProgramChunks() const
{
    return (m_effect->flags & effFlagsProgramChunks) != 0;
}

float CVST2PluginAdapter::GetParameter(int index)
{
    return m_effect->getParameter(m_effect, index);
}

void CVST2PluginAdapter::SetParameter(int index, float value)
{
    // Through the parameter adapters, so that listeners hear of it.
    if (auto* parameter = m_processor->GetParams().GetItem(index))
        parameter->SetValue(value);
}

int CVST2PluginAdapter::GetProgram()
{
    return static_cast<int>(Dispatch(effGetProgram));
}

void CVST2PluginAdapter::SetProgram(int index)
{
    Dispatch(effSetProgram, 0, index);
}

std::string CVST2PluginAdapter::GetProgramName()
{
    return AskText(effGetProgramName);
}

void CVST2PluginAdapter::SetProgramName(const char* name)
{
    // Copies at most 255 characters into the zeroed buffer, so a longer name is cut but still
    // terminated, and the plug-in gets writable memory instead of the caller's string.
    char text[kAdapterTextSize] = {};
    std::strncpy(text, name, kAdapterTextSize - 1);
    Dispatch(effSetProgramName, 0, 0, text);
}

std::int64_t CVST2PluginAdapter::GetChunk(bool program, const void*& data)
{
    void* chunk = nullptr;
    const intptr size = Dispatch(effGetChunk, program ? 1 : 0, 0, &chunk);
    // The bytes remain the plug-in's; the caller copies what it wants to keep and does not free
    // them.
    data = chunk;
    return size;
}

void CVST2PluginAdapter::SetChunk(bool program, const void* data, std::int64_t size)
{
    Dispatch(effSetChunk, program ? 1 : 0, static_cast<intptr>(size), const_cast<void*>(data));
}

void CVST2ShellIterator::MoveToEnd()
{
    // The probe is closed before the module is freed, because its dispatcher lies in that module.
    // Afterwards First can start over with a fresh load.
    if (m_probe) {
        m_probe->dispatcher(m_probe, effClose, 0, 0, nullptr, 0.0f);
        m_probe = nullptr;
    }
    m_module.Free();
    m_shell = false;
    m_currentID = -1;
    m_currentName.clear();
}

void CVST2ShellIterator::First()
{
    m_currentID = -1;
    m_currentName.clear();
    // On failure the identifier stays -1, which reads as the end of the list, and m_error holds
    // the reason.
    if (!m_module.IsLoaded() && !m_module.Load(m_path, m_error))
        return;
    if (!m_probe) {
        m_probe = m_module.CreateEffect(0, VSTHostCallback, m_error);
        if (!m_probe)
            return;
        // The probe is no plug-in of ours: the callback answers it with defaults.
        m_probe->resvd1 = 0;
        m_probe->resvd2 = 0;
    }
    // A shell only lists its sub-plug-ins, so the probe is asked for the first one without being
    // opened. Any other module is opened to give its name and makes a list of one.
    if (m_probe->dispatcher(m_probe, effGetPlugCategory, 0, 0, nullptr, 0.0f) == kPlugCategShell) {
        m_shell = true;
        Next();
        return;
    }
    m_shell = false;
    m_probe->dispatcher(m_probe, effOpen, 0, 0, nullptr, 0.0f);
    char name[kAdapterTextSize] = {};
    m_probe->dispatcher(m_probe, effGetEffectName, 0, 0, name, 0.0f);
    name[kAdapterTextSize - 1] = '\0';
    m_currentName = name[0] ? name : VST2Modules::DefaultPluginName(m_path);
    // 0 is also the shellId with which CreateEffect makes a module's only plug-in, so the entry
    // can be loaded like a shell's.
    m_currentID = 0;
}

void CVST2ShellIterator::Next()
{
    m_currentID = -1;
    m_currentName.clear();
    // After a single plug-in m_shell is false, so the first Next already ends the list.
    if (!m_shell || !m_probe)
        return;
    char name[kAdapterTextSize] = {};
    // The plug-in keeps the position in the list itself: each call returns the next identifier and
    // writes its name into the buffer.
    const intptr id = m_probe->dispatcher(m_probe, effShellGetNextPlugin, 0, 0, name, 0.0f);
    name[kAdapterTextSize - 1] = '\0';
    // 0 ends the list; -1 is the walk's own mark of its end, never an identifier.
    if (id != 0 && id != -1) {
        m_currentID = static_cast<int>(id);
        m_currentName = name;
    }
}

} // namespace Corvel::Audio::VSTHost
