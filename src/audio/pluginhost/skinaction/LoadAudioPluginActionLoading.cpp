/*
 * Gets a plug-in from a file dialog into the skin's plug-in property, and keeps the action in step
 * with the property. A chosen path is reduced to a module or bundle, a loader makes a value from
 * it, and TakeChosenValue writes that value to the property. OnPluginChanged then releases the old
 * plug-in, takes a reference to the new one, hooks up its listeners and refreshes the skin's
 * parameters and editor window. Relocating works on a copy of the held value, which is written
 * back once a file fits. Dialog answers arrive later, so the callbacks first check that the action
 * still exists.
 */
#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

#include "audio/plugin/CustomPropertyContext.h"
#include "audio/plugin/settings/DefaultSettings.h"
#include "audio/plugin/settings/UserPluginFolders.h"
#include "audio/pluginhost/PluginLocations.h"
#include "audio/pluginhost/vst2/VST2PluginPropertyValue.h"
#include "audio/pluginhost/vst3/discovery/VST3PluginPropertyValue.h"
#include "core/desktop/Desktop.h"
#include "core/files/FilePath.h"
#include "core/files/RootPaths.h"
#include "core/text/StringTokenizer.h"
#include "datamodel/values/CustomPropertyFile.h"
#include "gui/dialogs/FileDialogs.h"
#include "gui/windows/SystemObjectRoot.h"

#include <memory>
#include <optional>
#include <string>

namespace Corvel::Audio::PluginHost {

namespace {

constexpr char kBundleExtension[] = ".vst3";

// The skin's parameters are optional, so a null one is simply skipped.
void SetParam(DataModel::Objects::ICaptureParam* param, double value)
{
    if (param)
        param->SetValue(value);
}

// Written as one gesture, so that the skin records it like a user's change.
template <class Object, class Value>
void CapturedSet(Object& object, Value value)
{
    object.BeginCapture();
    object.SetValue(value);
    object.EndCapture();
}

// A missing parameter gives the fallback, which lets the caller tell "not given" from a real 0.
// Fractions are cut towards zero: 512.9 becomes 512.
int IntOf(const DataModel::Objects::IConstCaptureParam* param, int fallback)
{
    if (!param)
        return fallback;
    const double value = param->GetValue();
    // NaN and values beyond int fail this test and keep the fallback.
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return fallback;
    return static_cast<int>(value);
}

bool EndsWith(const std::string& text, const char* tail)
{
    const std::string end(tail);
    // The length is tested first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail. The comparison is case-sensitive.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The plug-in a dialog's answer names: a path inside a VST3 bundle (a bundle is a folder, which a
// file dialog lets the user enter but not pick) stands for the bundle; trailing separators go.
std::string PickedModulePath(const std::string& picked)
{
    std::string path = picked;
    // A lone "/" is kept, so the root folder does not turn into an empty path, which the callers
    // take for a cancelled dialog.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Tries the whole path, then cuts one component at a time from the end.
    // "/p/A.vst3/Contents/x.so" is tried as it is, then as "/p/A.vst3/Contents", then as
    // "/p/A.vst3", which is returned. With nested bundles the innermost wins. The loop ends before
    // end reaches 0, so end - 1 cannot wrap.
    for (size_t end = path.size(); end != std::string::npos && end > 0;) {
        const std::string prefix = path.substr(0, end);
        if (EndsWith(prefix, kBundleExtension))
            return prefix;
        end = path.rfind('/', end - 1);
    }
    return path;
}

// The first folder of the VST2 search list: the skin's string when there is one, else the
// default folders.
std::string FirstVSTFolder(const DataModel::Objects::ICaptureString* searchPath)
{
    std::string folders;
    if (searchPath && searchPath->GetValue())
        folders = searchPath->GetValue();
    if (folders.empty()) {
        // Joins the default folders into the same semicolon-separated form as the skin's string,
        // for example "/a;/b", so that one tokenizer loop serves both sources.
        for (const std::string& folder : GetPluginFolders(EPluginFormat::kVST2))
            folders += (folders.empty() ? "" : ";") + folder;
    }
    Core::CCharString list(folders.c_str());
    Core::CStringTokenizer entry(list, ';');
    // Empty entries are passed over: ";/a" yields "/a". If nothing is left the result is empty,
    // and the dialog is given an empty initial directory.
    for (entry.First(); !entry.IsDone(); entry.Next())
        if (entry.GetLength() > 0)
            return std::string(entry.GetString());
    return {};
}

std::string FirstVST3Folder()
{
    const std::vector<std::string> folders = GetPluginFolders(EPluginFormat::kVST3);
    return folders.empty() ? std::string() : folders.front();
}

void* DialogOwner(GUI::IWidget* widget) { return widget ? widget->GetParentWindowHandle() : System::GetDialogParentWindow(); }

// How a format's plug-ins are picked: VST2 modules are files, VST3 plug-ins bundles (folders).
enum class EModuleForm { kFile, kBundle };

// Asks for a module file or bundle and returns at once; onChosen runs with the user's choice once
// answered, empty when cancelled. A bundle is picked as the folder it is, or through any folder or
// file inside it (see PickedModulePath).
void AskForModule(GUI::IWidget* widget, const std::string& title, const std::string& folder, const char* kind,
                  const char* pattern, EModuleForm form, std::function<void(const std::string& path)> onChosen)
{
    std::string description(kind);
    description += " Plug-In";
    GUI::Dialogs::CFileOpenDialog dialog;
    dialog.SetTitle(title.c_str());
    dialog.SetFileMustExist(true);
    dialog.SetInitialDirectory(folder.c_str());
    dialog.AddFileType(description.c_str(), pattern);
    dialog.SetPicksFolders(form == EModuleForm::kBundle);
    // The callback gets a path already reduced to its bundle. An empty answer is passed on as
    // empty, which is how the callers recognise a cancelled dialog.
    dialog.Open(widget, [onChosen = std::move(onChosen)](const std::string& chosen) {
        onChosen(chosen.empty() ? std::string() : PickedModulePath(chosen.c_str()));
    });
}

} // namespace

const IAudioPluginPropertyValue* CLoadAudioPluginAction::GetPluginPropertyValue() const
{
    return m_constPluginProperty ? GetLoadedPluginValue(*m_constPluginProperty) : nullptr;
}

void CLoadAudioPluginAction::RememberPickedFolder(const std::string& modulePath)
{
    const std::string folder = GetPickedPluginFolder(modulePath);
    if (folder.empty())
        return;
    // The folder is accepted for the running session first, whatever happens to the settings.
    Plugin::AcceptUserPluginFolder(folder);
    // The order of the tests matters: Save runs only if AddUserPluginFolder returned true, and the
    // warning is logged only if that Save failed.
    if (m_userSettings && m_userSettings->AddUserPluginFolder(folder.c_str()) && !m_userSettings->Save() && m_messageLog)
        m_messageLog->LogMessage(Core::IMessageLog::kWarning,
                                 ("The plug-in folder \"" + folder +
                                  "\" could not be remembered in the settings: a project that hosts a plug-in from "
                                  "it will not find it in a later session.")
                                     .c_str(),
                                 0);
}

// Brings the action in line with the property's present value. The old plug-in is torn down
// completely before the new handle is stored, because UnloadPlugin and the listener removal reach
// the old one through m_pluginHolder.
void CLoadAudioPluginAction::OnPluginChanged()
{
    // Read before the teardown, which may destroy the window and write 0 to m_showEditor.
    const bool editorWasShown = IsEditorShown();
    const IAudioPluginPropertyValue* value = GetPluginPropertyValue();
    Core::IRefCountItem<Plugin::IAudioPlugin*>* handle = value ? value->GetPlugin() : nullptr;
    // The same handle means the same running plug-in, so its listeners, window and mapping stay as
    // they are. A null handle goes on, since the error, bypass and name parameters still have to
    // be refreshed.
    if (handle && handle == m_pluginHolder)
        return;
    const bool newPluginComes = handle != nullptr;

    m_lastPresetPath = "";
    if (m_pluginHolder) {
        if (m_editorWindow) {
            if (newPluginComes) {
                // With a successor coming, the window object and the stored position are kept.
                // Only the editor is detached, before the plug-in that may own it is released.
                m_editorWindow->SetEditor(nullptr, nullptr, nullptr);
            } else {
                // The window goes before the position parameters are reset, so that
                // RestoreEditorPosition, if run by those writes, finds no window and returns.
                m_editorWindow->Destroy();
                m_editorWindow.reset();
                if (m_editorHPosition)
                    CapturedSet(*m_editorHPosition, kNoEditorPosition);
                if (m_editorVPosition)
                    CapturedSet(*m_editorVPosition, kNoEditorPosition);
                // As after a close by the user; the action's own write opens and closes nothing.
                m_followShowEditor = false;
                if (m_showEditor)
                    CapturedSet(*m_showEditor, 0.0);
                m_followShowEditor = true;
            }
        }
        UnloadPlugin();
    }

    if (handle) {
        // UnloadPlugin gives back the reference taken here.
        handle->AddRef();
        m_pluginHolder = handle;
    }
    const bool loaded = IsPluginLoaded();
    if (loaded) {
        AddPluginListeners();
        SetParam(m_pluginError, 0.0);
        SetParam(m_pluginBypass, GetLoadedPlugin()->GetAudioProcessor().IsBypassed() ? 1.0 : 0.0);
        // UnloadPlugin clears m_learnMode, so after a replacement learning does not carry over. It
        // starts here only when it was switched on while no plug-in was held.
        if (m_learnMode)
            StartLearning();
        RebuildMappedParameters();
    } else {
        // A value without a running plug-in is a failed load and sets the error to 1. No value at
        // all is just an empty slot and gives 0.
        SetParam(m_pluginError, value ? 1.0 : 0.0);
        SetParam(m_pluginBypass, 0.0);
    }
    UpdatePluginName();
    // Written after the error, bypass and name, so whatever reacts to this flag reads the others
    // already up to date.
    SetParam(m_pluginLoaded, loaded ? 1.0 : 0.0);
    if (loaded) {
        // A replacement shows its editor if the previous one was shown. Otherwise the window kept
        // for it above is closed.
        if (editorWasShown && m_widget)
            OpenEditorWindow();
        else if (m_editorWindow)
            m_editorWindow->Destroy();
    }
}

// Needs a loaded plug-in, since GetLoadedPlugin is dereferenced untested; OnPluginChanged calls it
// only then. The three listeners on a parameter feed the edit counting: begin, change and end of a
// gesture.
void CLoadAudioPluginAction::AddPluginListeners()
{
    Plugin::IAudioProcessor& processor = GetLoadedPlugin()->GetAudioProcessor();
    Plugin::IPluginParams& params = processor.GetParams();
    for (int i = 0; i < params.GetCount(); ++i) {
        if (DataModel::Objects::ICaptureParam* param = params.GetItem(i)) {
            param->GetBeginCaptureEventProvider().AddListener(m_editBegunCommand);
            param->GetValueChangedEventProvider().AddListener(m_parameterValueChangedCommand);
            param->GetEndCaptureEventProvider().AddListener(m_editEndedCommand);
        }
    }
    if (Core::IEventProvider* bypass = processor.GetBypassChangedEventProvider()) {
        bypass->AddListener(m_pluginBypassChangedCommand);
    } else if (m_widget && m_pluginBypass && !m_bypassPollTimer) {
        // A processor without a bypass event is polled by a timer instead. The stored command
        // address serves both as the key for removing the timer and as the mark that one is
        // already running.
        if (auto* system = dynamic_cast<GUI::ISystemObject*>(m_widget)) {
            system->GetTimerProvider().AddTimer(100, &m_readPluginBypassCommand);
            m_bypassPollTimer = &m_readPluginBypassCommand;
        }
    }
}

// Undoes AddPluginListeners and must run while m_pluginHolder is still set, because the processor
// and its parameters are reached through it.
void CLoadAudioPluginAction::RemovePluginListeners()
{
    Plugin::IAudioProcessor& processor = GetLoadedPlugin()->GetAudioProcessor();
    Plugin::IPluginParams& params = processor.GetParams();
    for (int i = 0; i < params.GetCount(); ++i) {
        if (DataModel::Objects::ICaptureParam* param = params.GetItem(i)) {
            param->GetBeginCaptureEventProvider().RemoveListener(&m_editBegunCommand);
            param->GetValueChangedEventProvider().RemoveListener(&m_parameterValueChangedCommand);
            param->GetEndCaptureEventProvider().RemoveListener(&m_editEndedCommand);
        }
    }
    if (Core::IEventProvider* bypass = processor.GetBypassChangedEventProvider())
        bypass->RemoveListener(&m_pluginBypassChangedCommand);
    if (m_bypassPollTimer && m_widget) {
        if (auto* system = dynamic_cast<GUI::ISystemObject*>(m_widget))
            system->GetTimerProvider().RemoveTimer(m_bypassPollTimer, false);
        m_bypassPollTimer = nullptr;
    }
}

// Lets go of the current plug-in. The order counts: learning, mapping slots and listeners are
// dealt with while the plug-in can still be reached, and the reference is released after that.
void CLoadAudioPluginAction::UnloadPlugin()
{
    m_learnMode = false;
    StopLearning();
    ResetMappingSlots();
    // The generic editor was built with a pointer to the plug-in, so it has to go before the
    // plug-in is released.
    m_genericEditor.reset();
    if (IsPluginLoaded())
        RemovePluginListeners();
    // The member is cleared before Release, so code that runs during the release already finds no
    // plug-in here.
    if (Core::IRefCountItem<Plugin::IAudioPlugin*>* holder = std::exchange(m_pluginHolder, nullptr))
        holder->Release();

    // The plug-in's threads change these counters too, hence the lock. Without the reset, an edit
    // begun but never ended would leave the nesting at 1, and the successor's edits would go from
    // 2 back to 1 and never reach the 0 at which they are reported.
    System::CScopedLock lock(m_editLock);
    m_editNesting = 0;
    m_stateChangedDuringEdit = false;
    // What the released plug-in posted is about it: later commands must not act on its successor.
    if (m_postTarget)
        m_postTarget = std::make_shared<CLoadAudioPluginAction*>(this);
}

AudioInitSettings CLoadAudioPluginAction::GetAudioInitConfig() const
{
    // A sample rate of 0 stands for "no rate yet", which ConnectNewValue tests. The connected
    // counts fall back to -1 rather than 0, since 0 is a possible count.
    AudioInitSettings settings;
    settings.sampleRate = m_sampleRate ? m_sampleRate->GetValue() : 0.0;
    settings.maxBlockSize = IntOf(m_maxBlockSize, 0);
    settings.connectedInputsCount = IntOf(m_connectedInputsCount, -1);
    settings.connectedOutputsCount = IntOf(m_connectedOutputsCount, -1);
    settings.inputBussesCount = IntOf(m_inputBussesCount, 0);
    settings.outputBussesCount = IntOf(m_outputBussesCount, 0);
    return settings;
}

void CLoadAudioPluginAction::ConnectNewValue(DataModel::Objects::IDynamicPropertyValue& value) const
{
    // Before the host gave a rate there is nothing to initialise a processor for.
    const AudioInitSettings settings = GetAudioInitConfig();
    // The settings are a local variable, so the pointer is good only during this call. It is null
    // while the rate is 0.
    Plugin::ConnectDynamicObjectToNamedObjects(value, m_pluginProperty ? &m_pluginProperty->GetInfo() : nullptr,
                                               m_globalFactory, settings.sampleRate > 0 ? &settings : nullptr);
}

// Returns as soon as the dialog is open; the loading happens in the callback. Without a plug-in
// property there is nowhere to put a choice, so no dialog is shown.
void CLoadAudioPluginAction::LoadPluginFile(const char* initialFolder, const char* pattern, const char* kind, bool bundles)
{
    if (!m_pluginProperty)
        return;
    const std::string title = std::string("Open ") + kind + " (64-bit)";
    AskForModule(m_widget, title, initialFolder ? initialFolder : "", kind, pattern, bundles ? EModuleForm::kBundle : EModuleForm::kFile,
                 [this, alive = std::weak_ptr<const void>(m_aliveToken)](const std::string& path) {
                     // The action may be destroyed while the dialog is open. The token is
                     // therefore tested before a member is touched.
                     if (alive.expired() || path.empty())
                         return;
                     // Under the application lock, as the menu's items run.
                     System::CScopedLock lock(m_appLock);
                     LoadChosenFile(path.c_str());
                 });
}

bool CLoadAudioPluginAction::LoadChosenFile(const char* path)
{
    if (!m_pluginProperty || !path)
        return false;
    Core::CCharString loaderName;
    // Paths from AskForModule are already reduced, and reducing them again changes nothing. This
    // covers callers that pass a raw path.
    const std::string modulePath = PickedModulePath(path);
    if (!DataModel::MakeFileHandlerName(modulePath.c_str(), "_file_loader", loaderName))
        return false;
    auto* factory = const_cast<Runtime::IClonableNamedObjectsFactory*>(m_pluginProperty->GetInfo().GetNamedObjectsFactory());
    if (!factory)
        return false;
    using Loader = DataModel::Objects::IDynamicPropertyValueLoader;
    // A loader registered for this kind of file is preferred; the general "ANY_file_loader" is the
    // fallback. If neither can be made, the call fails and the property is left alone.
    std::unique_ptr<Loader> loader(
        static_cast<Loader*>(factory->CreateObject(loaderName.GetString(), Guids::kIDynamicPropertyValueLoader, nullptr)));
    if (!loader)
        loader.reset(static_cast<Loader*>(factory->CreateObject("ANY_file_loader", Guids::kIDynamicPropertyValueLoader, nullptr)));
    if (!loader)
        return false;
    // A module of several plug-ins answers once the user chose: later, under the application lock
    // then, as the menu's items run.
    const std::weak_ptr<CLoadAudioPluginAction*> self = m_self;
    return DataModel::Objects::LoadValueThen(
        *loader, modulePath.c_str(), [self, modulePath](DataModel::Objects::IDynamicPropertyValue* loaded, bool later) {
            // Ownership is taken before anything else, so the value is freed even when the action
            // is gone.
            std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> value(loaded);
            const auto action = self.lock();
            if (!action || !*action)
                return false;
            // The lock is taken only for a late answer. An immediate one runs inside
            // LoadChosenFile, whose dialog callback already holds it. It lasts until
            // TakeChosenValue has returned.
            std::optional<System::CScopedLock> lock;
            if (later)
                lock.emplace((*action)->m_appLock);
            return (*action)->TakeChosenValue(modulePath, value.release());
        });
}

// Takes ownership of loaded whatever the outcome, and returns true only if the property was
// written. Choosing a plug-in equal to the current one returns false early, which leaves its
// mapping and custom name untouched.
bool CLoadAudioPluginAction::TakeChosenValue(const std::string& modulePath, DataModel::Objects::IDynamicPropertyValue* loaded)
{
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> value(loaded);
    if (!value || !m_pluginProperty || m_pluginProperty->GetValue().IsEqual(*value))
        return false;
    // The value is connected to the host's objects and audio settings before the property receives
    // it, in the same order as PastePlugin.
    ConnectNewValue(*value);

    // Removes the mappings and the custom name of the previous plug-in, so that its parameter
    // indices are not applied to the new one.
    MapParameterInTable(-1);
    if (m_pluginCustomName)
        m_pluginCustomName->SetValue("");
    RememberPickedFolder(modulePath);
    // The template arguments are spelled out because deduction would make Value the interface type
    // itself and try to pass it by value.
    CapturedSet<DataModel::Objects::ICaptureCustomProperty, const DataModel::Objects::IDynamicPropertyValue&>(
        *m_pluginProperty, *value);
    // Opens the editor, or reports why the plug-in did not load. A window that already exists is
    // left to OnPluginChanged.
    if (!(m_editorWindow && m_editorWindow->IsCreated()))
        SetEditorShownOrReport(true, true);
    return true;
}

void CLoadAudioPluginAction::LoadVSTPlugin()
{
    LoadPluginFile(FirstVSTFolder(m_vstPath).c_str(), "*.so", "VST", false);
}

void CLoadAudioPluginAction::LoadVST3Plugin()
{
    // The "*.so" pattern lets the user pick the binary inside a bundle, which PickedModulePath
    // then turns into the bundle.
    LoadPluginFile(FirstVST3Folder().c_str(), "*.vst3;*.so", "VST3", true);
}

void CLoadAudioPluginAction::LocateVST3Plugin()
{
    if (!m_pluginProperty)
        return;
    auto& held = const_cast<DataModel::Objects::IDynamicPropertyValue&>(m_pluginProperty->GetValue());
    const auto* current = static_cast<const VST3Host::CVST3PluginPropertyValue*>(held.GetInterface(Guids::kCVST3PluginPropertyValue));
    if (!current)
        return;
    // Relocation is tried on a copy, so a file that does not fit leaves the held value unchanged.
    // The copy is shared because the callback, and any repeated dialog, outlive this function.
    auto copy = std::make_shared<VST3Host::CVST3PluginPropertyValue>(*current);
    const std::string name = std::string(copy->GetName().GetString()) + " (64-bit)";
    RelocateWithDialog(name, FirstVST3Folder(), "VST3", "*.vst3;*.so", true,
                       [copy](const std::string& path) { return copy->RelocatePlugin(path); }, copy);
}

void CLoadAudioPluginAction::LocateVSTPlugin()
{
    if (!m_pluginProperty)
        return;
    auto& held = const_cast<DataModel::Objects::IDynamicPropertyValue&>(m_pluginProperty->GetValue());
    const auto* current = static_cast<const VSTHost::CVSTPluginPropertyValue*>(held.GetInterface(Guids::kCVSTPluginPropertyValue));
    if (!current)
        return;
    auto copy = std::make_shared<VSTHost::CVSTPluginPropertyValue>(*current);
    const std::string name = std::string(copy->GetName().GetString()) + " (64-bit)";
    // Differs from the VST3 case in picking files instead of bundles and in starting at the first
    // folder of the skin's own search string, if it has one.
    RelocateWithDialog(name, FirstVSTFolder(m_vstPath), "VST", "*.so", false,
                       [copy](const std::string& path) { return copy->RelocatePlugin(path); }, copy);
}

// relocate must act on the same object that relocated points to, because that object is written to
// the property after a success. The callback holds kind and pattern as strings: a repeated call
// passes pointers into the previous callback's copies, which do not outlive it.
void CLoadAudioPluginAction::RelocateWithDialog(const std::string& displayName, const std::string& folder,
                                                const char* kind, const char* pattern, bool bundles,
                                                std::function<bool(const std::string&)> relocate,
                                                std::shared_ptr<const DataModel::Objects::IDynamicPropertyValue> relocated)
{
    const std::string title = "Locate " + displayName;
    // Built from the bare kind in each round, so the suffix does not pile up: "VST3" becomes "VST3
    // (64-bit)", and the dialog's file type reads "VST3 (64-bit) Plug-In".
    const std::string typeName = std::string(kind) + " (64-bit)";
    // Asked again after a file that does not fit, until one does or the user cancels.
    AskForModule(m_widget, title, folder, typeName.c_str(), pattern, bundles ? EModuleForm::kBundle : EModuleForm::kFile,
                 [=, this, alive = std::weak_ptr<const void>(m_aliveToken), kind = std::string(kind),
                  pattern = std::string(pattern)](const std::string& path) {
                     if (alive.expired() || path.empty())
                         return;
                     System::CScopedLock lock(m_appLock);
                     if (relocate(path)) {
                         // The folder is accepted before the property is written, so it is already
                         // known when the property's listeners run.
                         RememberPickedFolder(path);
                         if (m_pluginProperty)
                             CapturedSet<DataModel::Objects::ICaptureCustomProperty, const DataModel::Objects::IDynamicPropertyValue&>(
                                 *m_pluginProperty, *relocated);
                         return;
                     }
                     const std::string text = "Could not reload \"" + displayName +
                                              "\" from this file.\n\nPlease select a compatible plug-in.";
                     System::ShowErrorMessage(DialogOwner(m_widget), text.c_str(), "Error Relocating the Plug-In");
                     RelocateWithDialog(displayName, folder, kind.c_str(), pattern.c_str(), bundles, relocate, relocated);
                 });
}

void CLoadAudioPluginAction::SetEditorShownOrReport(bool show, bool updateParam)
{
    // Tries to show the editor first and speaks up only if no plug-in is loaded. An empty slot has
    // no value and thus nothing to report.
    SetEditorShown(show, updateParam);
    if (IsPluginLoaded())
        return;
    const IAudioPluginPropertyValue* value = GetPluginPropertyValue();
    if (!value || !m_widget)
        return;
    const std::string caption = MakeLoadErrorCaption(*value);
    const std::string text = MakeLoadErrorReport(*value);
    System::ShowInfoMessage(DialogOwner(m_widget), text.c_str(), caption.c_str());
}

std::string CLoadAudioPluginAction::MakeLoadErrorCaption(const IAudioPluginPropertyValue& value)
{
    return std::string("Error Loading ") + value.GetName().GetString();
}

std::string CLoadAudioPluginAction::MakeLoadErrorReport(const IAudioPluginPropertyValue& value)
{
    // GetInterface is called through a non-const reference; the value is only read here.
    auto& any = const_cast<IAudioPluginPropertyValue&>(value);
    // A VST2 value can name its module path, so the user sees which file failed. Other formats are
    // reported by name.
    if (const auto* vst2 = static_cast<const VSTHost::CVSTPluginPropertyValue*>(any.GetInterface(Guids::kCVSTPluginPropertyValue)))
        return "Could not load the following plug-in:\n" + vst2->GetModulePath() +
               "\n\nPlease check that your VST plug-in is properly installed and 64-bit compatible.\n\n"
               "You may also want to verify your vst plug-ins directory in the preferences.";
    return std::string("Could not load the following plug-in:\n") + value.GetName().GetString() +
           "\n\nPlease check that your plug-in is properly installed and 64-bit compatible.\n";
}

// Gives code outside this namespace block access to the same path reduction that the dialogs use.
std::string CLoadAudioPluginAction::GetPickedModulePath(const std::string& picked) { return PickedModulePath(picked); }

} // namespace Corvel::Audio::PluginHost
