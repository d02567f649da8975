#pragma once

// The module, the plug-in instance and its editor view that the editor command shows, made again
// when the author changes the plug-in's files: the instance's state is carried over, and the
// module is loaded again when what changed is only read as it loads.

#include "vst3/interfaces/IPlugView.h"
#include "vst3host/HostCommands.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"

#include <iosfwd>
#include <map>
#include <string>

namespace Corvel::Tools::VST3Host {

class CEditorSession {
public:
    explicit CEditorSession(const SEditorOptions& options) : m_options(options) {}
    ~CEditorSession() { Close(kCloseModule); }
    CEditorSession(const CEditorSession&) = delete;
    CEditorSession& operator=(const CEditorSession&) = delete;

    // Loads the module unless it is loaded, makes the instance unless it lives (with the state of
    // the last one closed, and the last values its parameters had, by their titles), runs the
    // block a host runs before it shows an editor, and makes its editor view at the content scale
    // asked for. False with the reason in error; what was made stays. A
    // state the new instance refuses (its script's parameters changed) leaves it at its defaults and
    // says why in warning.
    bool Open(std::string& error, std::string& warning);
    // Whether the last Open failed because the module has no class the options name.
    bool IsWrongClass() const { return m_wrongClass; }
    // The view has been removed from its window first. The instance's state is kept for the next.
    enum ECloseLevel { kCloseInstance, kCloseModule };
    void Close(ECloseLevel level);

    CorvelExt::VST3Interfaces::IPlugView* GetView() const { return m_view.Get(); }
    // The class shown, once the module has been read.
    const std::string& GetName() const { return m_name; }
    // "<data folder>" beside the module when the plug-in has one (empty otherwise), and the module.
    std::string GetDataFolder() const;
    const std::string& GetModulePath() const { return m_modulePath; }

    // Writes the snapshot the options ask for and says so on out, or why not on err.
    enum ESnapshot { kSnapshotNotWritten, kSnapshotWritten, kSnapshotOfSkinErrors };
    // kSnapshotOfSkinErrors: written, but the editor logged errors (its skin did not load, say).
    ESnapshot WriteSnapshot(std::ostream& out, std::ostream& err) const;

private:
    // The plain values of the instance's parameters that a user sets, kept under their titles
    // across instances: an instance without some of them (its script failed to load) keeps them
    // for the next one.
    void RememberValues();
    // Gives the new instance's parameters the values remembered under their titles, through the
    // controller, as the user's edits reach it.
    void RestoreValues();
    // One silent block at the render's rate and block size, processed as a host processes its
    // blocks before it shows an editor: what the script sets only as it processes shows in the
    // editor. It runs on a thread of its own, the host's audio thread, and processing stops after
    // it, so that the outputs are refreshed from then on as the instance's editor waits for them.
    bool ProcessSetUpBlock(std::string& error);

    const SEditorOptions& m_options;
    CVST3Module m_module;
    CPluginInstance m_plugin;
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IPlugView> m_view;
    CorvelExt::VST3Interfaces::CUniqueID m_classId{};
    std::string m_name;
    std::string m_modulePath;
    CPluginInstance::SState m_state;
    bool m_hasState = false;
    bool m_wrongClass = false;
    std::map<std::string, double> m_values;
};

} // namespace Corvel::Tools::VST3Host
