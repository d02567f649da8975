/*
 * Saves a plug-in's state to a preset file and restores it from one. Save collects the states
 * first, then builds the whole file in memory: header, states, and last the chunk list that says
 * where each state lies. Load reads the file and hands it to LoadBytes, which checks header,
 * class, list and chunk bounds before it makes the first call into the plug-in. The component gets
 * its state before the controller does. After Detach both directions fail with a reason instead of
 * using the interface pointers.
 */
#include "audio/pluginhost/vst3/VST3PresetFile.h"

#include "audio/pluginhost/vst3/VST3MemoryStream.h"
#include "platform/files/Files.h"
#include "platform/files/KnownFolders.h"
#include "vst3/interfaces/PresetFileLayout.h"

#include <cstring>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;
namespace Layout = CorvelExt::VST3Interfaces::PresetFile;

namespace {

// The template argument fixes the width in the file, so callers name it: Append<int32> writes 4
// bytes whatever type the argument had.
template <class T>
void Append(std::string& bytes, T value)
{
    // Little-endian, as the file wants and as this machine is.
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Leaves value untouched when it returns false.
template <class T>
bool ReadAt(const std::string& bytes, std::size_t position, T& value)
{
    // Compares against the bytes left, since position + sizeof(T) could wrap. With 50 bytes,
    // position 46 leaves 4: enough for an int32, too few for an int64.
    if (position > bytes.size() || bytes.size() - position < sizeof(T))
        return false;
    // Copied rather than cast, because a position in the file need not be aligned for T.
    std::memcpy(&value, bytes.data() + position, sizeof(T));
    return true;
}

struct SChunk {
    bool present = false;
    std::size_t offset = 0;
    std::size_t size = 0;
};

// The component's or the controller's state; false when it gives none.
template <class Stateful>
bool GetState(Stateful* object, std::vector<unsigned char>& state)
{
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    if (object->getState(stream.Get()) != kResultOk)
        return false;
    state = stream->GetData();
    return true;
}

// Copies the chunk into a new stream, so each reader starts at the chunk's first byte. The chunk
// must already be checked against bytes; nothing is checked here.
TInterfacePtr<CMemoryStream> StreamOf(const std::string& bytes, const SChunk& chunk)
{
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data()) + chunk.offset;
    stream->SetData(std::vector<unsigned char>(begin, begin + chunk.size));
    return stream;
}

} // namespace

// The default folder is chosen once, here: a presets folder created later is not noticed by this
// object.
CVST3PresetFile::CVST3PresetFile(const CUniqueID& classId, IComponent* component, IEditController* controller)
    : m_classId(classId), m_component(component), m_controller(controller)
{
    const std::string documents = Platform::GetDocumentsFolder();
    const std::string presets = documents + "/VST3 Presets";
    m_defaultFolder = Platform::IsDirectory(presets.c_str()) ? presets : documents;
}

void CVST3PresetFile::Detach()
{
    m_component = nullptr;
    m_controller = nullptr;
}

bool CVST3PresetFile::Save(const std::string& path, std::string& error)
{
    if (!m_component) {
        error = "no plug-in to save";
        return false;
    }
    std::vector<unsigned char> componentState;
    if (!GetState(m_component, componentState)) {
        error = "the plug-in gives no state";
        return false;
    }
    // The controller's state is optional: without a controller, or when it gives none, the file
    // simply has no such chunk. Only a missing component state stops the save.
    std::vector<unsigned char> controllerState;
    const bool hasController = m_controller && GetState(m_controller, controllerState);

    std::string bytes;
    bytes.append(Layout::kChunkIDs[Layout::kHeader], 4);
    Append<int32>(bytes, Layout::kFormatVersion);
    char classText[33];
    m_classId.ToString(classText);
    bytes.append(classText, Layout::kClassIDSize);
    // The list's offset is not known until the states are written, so a zero holds its place. A
    // position is kept, not a pointer, because the appends below may move the string's buffer.
    const std::size_t listOffsetPosition = bytes.size();
    Append<int64>(bytes, 0);

    struct SEntry {
        int type;
        int64 offset;
        int64 size;
    } entries[2];
    int count = 0;
    // The offset is taken before the append and so marks the state's first byte. After a header of
    // 4 + 4 + 32 + 8 = 48 bytes, a component state of 100 bytes lies at 48, a controller state of
    // 20 at 148, and the list at 168.
    entries[count++] = {Layout::kComponentState, static_cast<int64>(bytes.size()), static_cast<int64>(componentState.size())};
    bytes.append(componentState.begin(), componentState.end());
    if (hasController) {
        entries[count++] = {Layout::kControllerState, static_cast<int64>(bytes.size()), static_cast<int64>(controllerState.size())};
        bytes.append(controllerState.begin(), controllerState.end());
    }
    const auto listOffset = static_cast<int64>(bytes.size());
    std::memcpy(&bytes[listOffsetPosition], &listOffset, sizeof(listOffset));
    bytes.append(Layout::kChunkIDs[Layout::kChunkList], 4);
    Append<int32>(bytes, count);
    for (int i = 0; i < count; ++i) {
        bytes.append(Layout::kChunkIDs[entries[i].type], 4);
        Append<int64>(bytes, entries[i].offset);
        Append<int64>(bytes, entries[i].size);
    }
    return Platform::ReplaceFileContent(path.c_str(), bytes.data(), bytes.size(), error);
}

bool CVST3PresetFile::Load(const std::string& path, std::string& error)
{
    if (!m_component) {
        error = "no plug-in to load into";
        return false;
    }
    std::string bytes;
    if (Platform::ReadRegularFile(path.c_str(), kMaxFileSize, bytes) != Platform::EFileReadResult::kRead) {
        error = "cannot read \"" + path + "\" (missing, no regular file, or too large)";
        return false;
    }
    return LoadBytes(bytes, path, error);
}

bool CVST3PresetFile::LoadBytes(const std::string& bytes, const std::string& path, std::string& error)
{
    // Checked here as well as in Load, because this method is public and can be called without it.
    if (!m_component) {
        error = "no plug-in to load into";
        return false;
    }
    int32 version = 0;
    int64 listOffset = 0;
    // The size test must come first: the 4-byte comparison after it does no bounds check. A
    // version above the known one is accepted, a lower one is refused.
    if (bytes.size() < static_cast<std::size_t>(Layout::kHeaderSize) ||
        std::memcmp(bytes.data(), Layout::kChunkIDs[Layout::kHeader], 4) != 0 || !ReadAt(bytes, 4, version) ||
        version < Layout::kFormatVersion || !ReadAt(bytes, Layout::kListOffsetPos, listOffset)) {
        error = "\"" + path + "\" is no VST3 preset";
        return false;
    }
    CUniqueID fileClass;
    // The class text follows the 4-byte chunk identifier and the 4-byte version.
    const std::string classText = bytes.substr(8, Layout::kClassIDSize);
    if (!CUniqueID::FromString(classText.c_str(), fileClass) || fileClass != m_classId) {
        error = "\"" + path + "\" is a preset of another plug-in";
        return false;
    }

    int32 count = 0;
    // The range test guards compare, which throws for a position past the end. An offset equal to
    // the file size gets through it, but then compares an empty text and fails.
    if (listOffset < Layout::kHeaderSize || static_cast<uint64>(listOffset) > bytes.size() ||
        bytes.compare(static_cast<std::size_t>(listOffset), 4, Layout::kChunkIDs[Layout::kChunkList], 4) != 0 ||
        !ReadAt(bytes, static_cast<std::size_t>(listOffset) + 4, count) || count < 0 || count > Layout::kMaxEntries) {
        error = "\"" + path + "\" has no valid chunk list";
        return false;
    }
    SChunk component;
    SChunk controller;
    for (int32 i = 0; i < count; ++i) {
        const std::size_t entry = static_cast<std::size_t>(listOffset) + Layout::kChunkListHeaderSize +
                                  static_cast<std::size_t>(i) * Layout::kChunkListEntrySize;
        int64 offset = 0;
        int64 size = 0;
        // Reading 8 bytes at entry + 12 also proves that the entry's first 4 bytes exist, which
        // the comparisons below rely on. The size is held against what follows the offset: in a
        // file of 200 bytes, offset 150 with size 60 is refused, as only 50 remain. Chunks of
        // unknown type must pass too.
        if (!ReadAt(bytes, entry + 4, offset) || !ReadAt(bytes, entry + 12, size) || offset < 0 || size < 0 ||
            static_cast<uint64>(offset) > bytes.size() || static_cast<uint64>(size) > bytes.size() - static_cast<uint64>(offset)) {
            error = "\"" + path + "\" has a chunk outside the file";
            return false;
        }
        SChunk* target = std::memcmp(&bytes[entry], Layout::kChunkIDs[Layout::kComponentState], 4) == 0    ? &component
                         : std::memcmp(&bytes[entry], Layout::kChunkIDs[Layout::kControllerState], 4) == 0 ? &controller
                                                                                                            : nullptr;
        // Unknown chunk types are skipped, and of two chunks with the same type the first counts.
        if (target && !target->present)
            *target = {true, static_cast<std::size_t>(offset), static_cast<std::size_t>(size)};
    }
    if (!component.present) {
        error = "\"" + path + "\" holds no state of the plug-in";
        return false;
    }

    // From here on the plug-in changes, so every check of the file has to stay above this line.
    auto componentStream = StreamOf(bytes, component);
    if (m_component->setState(componentStream.Get()) != kResultOk) {
        error = "the plug-in refused the state of \"" + path + "\"";
        return false;
    }
    if (m_controller) {
        // The controller first learns the component's state, then its own on top. It gets a new
        // stream because the component has already read from the other one. Its answers are
        // ignored: only the component can make a load fail.
        m_controller->setComponentState(StreamOf(bytes, component).Get());
        if (controller.present)
            m_controller->setState(StreamOf(bytes, controller).Get());
    }
    return true;
}

} // namespace Corvel::Audio::VST3Host
