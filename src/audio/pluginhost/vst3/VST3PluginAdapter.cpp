/*
 * Runs one loaded VST3 plug-in: brings its parts up in the order they depend on each other, offers
 * its programs as presets, and saves and restores its state. The adapter's constructor passes the
 * component's state to a separate controller, builds the processor, attaches the component handler
 * and then lists the programs. The destructor works in the other direction and ends with the parts
 * and their module. State travels as byte chunks through memory streams. The shell iterator does
 * not need an adapter; it walks a module's factory and stops at audio effect classes.
 */
#include "audio/pluginhost/vst3/VST3PluginAdapter.h"

#include "audio/pluginhost/vst3/VST3MemoryStream.h"
#include "vst3/interfaces/IUnitInfo.h"
#include "vst3/interfaces/String128.h"

#include <algorithm>
#include <cstring>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

// Programs of one list beyond this are a broken plug-in, not a rich one.
constexpr int32 kMaxPrograms = 1 << 16;
// Counts reported by the plug-in are clamped to the range from 0 to these limits before a loop
// uses them, so a negative count gives no iterations and a huge one still ends. The unit limit
// also bounds the program lists and the factory's classes.
constexpr int32 kMaxProgramUnits = 1 << 16;
constexpr int32 kMaxProgramParameters = 1 << 20;

// Runs a state writer (getState) into a fresh memory stream; empty when it fails.
template <class Writer>
bool CaptureVST3State(Writer&& write, std::vector<unsigned char>& bytes)
{
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    if (write(stream.Get()) != kResultOk)
        return false;
    // Assigned only on success; after a failure bytes keeps what the caller passed in.
    bytes = stream->GetData();
    return true;
}

// A data entry of the stream as bytes; false when the entry is missing.
bool ReadStateEntry(const Serialization::IReadDataStream& stream, const char* name, std::vector<unsigned char>& bytes)
{
    char* data = nullptr;
    std::uint64_t size = 0;
    if (!stream.ReadData(name, data, size))
        return false;
    // A null pointer counts as an empty entry whatever size says, so an entry without bytes still
    // returns true.
    bytes.assign(reinterpret_cast<unsigned char*>(data), reinterpret_cast<unsigned char*>(data) + (data ? size : 0));
    // ReadData leaves the buffer to its caller, so it is freed here once copied.
    delete[] data;
    return true;
}

} // namespace

bool CVST3Preset::Load()
{
    // A default-constructed preset has no parameter and refuses to load. The two pointers are
    // checked separately, so either target is served without the other.
    if (m_parameterId == kNoParamId)
        return false;
    if (m_controller)
        m_controller->setParamNormalized(m_parameterId, m_value);
    if (m_params)
        m_params->OnPerformEdit(m_parameterId, m_value);
    return true;
}

CVST3PluginAdapter::CVST3PluginAdapter(std::unique_ptr<CVST3PluginParts> parts)
    : m_parts(std::move(parts)),
      m_presetFile(m_parts->classId, m_parts->component.Get(), m_parts->controller.Get())
{
    IComponent* component = m_parts->component.Get();
    IEditController* controller = m_parts->controller.Get();
    // A controller apart from its component starts from the component's state.
    if (controller && !m_parts->controllerIsComponent && component) {
        auto state = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
        if (component->getState(state.Get()) == kResultOk) {
            // Writing left the position behind the last byte; without the rewind the controller
            // would start reading at the end.
            state->Rewind();
            controller->setComponentState(state.Get());
        }
    }
    // Must exist before the handler and the programs, as both are given the address of its
    // parameter adapter.
    m_processor = std::make_unique<CVST3AudioProcessor>(component, m_parts->processor.Get(), controller);
    if (controller) {
        m_componentHandler =
            TInterfacePtr<CVST3ComponentHandler>::Adopt(CVST3ComponentHandler::Create(&m_processor->GetParamsAdapter()));
        m_componentHandler->AttachTo(controller);
    }
    BuildPrograms();
}

CVST3PluginAdapter::~CVST3PluginAdapter()
{
    // The view and the handler let go of the plug-in before its parameters and module go.
    if (m_editor)
        m_editor->Detach();
    m_editor.Reset();
    if (m_componentHandler)
        m_componentHandler->Clear();
    m_componentHandler.Reset();
    m_presetFile.Detach();
    // Detached while the parts still exist, because the processor was built from their raw
    // interface pointers.
    m_processor->Detach();
    m_processor.reset();
    // Called here rather than left to the member's destructor, so that the plug-in terminates only
    // after the users above have let go of it.
    m_parts->Unload();
}

std::unique_ptr<CVST3PluginAdapter> CVST3PluginAdapter::Load(const std::string& path, const CUniqueID& classId,
                                                             std::string& error)
{
    auto parts = LoadVST3PluginParts(path, classId, error);
    if (!parts)
        return nullptr;
    // On success the adapter takes over the parts; on failure above, error already holds the
    // loader's reason.
    return std::make_unique<CVST3PluginAdapter>(std::move(parts));
}

Plugin::IPluginEditor* CVST3PluginAdapter::GetEditor()
{
    // The view is asked for only when an editor is wanted: plug-ins build GUI resources for it,
    // which a processing-only or headless use never needs.
    if (!m_editorAsked) {
        // Set before the attempt, so a plug-in without an editor is asked once and later calls
        // return the same null.
        m_editorAsked = true;
        if (IEditController* controller = m_parts->controller.Get())
            m_editor = TInterfacePtr<CVST3EditorAdapter>::Adopt(CVST3EditorAdapter::Create(controller));
    }
    return m_editor.Get();
}

void CVST3PluginAdapter::BuildPrograms()
{
    IEditController* controller = m_parts->controller.Get();
    if (!controller)
        return;
    ParamID programParameter = kNoParamId;
    const int32 parameters = std::clamp(controller->getParameterCount(), 0, kMaxProgramParameters);
    // The first program-change parameter of the root unit wins and ends the loop. Without one
    // there is nothing a preset could set, so the collection stays empty.
    for (int32 i = 0; i < parameters && programParameter == kNoParamId; ++i) {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk &&
            (info.flags & ParameterInfo::kIsProgramChange) != 0 && info.unitId == kRootUnitId)
            programParameter = info.id;
    }
    if (programParameter == kNoParamId)
        return;
    auto units = TInterfacePtr<IUnitInfo>::Query(controller);
    if (!units)
        return;
    ProgramListID listId = kNoProgramListId;
    const int32 unitCount = std::clamp(units->getUnitCount(), 0, kMaxProgramUnits);
    bool rootFound = false;
    // The list is taken from the root unit because the parameter was too; both must describe the
    // same programs.
    for (int32 i = 0; i < unitCount && !rootFound; ++i) {
        UnitInfo info{};
        if (units->getUnitInfo(i, info) == kResultOk && info.id == kRootUnitId) {
            rootFound = true;
            listId = info.programListId;
        }
    }
    if (listId == kNoProgramListId)
        return;
    // Stays 0 when no list carries the root unit's list id, which gives an empty collection.
    int32 count = 0;
    const int32 lists = std::clamp(units->getProgramListCount(), 0, kMaxProgramUnits);
    for (int32 i = 0; i < lists; ++i) {
        ProgramListInfo info{};
        if (units->getProgramListInfo(i, info) == kResultOk && info.id == listId) {
            count = std::clamp(info.programCount, 0, kMaxPrograms);
            break;
        }
    }
    m_programs.Resize(count, true);
    for (int32 p = 0; p < count; ++p) {
        CVST3Preset& preset = m_programs[p];
        String128 name = {};
        preset.m_name = units->getProgramName(listId, p, name) == kResultOk ? String128ToUTF8(name) : Core::CCharString();
        preset.m_parameterId = programParameter;
        // Spreads the programs evenly over the normalized range: with 5 programs, p = 1 gives 1 /
        // 4 = 0.25 and p = 4 gives 1.0. A single program takes 0.0, as count - 1 would be a zero
        // divisor.
        preset.m_value = count > 1 ? static_cast<double>(p) / (count - 1) : 0.0;
        // Neither this pointer nor the next is owned; they are usable only while the adapter keeps
        // its parts and processor.
        preset.m_controller = controller;
        preset.m_params = &m_processor->GetParamsAdapter();
    }
}

bool CVST3PluginAdapter::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool written = stream.WriteInt("version", 1);
    // The write stands to the left of && so that it is attempted even after an earlier one failed;
    // written only gathers the results.
    written = stream.WriteBool("bypassed", m_processor->IsBypassed()) && written;
    IComponent* component = m_parts->component.Get();
    std::vector<unsigned char> chunk;
    // The component's state is required, so failing to get it fails the save. The controller's
    // state below is optional: when it cannot be captured, its entry is left out and the result is
    // unaffected.
    if (!component || !CaptureVST3State([component](IBStream* s) { return component->getState(s); }, chunk))
        return false;
    written = stream.WriteData("chunk", chunk.data(), chunk.size()) && written;
    if (IEditController* controller = m_parts->controller.Get(); controller && !m_parts->controllerIsComponent) {
        std::vector<unsigned char> controllerChunk;
        if (CaptureVST3State([controller](IBStream* s) { return controller->getState(s); }, controllerChunk))
            written = stream.WriteData("controllerChunk", controllerChunk.data(), controllerChunk.size()) && written;
    }
    return written;
}

bool CVST3PluginAdapter::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    int version = 0;
    const bool hasVersion = stream.ReadInt("version", version);
    bool bypassed = m_processor->IsBypassed();
    const bool hasBypassed = stream.ReadBool("bypassed", bypassed);
    std::vector<unsigned char> chunk;
    const bool hasChunk = ReadStateEntry(stream, "chunk", chunk);
    std::vector<unsigned char> controllerChunk;
    const bool hasControllerChunk = ReadStateEntry(stream, "controllerChunk", controllerChunk);
    const bool complete = hasVersion && hasBypassed && hasChunk;
    // An incremental stream may bring just some of the entries; whatever it lacks is left as it is
    // in the plug-in.
    if (!complete && !stream.IsIncremental())
        return false;

    if (hasBypassed)
        m_processor->SetBypass(bypassed);
    IComponent* component = m_parts->component.Get();
    IEditController* controller = m_parts->controller.Get();
    if (hasChunk && !chunk.empty() && component) {
        auto state = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
        state->SetData(chunk);
        component->setState(state.Get());
        if (controller && !m_parts->controllerIsComponent) {
            // The component has just read from this stream, so the position goes back to the start
            // for the controller.
            state->Rewind();
            controller->setComponentState(state.Get());
        }
    }
    // Applied after setComponentState, so that the controller's own settings have the last word.
    if (hasControllerChunk && !controllerChunk.empty() && controller && !m_parts->controllerIsComponent) {
        auto state = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
        state->SetData(std::move(controllerChunk));
        controller->setState(state.Get());
    }
    return true;
}

void CVST3ShellIterator::MoveToEnd()
{
    // The factory goes first: its code lives in the module, which may be unloaded by the release
    // that follows.
    m_factory.Reset();
    m_module.Release();
    m_index = -1;
}

void CVST3ShellIterator::First()
{
    // Set at once, so that a failed load or a missing factory leaves the iterator done. It also
    // makes the closing Next begin at class 0.
    m_index = -1;
    if (!m_module.IsValid()) {
        std::string error;
        if (!m_module.Acquire(m_path, error))
            return;
    }
    if (!m_factory)
        m_factory = TInterfacePtr<IPluginFactory>::Adopt(m_module.CreateFactory());
    if (!m_factory)
        return;
    Next();
}

void CVST3ShellIterator::Next()
{
    if (!m_factory) {
        m_index = -1;
        return;
    }
    const int32 count = std::clamp(m_factory->countClasses(), 0, kMaxProgramUnits);
    // Searches on behind the current class. If class 0 is a controller and class 1 an audio
    // effect, First goes from -1 past 0 and stops at 1, so the current identifier is a factory
    // index and not a running number of effects.
    for (int32 i = m_index + 1; i < count; ++i) {
        PClassInfo record{};
        if (m_factory->getClassInfo(i, &record) == kResultOk &&
            VST3FieldText(record.category, sizeof(record.category)) == kVstAudioEffectClass) {
            m_index = i;
            m_name = VST3FieldText(record.name, sizeof(record.name));
            m_classId = CUniqueID::FromTUID(record.cid);
            return;
        }
    }
    m_index = -1;
}

} // namespace Corvel::Audio::VST3Host
