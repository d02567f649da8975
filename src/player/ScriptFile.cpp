#include "player/ScriptFile.h"

#include "core/files/FilePath.h"
#include "core/files/FileSystem.h"
#include "platform/files/Files.h"
#include "platform/threads/Threads.h"
#include "scripting/memory/ScriptMemory.h"
#include "player/ASBackend.h"
#include "player/NativeBackend.h"
#include "player/Package.h"
#include "player/QuenvoFilter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

using namespace Corvel;

namespace PluginsFilters {

namespace ScriptFile {

namespace {

void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement)
{
    std::size_t position = 0;
    while ((position = text.find(pattern, position)) != std::string::npos) {
        text.replace(position, pattern.size(), replacement);
        position += replacement.size();
    }
}

std::size_t FileNameStart(const std::string& path)
{
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? 0 : separator + 1;
}

std::size_t ExtensionStart(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < FileNameStart(path))
        return path.size();
    return dot;
}

// A load refused: each file it compiled with the digest of what it held then.
struct SRefusedLoad {
    std::string path;
    std::vector<std::pair<std::string, std::string>> files;
    std::string reason;
    ELoadRefusal refusal = ELoadRefusal::kNone;
};

// The newest first; the oldest go past this many (each edit of a looping script adds one).
constexpr std::size_t kMaxRefusedLoads = 64;

struct SRefusedLoads {
    std::mutex lock;
    std::vector<SRefusedLoad> loads;
};

SRefusedLoads& RefusedLoads()
{
    static SRefusedLoads loads;
    return loads;
}

// Empty for a file that cannot be read.
std::string ContentDigest(const std::string& path)
{
    std::string content;
    if (Corvel::Platform::ReadRegularFile(path.c_str(), std::max(kMaxPlainSourceSize, kMaxEncryptedSourceSize),
                                          content) != Corvel::Platform::EFileReadResult::kRead)
        return {};
    return DigestScriptSource(content);
}

} // namespace

void RememberRefusedLoad(const std::string& path, const std::vector<std::string>& compiled, const std::string& reason,
                         ELoadRefusal refusal)
{
    SRefusedLoad load{path, {}, reason, refusal};
    for (const std::string& file : compiled)
        load.files.emplace_back(file, ContentDigest(file));
    if (load.files.empty())
        load.files.emplace_back(path, ContentDigest(path));
    SRefusedLoads& loads = RefusedLoads();
    std::lock_guard lock(loads.lock);
    loads.loads.insert(loads.loads.begin(), std::move(load));
    if (loads.loads.size() > kMaxRefusedLoads)
        loads.loads.pop_back();
}

ELoadRefusal LoadRefusedBefore(const std::string& path, std::string* reason)
{
    SRefusedLoads& loads = RefusedLoads();
    std::lock_guard lock(loads.lock);
    for (const SRefusedLoad& load : loads.loads) {
        if (load.path == path &&
            std::all_of(load.files.begin(), load.files.end(),
                        [](const auto& file) { return ContentDigest(file.first) == file.second; })) {
            if (reason)
                *reason = load.reason;
            return load.refusal;
        }
    }
    return ELoadRefusal::kNone;
}

std::string ResolvePath(const std::string& text, const std::string& factoryFolder, const std::string& userFolder)
{
    std::string path = text;
    ReplaceAll(path, kFactoryScriptsPlaceholder, factoryFolder);
    ReplaceAll(path, kUserScriptsPlaceholder, userFolder);
    System::CFilePath normalized(path.c_str());
    normalized.Normalize();
    return normalized.GetString();
}

std::string GetExtension(const std::string& path)
{
    return path.substr(ExtensionStart(path));
}

std::string GetBase(const std::string& path)
{
    return path.substr(0, ExtensionStart(path));
}

std::string GetFileName(const std::string& path)
{
    return path.substr(FileNameStart(path));
}

std::string GetBaseName(const std::string& path)
{
    const std::size_t start = FileNameStart(path);
    return path.substr(start, ExtensionStart(path) - start);
}

bool IsNativeModuleExtension(const std::string& path)
{
    const std::string extension = GetExtension(path);
    return extension == ".bin" || extension == ".x86" || extension == ".x64";
}

std::string ToNativeModulePath(const std::string& path)
{
    return GetBase(path) + ".x64";
}

std::string FindDocumentation(const std::string& base)
{
    for (const char* extension : {".html", ".pdf"}) {
        const std::string candidate = base + extension;
        if (System::FileExists(candidate.c_str()) && !System::IsFolder(candidate.c_str()))
            return candidate;
    }
    return std::string();
}

std::string FindGUIFile(const std::string& base)
{
    const std::string candidate = base + ".veldra";
    return System::FileExists(candidate.c_str()) && !System::IsFolder(candidate.c_str()) ? candidate : std::string();
}

std::string ToForwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string FileIdentity(const std::string& path)
{
    std::error_code failure;
    const auto size = std::filesystem::file_size(path, failure);
    if (failure)
        return path;
    const auto time = std::filesystem::last_write_time(path, failure);
    if (failure)
        return path;
    return path + '\n' + std::to_string(size) + '\n' + std::to_string(time.time_since_epoch().count());
}

} // namespace ScriptFile

void CQuenvoFilter::RunScriptLoads()
{
    // The script is the load's from the old back-end's end to the new one's start: blocks pass the
    // audio through meanwhile, calls wait for the load.
    COwnedHere hold(*this);
    // A load requested while one runs keeps the loading flag set: it runs right after.
    do
        LoadScriptCaught();
    while (m_loading.load(std::memory_order_acquire));
    try {
        PublishScriptInfo();
    } catch (...) {
        Platform::ReportCaughtException("publishing a script's declarations");
    }
}

void CQuenvoFilter::LoadScriptCaught() noexcept
{
    // A load that fails after the system refused it memory, wherever that was, may well pass once
    // memory is back: it is told apart from one that fails of itself, which would fail again.
    m_loadMetShortage = false;
    m_stoppedByMemory.store(false, std::memory_order_release);
    const std::uint64_t refusals = AngelScriptEngine::ScriptSystemRefusals();
    const auto noteOutcome = [this, refusals] {
        const bool shortage = m_loadMetShortage || AngelScriptEngine::ScriptSystemRefusals() != refusals;
        m_stoppedByMemory.store(shortage && !m_running.load(std::memory_order_acquire), std::memory_order_release);
    };
    // Whatever a load lets out (the system out of memory while the package or the script is read)
    // stops this instance's script, is logged and reaches neither the command thread nor the host.
    try {
        m_loadRepeatsPreload = m_repeatsPreload.exchange(false, std::memory_order_acq_rel);
        if (!ReinitializeScript())
            LoadScript();
        noteOutcome();
        return;
    } catch (...) {
        Platform::ReportCaughtException("loading a script");
        LogLoadException();
    }
    m_capabilities.store(0, std::memory_order_release);
    m_loadedRunning.store(false, std::memory_order_release);
    m_running.store(false, std::memory_order_release);
    noteOutcome();
    EndScriptLoad();
}

void CQuenvoFilter::LogLoadException() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        m_loadMetShortage = true;
    } catch (...) {
    }
    LogScriptException();
}

bool CQuenvoFilter::RetryLoadStoppedByMemory()
{
    if (IsAudioThread() || !m_stoppedByMemory.load(std::memory_order_acquire) ||
        m_loading.load(std::memory_order_acquire))
        return false;
    // The text the stopped load began with: a load the host asks for meanwhile takes its place.
    std::string text;
    try {
        text = GetScriptFileText();
    } catch (const std::bad_alloc&) {
        return false; // still short: the next call tries
    }
    RequestScriptLoadUnrecorded(text.c_str(), true);
    // The values the host set while the script was stopped, or while it loaded, reach it now.
    PrepareScript();
    return true;
}

void CQuenvoFilter::LoadScript()
{
    LoadScriptOnce();
    EndScriptLoad();
}

void CQuenvoFilter::FailScriptLoad(const char* error)
{
    m_loadedRunning.store(false, std::memory_order_release);
    m_running.store(false, std::memory_order_release);
    m_log.Clear();
    m_log.LogMessage(Core::IMessageLog::kError, error, 0);
    EndScriptLoad();
}

void CQuenvoFilter::SetPackagedSource(const std::string& fileName, const std::string& digest)
{
    m_context.packagedSourceName = fileName;
    m_context.packagedSourceDigest = digest;
}

void CQuenvoFilter::ReportFailedLoad(const std::string& path, const std::string& firstError, bool withoutLog)
{
    // The status is what the editor shows: "failed to initialize" alone does not say what to fix.
    m_log.AddFirstErrorToLastMessage();
    // Only an instance's own log is kept: the load that only reads the script's declarations has
    // no file yet.
    const std::string kept = m_log.GetLog().KeepAsFailedLoad();
    if (kept.empty() && !withoutLog)
        return;
    const std::string reason = firstError.rfind("Error: ", 0) == 0 ? firstError.substr(7) : firstError;
    const std::string report = ScriptFile::FileIdentity(path) + '\n' + reason;
    if (report == m_reportedFailure)
        return;
    m_reportedFailure = report;
    std::fprintf(stderr, "Corvel: Error: the script \"%s\" failed to load%s%s%s%s%s\n", path.c_str(),
                 reason.empty() ? "" : ": ", reason.c_str(), kept.empty() ? "" : "; its log is kept in \"",
                 kept.c_str(), kept.empty() ? "" : "\"");
}

void CQuenvoFilter::EndScriptLoad()
{
    std::lock_guard loadLock(m_loadLock);
    if (m_reloadAgain)
        m_reloadAgain = false;
    else
        m_loading.store(false, std::memory_order_release);
}

std::string CQuenvoFilter::GetScriptFileToLoad() const
{
    return GetScriptFileText();
}

void CQuenvoFilter::RecordScriptFiles(const std::string& text, const std::string& path)
{
    const std::string base = ScriptFile::GetBase(path);
    const std::string documentation = ScriptFile::FindDocumentation(base);
    const std::string gui = ScriptFile::FindGUIFile(base);
    {
        std::lock_guard lock(m_pathLock);
        // Unless a newer request replaced the text meanwhile: that one loads next.
        if (path != text && text == m_scriptFile.GetString())
            m_scriptFile.Assign(path.c_str(), false);
        m_documentationFile.Assign(documentation.c_str(), false);
        m_guiFile.Assign(gui.c_str(), false);
    }
    m_context.name = ScriptFile::GetBaseName(path);
    m_context.description = ScriptFile::GetFileName(path);
    m_context.scriptFilePath = ScriptFile::ToForwardSlashes(path);
    m_context.scriptDataPath = ScriptFile::ToForwardSlashes(base + "-data");
}

void CQuenvoFilter::LoadScriptOnce()
{
    m_descriptorsChanged.store(true, std::memory_order_release);
    ReleaseRetiredStrings();

    const std::string text = GetScriptFileText();
    std::string path = ScriptFile::ResolvePath(GetScriptFileToLoad(), m_factoryScriptsFolder, m_userScriptsFolder);
    const bool native = ScriptFile::IsNativeModuleExtension(path);
    if (native)
        path = ScriptFile::ToNativeModulePath(path);
    if (RetellFailedPreload(text, path))
        return;
    m_lastLoadPath = path;
    m_lastLoadFiles.clear();
    m_lastLoadFailed = true;
    m_lastLoadFailedUnrun = true;

    m_capabilities.store(0, std::memory_order_release);
    m_loadedRunning.store(false, std::memory_order_release);
    m_running.store(false, std::memory_order_release);
    // What the release of the script before says (destructors it had to stop) heads the new log.
    m_log.Clear();
    delete m_script.exchange(nullptr, std::memory_order_acq_rel);
    m_ranOnAudioThread.store(false, std::memory_order_release);
    m_loadedIdentity.clear();
    RecordScriptFiles(text, path);

    // A file whose load used up the load budget, or whose compile was refused for its cost, here or
    // in another instance, is not loaded again until it changes.
    const std::string identity = native ? std::string() : ScriptFile::FileIdentity(path);
    std::string reason;
    const ScriptFile::ELoadRefusal refusedBefore =
        native ? ScriptFile::ELoadRefusal::kNone : ScriptFile::LoadRefusedBefore(path, &reason);
    if (refusedBefore != ScriptFile::ELoadRefusal::kNone) {
        m_lastLoadFiles.emplace_back(path, identity);
        m_log.LogMessage(Core::IMessageLog::kInfo, ("Loading script file: " + path).c_str(), 0);
        std::string told = reason;
        if (refusedBefore == ScriptFile::ELoadRefusal::kCompileRefused ||
            refusedBefore == ScriptFile::ELoadRefusal::kOutOfMemory) {
            // The line the compile or the load was refused with, as it was said then: what the text
            // costs, or asks for, has not changed with it.
            m_log.LogMessage(Core::IMessageLog::kError, reason.c_str(), 0);
            m_log.LogMessage(Core::IMessageLog::kInfo,
                             refusedBefore == ScriptFile::ELoadRefusal::kCompileRefused
                                 ? "The script was refused before and is not compiled again until the file changes"
                                 : "The script was refused before and is not compiled again until the file changes "
                                   "(it asked for more memory than a script may have while it loaded)",
                             0);
        } else {
            // The instance that ran it may be gone, and its log with it: the author still learns why.
            constexpr std::string_view kErrorPrefix = "Error: ";
            if (reason.compare(0, kErrorPrefix.size(), kErrorPrefix) == 0)
                reason.erase(0, kErrorPrefix.size());
            const std::string said = reason.empty() ? std::string() : " (" + reason + ")";
            // The host's console gets the place too: the line of the load that stopped may not have
            // reached it (that load had no log of its own), or be far above.
            told = "script timed out while loading before" + said + "; not run again until the file changes";
            m_log.LogMessage(Core::IMessageLog::kError, ("Error: " + told).c_str(), 0);
        }
        m_log.LogMessage(Core::IMessageLog::kError, "Error: failed to initialize script", 0);
        m_context.nativeFlag = 0;
        ReportFailedLoad(path, told);
        return;
    }

    IDSPScriptImpl* script = nullptr;
    if (native) {
        m_log.LogMessage(Core::IMessageLog::kInfo, ("Loading native script file: " + path).c_str(), 0);
        script = new CNativeImpl(&m_context);
        m_context.nativeFlag = 1;
    } else {
        m_log.LogMessage(Core::IMessageLog::kInfo, ("Loading script file: " + path).c_str(), 0);
        script = new CASImpl(&m_context, m_keyText);
        m_context.nativeFlag = 0;
    }
    m_script.store(script, std::memory_order_release);
    m_loadedIdentity = identity;

    bool running = false;
    try {
        running = script && script->Load(path.c_str(), &m_log);
    } catch (...) {
        LogLoadException();
    }
    FinishScriptLoad(*script, running, native, path);
}

bool CQuenvoFilter::ReinitializeScript()
{
    // Only the load that follows a set-up, for the script that set-up found.
    if (!m_reinitDue.exchange(false, std::memory_order_acq_rel))
        return false;
    IDSPScriptImpl* script = m_script.load(std::memory_order_acquire);
    if (!script || !m_running.load(std::memory_order_acquire) ||
        m_ranOnAudioThread.load(std::memory_order_acquire) || !script->CanReinitialize())
        return false;
    // The file compiled, unchanged since; a native module is loaded again.
    const std::string text = GetScriptFileText();
    const std::string path =
        ScriptFile::ResolvePath(GetScriptFileToLoad(), m_factoryScriptsFolder, m_userScriptsFolder);
    if (ScriptFile::IsNativeModuleExtension(path) || ScriptFile::ToForwardSlashes(path) != m_context.scriptFilePath)
        return false;
    const std::string identity = ScriptFile::FileIdentity(path);
    if (m_loadedIdentity.empty() || identity != m_loadedIdentity)
        return false;

    m_descriptorsChanged.store(true, std::memory_order_release);
    ReleaseRetiredStrings();
    m_capabilities.store(0, std::memory_order_release);
    m_loadedRunning.store(false, std::memory_order_release);
    m_running.store(false, std::memory_order_release);
    try {
        script->EndBeforeReinitialize();
    } catch (...) {
        LogLoadException();
    }
    m_log.Clear();
    RecordScriptFiles(text, path);
    m_log.LogMessage(Core::IMessageLog::kInfo, ("Loading script file: " + path).c_str(), 0);
    bool running = false;
    try {
        running = script->Reinitialize(&m_log);
    } catch (...) {
        LogLoadException();
    }
    FinishScriptLoad(*script, running, false, path);
    EndScriptLoad();
    return true;
}

bool CQuenvoFilter::RetellFailedPreload(const std::string& text, const std::string& path)
{
    const bool repeats = m_loadRepeatsPreload;
    m_loadRepeatsPreload = false;
    std::optional<SFailedPreload> preload = std::move(m_failedPreload);
    m_failedPreload.reset();
    if (!preload || !(repeats || preload->unrun) || preload->path != path || preload->files.empty())
        return false;
    for (const auto& [file, identity] : preload->files)
        if (ScriptFile::FileIdentity(file) != identity)
            return false;
    m_log.Clear();
    RecordScriptFiles(text, path);
    for (const CDSPLogMirror::SKeptLine& line : preload->lines)
        m_log.LogMessage(line.type, line.text.c_str(), 0);
    ReportFailedLoad(path, m_log.GetFirstError());
    return true;
}

void CQuenvoFilter::FinishScriptLoad(IDSPScriptImpl& script, bool running, bool native, const std::string& path)
{
    // The files this load compiled, as they are now (a failed preload's are looked at again).
    m_lastLoadPath = path;
    m_lastLoadFiles.clear();
    m_lastLoadFailed = !running;
    m_lastLoadFailedUnrun = !running && !native && !static_cast<CASImpl&>(script).Compiled();
    if (!native) {
        for (const std::string& section : static_cast<CASImpl&>(script).GetCompiledSections())
            m_lastLoadFiles.emplace_back(section, ScriptFile::FileIdentity(section));
        if (m_lastLoadFiles.empty())
            m_lastLoadFiles.emplace_back(path, ScriptFile::FileIdentity(path));
    }
    if (running) {
        m_log.LogMessage(Core::IMessageLog::kInfo,
                         m_log.HasMessages(Core::IMessageLog::kWarning) ? "Script successfully loaded with warnings"
                                                                        : "Script successfully loaded",
                         0);
        try {
            running = script.Reset() && running;
        } catch (...) {
            running = false;
            LogLoadException();
        }
        if (script.HasOutputStrings() && m_firstScriptOutputString >= 0) {
            const int names = static_cast<int>(m_context.outputStringNames.size());
            const int declared = std::min(names, script.GetOutputStringsCount());
            auto& values = m_outputStringValues.GetStorage();
            for (int j = 0; j < names; ++j) {
                const int index = m_firstScriptOutputString + j;
                if (index >= values.GetSize())
                    break;
                std::int32_t room = 0;
                if (j < declared && (!script.GetOutputStringMaxLength(j, room) || room <= 0))
                    room = 256;
                values[index].Clear(false);
                if (j < declared)
                    values[index].Reserve(std::min<std::int32_t>(room, 1 << 20));
            }
        }
    } else {
        m_log.LogMessage(Core::IMessageLog::kError, "Error: failed to initialize script", 0);
        // A load that timed out, whose compile was refused for its cost, or that asked for more
        // memory than a script may have, is not run again: its own line is the one that names the
        // place.
        const auto* scriptImpl = native ? nullptr : static_cast<CASImpl*>(&script);
        const ScriptFile::ELoadRefusal refusal =
            !scriptImpl                        ? ScriptFile::ELoadRefusal::kNone
            : scriptImpl->LoadTimedOut()       ? ScriptFile::ELoadRefusal::kTimedOut
            : scriptImpl->CompileRefused()     ? ScriptFile::ELoadRefusal::kCompileRefused
            : scriptImpl->LoadRanOutOfMemory() ? ScriptFile::ELoadRefusal::kOutOfMemory
                                               : ScriptFile::ELoadRefusal::kNone;
        if (refusal != ScriptFile::ELoadRefusal::kNone)
            ScriptFile::RememberRefusedLoad(path, scriptImpl->GetCompiledSections(), m_log.GetFirstError(), refusal);
        ReportFailedLoad(path, m_log.GetFirstError(), refusal != ScriptFile::ELoadRefusal::kNone);
    }
    if (running)
        m_log.GetLog().ForgetFailedLoad();
    m_capabilities.store(ReadCapabilities(script), std::memory_order_release);
    m_loadedRunning.store(running, std::memory_order_release);
    m_running.store(running, std::memory_order_release);
    TouchScript();
}

} // namespace PluginsFilters
