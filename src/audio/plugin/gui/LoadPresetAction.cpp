/*
 * Lets a skin trigger the loading of a preset file in the plug-in GUI. The attributes are read
 * once at construction, Connect then picks up the thread invoker and an optional string object,
 * and Execute defers the load where it can. The path is worked out only when Load runs, so it
 * reflects the string object's value at that moment.
 */
#include "audio/plugin/gui/LoadPresetAction.h"

#include "audio/plugin/gui/AudioPluginSkinGUI.h"

#include <filesystem>

namespace Corvel::Audio::Plugin {

namespace {

std::string Attribute(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    return Core::OrEmpty(attributes.GetAttribute(name));
}

std::string NormalizedPath(const std::string& path)
{
    // Works on the text alone, without touching the disk: "a/./b/../c" becomes a/c.
    return path.empty() ? path : std::filesystem::path(path).lexically_normal().string();
}

} // namespace

CLoadPresetAction::CLoadPresetAction(CAudioPluginSkinGUI& gui, const Containers::IConstNamedAttributes& attributes)
    : m_gui(gui), m_filePath(NormalizedPath(Attribute(attributes, "file_path"))),
      m_context(attributes.GetAttribute("load_context") ? Attribute(attributes, "load_context") : "Preset"),
      m_stringId(Attribute(attributes, "file_path_string_id"))
{
    m_roots.AddPaths(Attribute(attributes, "root_path").c_str());
}

bool CLoadPresetAction::Connect(AppEngine::IAppModelConnect& model)
{
    // Fetched before the early return, so an action without a string id can be deferred too.
    m_invoker = model.GetThreadInvoker();
    if (m_stringId.empty())
        return true;
    m_string = Lookup<DataModel::Objects::IConstCaptureString>(model, m_stringId, "string");
    return m_string != nullptr;
}

void CLoadPresetAction::Disconnect()
{
    // From here GetFilePath falls back to m_filePath and Execute runs the load directly.
    m_string = nullptr;
    m_invoker = nullptr;
}

void CLoadPresetAction::Execute()
{
    // Never inside the gesture that triggered it: the load is a gesture of its own.
    if (!m_invoker || !m_invoker->InvokeAsync(&m_load, false))
        m_load.Execute();
}

std::string CLoadPresetAction::GetFilePath() const
{
    // A connected string object wins even when its value is empty; m_filePath is not tried then.
    std::string path = NormalizedPath(m_string ? Core::OrEmpty(m_string->GetValue()) : m_filePath);
    if (!m_roots.IsEmpty() && !path.empty()) {
        Core::CCharString resolved(path.c_str());
        m_roots.ResolvePath(resolved, true, -1);
        path = resolved.GetString();
    }
    return path;
}

void CLoadPresetAction::Load() { m_gui.LoadPresetFile(GetFilePath().c_str(), m_context.c_str()); }

AppEngine::ICustomAction* CLoadPresetActionFactory::CreateAction(const Containers::IConstNamedAttributes& attributes) const
{
    // Nothing here keeps or deletes the action, so it passes to the caller.
    auto* action = new CLoadPresetAction(m_gui, attributes);
    action->SetMessageLog(GetLog());
    return action;
}

} // namespace Corvel::Audio::Plugin
