// The GUI's part of the plug-in state: the skin choice, the zoom (not in presets), the preset's
// modified flag and the skin's own values. Skin paths are stored relative to the skin folders, so
// that a state moves with the installation; what a state holds is untrusted.

#include "audio/plugin/gui/AudioPluginSkinGUI.h"

#include "audio/plugin/CustomPropertyContext.h"
#include "audio/plugin/settings/DefaultSettingsPaths.h"
#include "core/containers/NamedAttributes.h"
#include "core/files/PathContainment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

namespace Corvel::Audio::Plugin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFactoryToken = "%FACTORY_SKINS_PATH%/";
constexpr const char* kUserToken = "%USER_SKINS_PATH%/";
// Longer stored paths are refused: no file system takes them, and a state must not make us copy
// megabytes around.
constexpr std::size_t kMaxStoredPathLength = 4096;
constexpr double kMinZoom = 0.7;
constexpr double kMaxZoom = 2.0;

bool IsPresetContext(const Containers::IConstNamedAttributes* context)
{
    const char* value = context ? context->GetAttribute("ApplicativeContext") : nullptr;
    return value && std::strcmp(value, "Preset") == 0;
}

std::string WithForwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string Normalized(const std::string& path)
{
    return path.empty() ? path : fs::path(WithForwardSlashes(path)).lexically_normal().string();
}

// The path below folder (which ends with a separator), or empty when it is not below it.
std::string Below(const std::string& path, const char* folder)
{
    const std::string base = Normalized(Core::OrEmpty(folder));
    if (base.empty() || base.back() != '/' || path.size() <= base.size() || path.compare(0, base.size(), base) != 0)
        return {};
    return path.substr(base.size());
}

// A path read from a token must stay inside its folder.
bool ClimbsOut(const std::string& relative)
{
    const fs::path normal = fs::path(relative).lexically_normal();
    return normal.is_absolute() || (!normal.empty() && *normal.begin() == "..");
}

// Reads the "skin" sub-object into a state of its own, so that a restore from another thread does
// not touch the skin widget.
class CStateDeSerializer : public Serialization::IDeSerialize {
public:
    explicit CStateDeSerializer(DataModel::Persistence::CModelState& state) : m_state(state) {}
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        found = stream.ReadObject("state", m_state);
        return true;
    }
    bool found = false;

private:
    DataModel::Persistence::CModelState& m_state;
};

} // namespace

struct CAudioPluginSkinGUI::CTempState {
    explicit CTempState(DataModel::Persistence::CModelState::CPropertyInitFactory* factory) : state(factory) {}
    bool reloadNeeded = false;
    bool hasState = false;
    DataModel::Persistence::CModelState state;
};

std::string CAudioPluginSkinGUI::MakePortable(const std::string& path) const
{
    const std::string normal = Normalized(path);
    if (const IAudioPluginDataPath* paths = m_connections.GetDataPath()) {
        std::string below = Below(normal, paths->GetSkinsFolder());
        if (!below.empty())
            return kFactoryToken + below;
        below = Below(normal, paths->GetUserSkinsFolder());
        if (!below.empty())
            return kUserToken + below;
        return normal;
    }
    std::string folder = Normalized(m_moduleDataFolder);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string below = Below(normal, folder.c_str());
    return below.empty() ? normal : below;
}

std::string CAudioPluginSkinGUI::ResolvePortable(const std::string& stored) const
{
    const std::string path = WithForwardSlashes(stored);
    const IAudioPluginDataPath* paths = m_connections.GetDataPath();
    for (const auto& [token, folder] : {std::make_pair(kFactoryToken, paths ? paths->GetSkinsFolder() : nullptr),
                                        std::make_pair(kUserToken, paths ? paths->GetUserSkinsFolder() : nullptr)}) {
        const std::size_t length = std::strlen(token);
        if (path.compare(0, length, token) != 0)
            continue;
        const std::string relative = path.substr(length);
        if (!folder || ClimbsOut(relative)) {
            m_log.LogMessage(Core::IMessageLog::kWarning, ("Skin path ignored: " + path).c_str(), 0);
            return {};
        }
        return Normalized(std::string(folder) + relative);
    }
    if (fs::path(path).is_absolute() || m_moduleDataFolder.empty())
        return Normalized(path);
    return Normalized((fs::path(m_moduleDataFolder) / path).string());
}

bool CAudioPluginSkinGUI::IsAllowedStoredSkin(const std::string& path) const
{
    // A skin runs its build-time scripts: one named by a state received from someone else must be
    // one the user installed, or one the user picked in this session.
    if (m_chosenSkins.count(path) != 0)
        return true;
    if (const IAudioPluginDataPath* paths = m_connections.GetDataPath())
        return System::IsInsideFolder(path.c_str(), paths->GetSkinsFolder()) ||
               System::IsInsideFolder(path.c_str(), paths->GetUserSkinsFolder());
    return System::IsInsideFolder(path.c_str(), m_moduleDataFolder.c_str());
}

void CAudioPluginSkinGUI::RememberChosenSkin(const std::string& path)
{
    m_chosenSkins.insert(Normalized(path));
}

bool CAudioPluginSkinGUI::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    SerializeSkinState(stream);
    return true;
}

bool CAudioPluginSkinGUI::SerializeSkinState(Serialization::IWriteDataStream& stream) const
{
    // The choice is copied under the lock; the skin's own values are read without it, since they
    // come from the GUI thread, which may be waiting for the lock.
    bool useGlobal = true;
    std::string path;
    double zoom = 1.0;
    bool changed = false;
    {
        System::CScopedLock lock(m_stateLock);
        useGlobal = m_useGlobalSkin;
        if (!useGlobal)
            path = MakePortable(m_skinFilePath);
        zoom = m_skinZoom;
        changed = m_changedSincePresetLoaded;
    }
    stream.WriteInt("version", 1);
    stream.WriteBool("useDefault", useGlobal);
    if (!useGlobal)
        stream.WriteString("skinFile", path.c_str());
    if (!IsPresetContext(stream.GetContext()))
        stream.WriteDouble("skinZoom", zoom);
    stream.WriteBool("changedSincePresetLoaded", changed);

    // The skin widget's part goes through its own writer, unless the widget cannot be reached or
    // has yet to take a restore: then the part last known is written in the same layout.
    class CSkinPart : public Serialization::ISerialize {
    public:
        explicit CSkinPart(const CAudioPluginSkinGUI& gui) : m_gui(gui) {}
        bool SerializeTo(Serialization::IWriteDataStream& stream) const override
        {
            bool pending = false;
            {
                System::CScopedLock lock(m_gui.m_stateLock);
                pending = m_gui.m_keptSkinStatePending;
            }
            if (!pending && m_gui.CanReachSkinWidget() && m_gui.m_skinWidget.SerializeState(stream))
                return true;
            return m_gui.WriteKeptSkinState(stream);
        }

    private:
        const CAudioPluginSkinGUI& m_gui;
    } skin(*this);
    return stream.WriteObject("skin", skin);
}

bool CAudioPluginSkinGUI::CanReachSkinWidget() const
{
    return m_windowOpen.load() || std::this_thread::get_id() == m_skinWidgetThread;
}

bool CAudioPluginSkinGUI::WriteKeptSkinState(Serialization::IWriteDataStream& stream) const
{
    // Written under the lock: another thread may replace the kept state meanwhile.
    System::CScopedLock lock(m_stateLock);
    if (!m_keptSkinState)
        return false;
    return stream.WriteInt("version", 2) && stream.WriteObject("state", *m_keptSkinState);
}

bool CAudioPluginSkinGUI::ReadKeptSkinState(const Serialization::IReadDataStream& stream)
{
    // Kept, not shown: what its values would load (hosted plug-ins) loads when the widget takes it.
    const CReadAsideScope aside;
    auto state = std::make_unique<DataModel::Persistence::CModelState>(m_connections.GetCustomPropertyInitFactory());
    if (!stream.IsIncremental()) {
        // As the widget reads it: a complete stream without a state clears it.
        if (!stream.ReadObject("state", *state))
            state->Clear();
        System::CScopedLock lock(m_stateLock);
        m_keptSkinState = std::move(state);
        m_keptSkinStatePending = true;
        return true;
    }
    // Over the kept values, under the lock: another thread may replace the kept state meanwhile.
    System::CScopedLock lock(m_stateLock);
    if (m_keptSkinState)
        *state = *m_keptSkinState;
    stream.ReadObject("state", *state);
    m_keptSkinState = std::move(state);
    m_keptSkinStatePending = true;
    return true;
}

void CAudioPluginSkinGUI::KeepSkinState()
{
    auto state = std::make_unique<DataModel::Persistence::CModelState>(m_connections.GetCustomPropertyInitFactory());
    if (!m_skinWidget.SaveState(*state))
        return;
    System::CScopedLock lock(m_stateLock);
    if (!m_keptSkinStatePending)
        m_keptSkinState = std::move(state);
}

void CAudioPluginSkinGUI::HandPendingSkinStateToWidget()
{
    // Taken out while the widget copies it, then kept again as the widget has it.
    std::unique_ptr<DataModel::Persistence::CModelState> kept;
    {
        System::CScopedLock lock(m_stateLock);
        if (!m_keptSkinStatePending || !m_keptSkinState || !CanReachSkinWidget())
            return;
        kept = std::move(m_keptSkinState);
        m_keptSkinStatePending = false;
    }
    const bool restored = m_skinWidget.RestoreState(*kept);
    {
        System::CScopedLock lock(m_stateLock);
        if (!m_keptSkinState) {
            m_keptSkinState = std::move(kept);
            m_keptSkinStatePending = !restored;
        }
    }
}

bool CAudioPluginSkinGUI::ReadSkinSettings(const Serialization::IReadDataStream& stream)
{
    const std::string oldPath = m_skinFilePath;
    const double oldZoom = m_skinZoom.load();
    const bool oldUseGlobal = m_useGlobalSkin;

    int version = 0;
    if (!stream.ReadInt("version", version))
        version = 0;
    bool useGlobal = m_useGlobalSkin;
    const bool hasFlag = stream.ReadBool("useDefault", useGlobal);
    if (hasFlag)
        m_useGlobalSkin = useGlobal;
    if ((hasFlag || stream.IsIncremental()) && !m_useGlobalSkin) {
        char* stored = nullptr;
        if (stream.ReadString("skinFile", stored) && stored) {
            const std::string text(stored, strnlen(stored, kMaxStoredPathLength + 1));
            // A path refused shows the global skin, as a missing file would.
            std::string resolved;
            if (text.size() > kMaxStoredPathLength)
                m_log.LogMessage(Core::IMessageLog::kWarning, "Skin path ignored: longer than any file path.", 0);
            else
                resolved = ResolvePortable(text);
            if (!resolved.empty() && !IsAllowedStoredSkin(resolved)) {
                m_log.LogMessage(Core::IMessageLog::kWarning,
                                 ("Skin path refused: \"" + text +
                                  "\" lies outside the factory and user skins folders; the global skin shows instead.")
                                     .c_str(),
                                 0);
                resolved.clear();
            }
            if (!resolved.empty())
                m_skinFilePath = resolved;
            else
                m_useGlobalSkin = true;
        }
        delete[] stored;
    }
    if (!IsPresetContext(stream.GetContext())) {
        double zoom = m_skinZoom.load();
        if (stream.ReadDouble("skinZoom", zoom)) {
            if (zoom >= kMinZoom && zoom <= kMaxZoom)
                m_skinZoom = zoom;
            else
                m_log.LogMessage(Core::IMessageLog::kWarning, "Skin zoom ignored: outside 70 to 200 %.", 0);
        }
    }
    if (m_useGlobalSkin)
        m_skinFilePath = GetGlobalSkinPath();
    if (IsPresetContext(stream.GetContext()) && !stream.IsIncremental()) {
        // A preset just loaded is unchanged, whoever loaded it (the host's preset menu, a MIDI
        // program change) and whatever the file says.
        SetChangedSincePresetLoaded(false);
    } else if (version >= 1 || stream.IsIncremental()) {
        bool changed = m_changedSincePresetLoaded;
        if (stream.ReadBool("changedSincePresetLoaded", changed))
            SetChangedSincePresetLoaded(changed);
    }
    const double newZoom = m_skinZoom.load();
    const bool zoomChanged = newZoom < oldZoom || newZoom > oldZoom;
    return m_windowOpen.load() && (m_useGlobalSkin != oldUseGlobal || m_skinFilePath != oldPath || zoomChanged);
}

bool CAudioPluginSkinGUI::DeSerializeSkinState(const Serialization::IReadDataStream& stream)
{
    bool reload = false;
    {
        System::CScopedLock lock(m_stateLock);
        reload = ReadSkinSettings(stream);
    }
    // Posted: the restore may come from the skin itself (a preset loaded by a skin action), whose
    // objects must outlive the call that loads it.
    if (reload)
        RequestSkinReload();
    // A widget that cannot be reached gets the part when the editor opens; until then it is what
    // a save writes.
    class CSkinPart : public Serialization::IDeSerialize {
    public:
        explicit CSkinPart(CAudioPluginSkinGUI& gui) : m_gui(gui) {}
        bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
        {
            if (!m_gui.CanReachSkinWidget() || !m_gui.m_skinWidget.DeSerializeState(stream))
                return m_gui.ReadKeptSkinState(stream);
            {
                System::CScopedLock lock(m_gui.m_stateLock);
                m_gui.m_keptSkinStatePending = false;
            }
            m_gui.KeepSkinState();
            return true;
        }

    private:
        CAudioPluginSkinGUI& m_gui;
    } skin(*this);
    return stream.ReadObject("skin", skin);
}

bool CAudioPluginSkinGUI::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    if (!MustPostToGUIThread()) {
        DeSerializeSkinState(stream);
        return true;
    }
    // From another thread while the GUI is open: the settings change now, the skin (which
    // belongs to the GUI thread) follows when the posted command runs there.
    auto temp = std::make_unique<CTempState>(m_connections.GetCustomPropertyInitFactory());
    {
        System::CScopedLock lock(m_stateLock);
        temp->reloadNeeded = ReadSkinSettings(stream);
    }
    CStateDeSerializer reader(temp->state);
    {
        // Off the GUI thread: the values complete there when the posted state is applied.
        const CReadAsideScope aside;
        temp->hasState = stream.ReadObject("skin", reader) && reader.found;
    }

    class CApply : public Core::ICommand {
    public:
        CApply(std::shared_ptr<CAudioPluginSkinGUI*> gui, std::unique_ptr<CTempState> state)
            : m_gui(std::move(gui)), m_state(std::move(state))
        {
        }
        void Execute() override
        {
            if (CAudioPluginSkinGUI* gui = *m_gui)
                gui->ApplyTempState(m_state.get());
        }

    private:
        std::shared_ptr<CAudioPluginSkinGUI*> m_gui;
        std::unique_ptr<CTempState> m_state;
    };
    m_skinWidget.GetThreadInvoker().InvokeAsync(new CApply(m_self, std::move(temp)), true);
    return true;
}

void CAudioPluginSkinGUI::ApplyTempState(CTempState* state)
{
    if (!state)
        return;
    // Work the window runs as it is destroyed finds it closed: the skin loads when it opens again.
    if (state->reloadNeeded && m_windowOpen.load())
        LoadSkinWithoutAsking();
    if (state->hasState)
        m_skinWidget.RestoreState(state->state);
}

} // namespace Corvel::Audio::Plugin
