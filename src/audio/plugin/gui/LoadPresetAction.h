#pragma once

// The skin action "LoadPresetFile": loads a preset file through the plug-in GUI, as one gesture.
// Its file comes from "file_path" or, at the time of the click, from the skin string named by
// "file_path_string_id"; a relative path is looked up in the folders of "root_path" (';' between
// them); "load_context" is the state's applicative context ("Preset" unless given).

#include "appengine/ui/actions/GUIActionBase.h"
#include "core/files/RootPaths.h"

#include <string>

namespace Corvel::Audio::Plugin {

class CAudioPluginSkinGUI;

class CLoadPresetAction : public AppEngine::CBaseCustomAction {
public:
    CLoadPresetAction(CAudioPluginSkinGUI& gui, const Containers::IConstNamedAttributes& attributes);
    bool Connect(AppEngine::IAppModelConnect& model) override;
    void Disconnect() override;
    // Posted to the skin model's thread when it has an invoker, else run at once.
    void Execute() override;
    // The file the next load takes.
    std::string GetFilePath() const;

private:
    void Load();

    CAudioPluginSkinGUI& m_gui;
    std::string m_filePath;
    std::string m_context;
    std::string m_stringId;
    System::CRootPaths m_roots;
    Core::TCommand<CLoadPresetAction> m_load{this, &CLoadPresetAction::Load};
    const DataModel::Objects::IConstCaptureString* m_string = nullptr;
    System::IThreadInvoker* m_invoker = nullptr;
};

class CLoadPresetActionFactory : public AppEngine::CBaseCustomActionFactory {
public:
    explicit CLoadPresetActionFactory(CAudioPluginSkinGUI& gui) : m_gui(gui) {}
    AppEngine::ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) const override;

private:
    CAudioPluginSkinGUI& m_gui;
};

} // namespace Corvel::Audio::Plugin
