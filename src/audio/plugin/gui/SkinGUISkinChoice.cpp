// Which skin the GUI shows: the current preset's own skin or the global one, with the fallbacks
// of a skin that does not load, and the user's choices between them.

#include "audio/plugin/gui/AudioPluginSkinGUI.h"

#include "audio/plugin/settings/DefaultSettings.h"
#include "audio/plugin/settings/DefaultSettingsPaths.h"
#include "core/files/DirectoryWalker.h"
#include "serialization/UndoHistory.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Corvel::Audio::Plugin {

namespace {

bool SkinFileExists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

std::string TakeSkinText(char* text)
{
    std::unique_ptr<char[]> owned(text);
    return Core::OrEmpty(text);
}

} // namespace

std::string CAudioPluginSkinGUI::GetFactoryDefaultSkinPath() const
{
    if (IAudioPluginDefaultSettings* settings = m_connections.GetDefaultSettings()) {
        char* path = nullptr;
        settings->GetDefaultSkinFile(path);
        return TakeSkinText(path);
    }
    // Without default settings the data folder still tells where the factory skin lies.
    if (const IAudioPluginDataPath* paths = m_connections.GetDataPath())
        return Core::OrEmpty(paths->GetDefaultSkinFile());
    return m_skinFilePath;
}

std::string CAudioPluginSkinGUI::GetGlobalSkinPath() const
{
    IAudioPluginDefaultSettings* settings = m_connections.GetDefaultSettings();
    if (!settings)
        return m_connections.GetDataPath() ? GetFactoryDefaultSkinPath() : m_skinFilePath;
    char* path = nullptr;
    settings->GetSkinFile(path);
    std::string global = TakeSkinText(path);
    return SkinFileExists(global) ? global : GetFactoryDefaultSkinPath();
}

void CAudioPluginSkinGUI::StoreGlobalSkinPath(const std::string& path)
{
    if (IAudioPluginDefaultSettings* settings = m_connections.GetDefaultSettings()) {
        settings->SetSkinFile(path.c_str());
        settings->Save();
    }
}

bool CAudioPluginSkinGUI::BuildSkinLocked() { return BuildSkin(m_parent); }

void CAudioPluginSkinGUI::LoadSkin(std::function<void(bool loaded)> onDone)
{
    if (!m_pinnedSkinFile.empty()) {
        const bool loaded = LoadSkinWithoutAsking();
        if (onDone)
            onDone(loaded);
        return;
    }
    std::string failed;
    if (LoadConfiguredSkin(failed)) {
        if (onDone)
            onDone(true);
        return;
    }
    ReportError("Error", "Could not load skin. Please choose a valid skin file or cancel to load default.");
    ChooseSkinFile(WhileAlive(std::function<void(bool)>([this, failed, onDone](bool chosen) {
        const bool loaded = FallBack(chosen, failed, true);
        if (onDone)
            onDone(loaded);
    })));
}

bool CAudioPluginSkinGUI::LoadSkinWithoutAsking()
{
    // The pinned skin shows, or what it built with its errors: there is nothing to fall back to.
    if (!m_pinnedSkinFile.empty()) {
        System::CScopedLock lock(m_stateLock);
        return BuildSkinLocked();
    }
    std::string failed;
    if (LoadConfiguredSkin(failed))
        return true;
    bool factoryFailed = false;
    {
        System::CScopedLock lock(m_stateLock);
        factoryFailed = failed == GetFactoryDefaultSkinPath();
    }
    if (!factoryFailed) {
        // The host waits for this call (opening the editor, a scale, a zoom, a restored state):
        // nobody is asked, the log tells what happened.
        m_log.LogMessage(Core::IMessageLog::kError,
                         ("Could not load skin \"" + failed + "\": the global or factory default skin shows instead.").c_str(), 0);
    }
    return FallBack(false, failed, false);
}

bool CAudioPluginSkinGUI::LoadConfiguredSkin(std::string& failed)
{
    System::CScopedLock lock(m_stateLock);
    if (m_skinFilePath.empty() || m_useGlobalSkin || !SkinFileExists(m_skinFilePath)) {
        m_skinFilePath = GetGlobalSkinPath();
        m_useGlobalSkin = true;
    }
    if (BuildSkinLocked())
        return true;
    failed = m_skinFilePath;
    return false;
}

bool CAudioPluginSkinGUI::FallBack(bool loaded, const std::string& failed, bool mayAsk)
{
    System::CScopedLock lock(m_stateLock);
    // A file that failed fails again, with the same messages: it is not loaded a second time.
    std::vector<std::string> tried{failed};
    const auto tryPath = [&](std::string path) {
        m_skinFilePath = std::move(path);
        if (std::find(tried.begin(), tried.end(), m_skinFilePath) != tried.end())
            return false;
        tried.push_back(m_skinFilePath);
        return BuildSkinLocked();
    };
    if (!loaded && !m_useGlobalSkin) {
        m_useGlobalSkin = true;
        loaded = tryPath(GetGlobalSkinPath());
    }
    if (!loaded) {
        loaded = tryPath(GetFactoryDefaultSkinPath());
        if (!loaded) {
            // An editor with what the skin built beats no editor: the author sees where the skin
            // stopped, and a plug-in whose script failed still shows its controls and status.
            bool errorView = true;
            const bool shown = ShowWhatWasBuilt(errorView);
            // Reinstalling helps a skin that is gone; one that is there has the errors logged above.
            // A skin that shows, short of the objects of a script that failed, was told of in the
            // line that named its file and what it lacks.
            const bool exists = SkinFileExists(m_skinFilePath);
            if (errorView || !exists) {
                const std::string message =
                    exists ? "Could not load the factory default skin \"" + m_skinFilePath + "\": see the errors above."
                           : "Could not load factory default skin \"" + m_skinFilePath + "\": the file is missing. Please reinstall the software.";
                if (mayAsk)
                    ReportError("Error", message.c_str());
                else
                    m_log.LogMessage(Core::IMessageLog::kError, message.c_str(), 0);
            }
            return shown;
        }
    }
    if (m_useGlobalSkin && m_skinFilePath != GetGlobalSkinPath())
        StoreGlobalSkinPath(m_skinFilePath);
    return true;
}

bool CAudioPluginSkinGUI::ShowWhatWasBuilt(bool& errorView)
{
    System::CScopedLock lock(m_stateLock);
    m_ready = false;
    // Markup that could not be read built nothing to show, and a skin with a mistake of its own
    // would show a dead control without a word: the host still gets an editor, which says why. A
    // skin that only lacks the objects of a script that failed to load shows what it built, with
    // the script's status.
    errorView = m_skinWidget.ShowErrorViewIfFaulty(GetEffectiveScale());
    if (!m_skinWidget.HasWindow() && m_parent)
        m_skinWidget.OpenInWindow(m_parent);
    m_windowOpen = m_skinWidget.HasWindow();
    return FinishBuild(m_windowOpen.load());
}

void CAudioPluginSkinGUI::ChooseSkinFile(std::function<void(bool loaded)> onDone)
{
    if (!m_dialogs) {
        onDone(false);
        return;
    }
    std::string proposal;
    bool global = false;
    {
        System::CScopedLock lock(m_stateLock);
        proposal = SkinFileExists(m_skinFilePath) ? m_skinFilePath : std::string();
        global = m_useGlobalSkin;
    }
    m_dialogs->ChooseFile(global ? "Choose global skin" : "Choose skin for current preset", "Skin Files (*.xml)", "*.xml",
                          proposal.c_str(), false,
                          WhileAlive(std::function<void(const std::string&)>([this, onDone](const std::string& chosen) {
                              if (chosen.empty()) {
                                  onDone(false);
                                  return;
                              }
                              {
                                  System::CScopedLock lock(m_stateLock);
                                  m_skinFilePath = chosen;
                                  RememberChosenSkin(chosen);
                                  if (BuildSkinLocked()) {
                                      onDone(true);
                                      return;
                                  }
                              }
                              ReportError("Error", "Could not load skin. Please choose a valid skin file or cancel.");
                              ChooseSkinFile(onDone);
                          })));
}

void CAudioPluginSkinGUI::SelectSkinFile(const char* path)
{
    {
        System::CScopedLock lock(m_stateLock);
        m_skinFilePath = Core::OrEmpty(path);
        m_useGlobalSkin = false;
    }
    LoadSkin([this](bool loaded) {
        if (!loaded)
            return;
        SetChangedSincePresetLoaded(true);
        AddUndoStep();
    });
}

void CAudioPluginSkinGUI::SetSkinFile(const char* path)
{
    const std::string normalised = std::filesystem::path(Core::OrEmpty(path)).lexically_normal().string();
    {
        System::CScopedLock lock(m_stateLock);
        if (normalised == m_skinFilePath && !m_useGlobalSkin)
            return;
        m_skinFilePath = normalised;
        m_useGlobalSkin = false;
    }
    if (m_windowOpen.load())
        RequestSkinReload();
}

void CAudioPluginSkinGUI::SetPresetSkinFile(const char* path)
{
    {
        System::CScopedLock lock(m_stateLock);
        if (std::filesystem::path(Core::OrEmpty(path)).lexically_normal().string() == m_skinFilePath && !m_useGlobalSkin)
            return;
        m_skinFilePath = Core::OrEmpty(path);
        m_useGlobalSkin = false;
    }
    SetChangedSincePresetLoaded(true);
    AddUndoStep();
}

void CAudioPluginSkinGUI::ChooseSkinForPreset()
{
    std::string keptPath;
    bool keptGlobal = false;
    {
        System::CScopedLock lock(m_stateLock);
        keptPath = m_skinFilePath;
        keptGlobal = m_useGlobalSkin;
        m_useGlobalSkin = false;
    }
    const auto finish = [this, keptGlobal](bool done) {
        if (done) {
            m_useGlobalSkin = false;
            SetChangedSincePresetLoaded(true);
            AddUndoStep();
        } else {
            m_useGlobalSkin = keptGlobal;
        }
    };
    ChooseSkinFile([this, keptPath, finish](bool done) {
        if (done || m_skinFilePath == keptPath) {
            finish(done);
            return;
        }
        m_skinFilePath = keptPath;
        LoadSkin(finish);
    });
}

void CAudioPluginSkinGUI::UseGlobalSkin()
{
    std::string kept;
    {
        System::CScopedLock lock(m_stateLock);
        if (m_useGlobalSkin)
            return;
        m_useGlobalSkin = true;
        kept = m_skinFilePath;
        m_skinFilePath = GetGlobalSkinPath();
        if (m_skinFilePath == kept)
            return;
    }
    LoadSkin([this](bool) {
        SetChangedSincePresetLoaded(true);
        AddUndoStep();
    });
}

void CAudioPluginSkinGUI::SaveAsGlobalSkin()
{
    IAudioPluginDefaultSettings* settings = m_connections.GetDefaultSettings();
    if (!settings)
        return;
    SetChangedSincePresetLoaded(!m_useGlobalSkin);
    m_useGlobalSkin = true;
    char* stored = nullptr;
    settings->GetSkinFile(stored);
    if (TakeSkinText(stored) != m_skinFilePath) {
        settings->SetSkinFile(m_skinFilePath.c_str());
        settings->Save();
    }
}

int CAudioPluginSkinGUI::ScanSkinFolder(const char* folder, CSkinFolder& node, bool recurse)
{
    const std::string base = Core::OrEmpty(folder);
    if (base.empty())
        return 0;
    int count = 0;
    System::CSortedDirectoryWalker walker(base.c_str(), 1);
    for (walker.First(); !walker.IsDone(); walker.Next()) {
        const std::string entry = walker.GetValue();
        if (entry == "." || entry == "..")
            continue;
        const std::string path = (std::filesystem::path(base) / entry).string();
        const std::size_t dot = entry.rfind('.');
        std::string name = entry.substr(0, dot);
        if (!name.empty())
            name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        if (!walker.IsFolder() || !recurse) {
            // The extension must be ".xml" exactly: "Skin.XML" is no skin.
            if (dot != std::string::npos && entry.compare(dot, std::string::npos, ".xml") == 0) {
                node.AddItem(SkinFile{Core::CCharString(name.c_str()), Core::CCharString(path.c_str())});
                ++count;
            }
            continue;
        }
        CSkinFolder child(name.c_str());
        const int found = ScanSkinFolder(path.c_str(), child, false);
        if (found > 1) {
            node.AddSubFolder(name.c_str()) = child;
        } else if (found == 1) {
            SkinFile single = child.Files()[0];
            single.name = Core::CCharString(name.c_str());
            node.AddItem(single);
        }
        count += found;
    }
    return count;
}

} // namespace Corvel::Audio::Plugin
