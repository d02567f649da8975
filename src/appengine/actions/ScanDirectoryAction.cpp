/*
 * Lists folder entries into model collections in three stages: Execute copies the settings into a
 * job, the job walks the folders, and Apply writes the found entries to the collections. With
 * threading on and an invoker at hand, the walk runs on its own thread and the apply is posted
 * back through the invoker; otherwise both run inside Execute. The run flag ends a walk early,
 * while the shared life record and the current job pointer decide whether a posted apply may still
 * touch the action. Connect has to come first, since Execute returns without scanning when it has
 * no collection.
 */
#include "appengine/actions/ScanDirectoryAction.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/actions/ModelActionSupport.h"
#include "core/files/DirectoryWalker.h"
#include "core/files/FilePath.h"
#include "core/text/StringFunctions.h"
#include "core/text/StringTokenizer.h"
#include "core/objects/TypedObjectLookup.h"
#include "platform/files/Files.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <unordered_set>

namespace Corvel::AppEngine::ModelActions {

using DataModel::ICollection;
using DataModel::Objects::IConstCaptureString;

namespace {

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // An empty first part adds no separator, so entries at the top of a root keep a bare name as
    // their relative path.
    if (folder.empty())
        return name;
    return folder + Platform::kPathSeparator + name;
}

bool IsExactlyTrue(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    return IsAttributeEqual(attributes, name, "true");
}

} // namespace

struct CScanEntry {
    std::string root;
    std::string folder; // relative to the root, empty at the top
    std::string name;
};

// One scan: its settings copied from the action before it starts, so that the scan thread shares
// nothing with the model's thread but the run flag; its results are read once it has ended.
struct CScanDirectoryAction::CJob {
    std::vector<std::string> folders; // (root) folders to scan
    std::vector<std::string> patterns;
    std::string fileTypes;
    bool recursive = false;
    bool files = false;
    // Execute sets at most one of dirs and dirsWithFiles: the first when folders have a collection
    // of their own, the second when they share the one for files.
    bool dirs = false;
    bool dirsWithFiles = false;
    std::atomic<bool> run { true };
    std::vector<CScanEntry> fileEntries;
    std::vector<CScanEntry> folderEntries;
    // Folders already entered: a link back to one of them is not followed again.
    std::unordered_set<Platform::FolderIdentity, Platform::FolderIdentityHash> entered;

    bool Matches(const std::string& path) const
    {
        if (patterns.empty())
            return true;
        for (const std::string& pattern : patterns) {
            if (Core::MatchWildcard(path.c_str(), pattern.c_str(), false))
                return true;
        }
        return false;
    }
    bool AcceptsType(const std::string& path) const
    {
        if (fileTypes.empty())
            return true;
        const std::size_t dot = path.rfind('.');
        // The type is the text from the last dot with a star in front, so "Drums/kick.wav" is
        // looked up as "*.wav" in the list; a path with no dot is looked up as "*".
        const std::string type = "*" + (dot == std::string::npos ? std::string() : path.substr(dot));
        return Core::IsInList(type.c_str(), fileTypes.c_str(), ';');
    }
    void ScanFolder(const std::string& root, const std::string& folder)
    {
        const std::string full = JoinPath(root, folder);
        Platform::FolderIdentity identity;
        // The set is shared by all roots of the job, so a folder reached again through another
        // root is skipped too. When the identity can't be read, nothing is inserted and the folder
        // is scanned anyway.
        if (Platform::GetFolderIdentity(full.empty() ? "." : full.c_str(), identity) && !entered.insert(identity).second)
            return;
        System::CSortedDirectoryWalker walker(full.empty() ? "." : full.c_str(), 1);
        // Relaxed order is enough because the flag only asks the loop to stop; no other data is
        // handed over through it.
        for (walker.First(); !walker.IsDone() && run.load(std::memory_order_relaxed); walker.Next()) {
            const std::string name = walker.GetValue();
            // Hidden entries, "." and ".." among them, are not listed.
            if (name.empty() || name[0] == '.')
                continue;
            if (!walker.IsFolder() && files) {
                // Patterns are tested against the path below the root, not the bare name: a file
                // in a subfolder is matched as "Drums/kick.wav".
                const std::string path = NormalizedPathText(JoinPath(folder, name).c_str());
                if (Matches(path) && AcceptsType(path))
                    fileEntries.push_back({root, folder, name});
                continue;
            }
            const std::string path = JoinPath(folder, name);
            // Folders have to match the patterns but are not held to the file types.
            if ((dirs || dirsWithFiles) && Matches(path))
                (dirsWithFiles ? fileEntries : folderEntries).push_back({root, folder, name});
            // The descent does not depend on the match above, so files are still found below a
            // folder whose own path fits no pattern.
            if (recursive && walker.IsFolder())
                ScanFolder(root, path);
        }
    }
    void Scan()
    {
        for (const std::string& folder : folders) {
            if (!run.load(std::memory_order_relaxed))
                return;
            ScanFolder(folder, "");
        }
    }
};

// Whether the action still exists: cleared under the lock before the action goes, so a posted
// apply never reaches a destroyed action.
struct CScanDirectoryAction::CLife {
    std::mutex lock;
    CScanDirectoryAction* action = nullptr;
};

class CScanDirectoryAction::CApply : public Core::ICommand {
public:
    CApply(std::shared_ptr<CLife> life, std::shared_ptr<CJob> job) : m_life(std::move(life)), m_job(std::move(job)) {}
    void Execute() override
    {
        // Held until Apply returns, so the destructor, which takes the same lock, can't finish
        // while the action is being used here.
        std::lock_guard<std::mutex> guard(m_life->lock);
        // A newer scan replaced this one: its results are stale.
        if (m_life->action && m_life->action->m_job == m_job)
            m_life->action->Apply(*m_job);
    }

private:
    std::shared_ptr<CLife> m_life;
    std::shared_ptr<CJob> m_job;
};

// Runs one job on the scan thread, then hands its results to the model's thread.
class CScanRun : public Core::ICommand {
public:
    using Post = std::function<void()>;
    CScanRun(std::shared_ptr<CScanDirectoryAction::CJob> job, Post post) : m_job(std::move(job)), m_post(std::move(post)) {}
    void Execute() override
    {
        m_job->Scan();
        // A stopped scan has only part of the entries, so it posts nothing.
        if (m_job->run.load())
            m_post();
    }

private:
    std::shared_ptr<CScanDirectoryAction::CJob> m_job;
    Post m_post;
};

CScanDirectoryAction::CScanDirectoryAction(const Containers::IConstNamedAttributes& attributes)
    : m_directoryId(Core::OrEmpty(attributes.GetAttribute("directory_string_id"))),
      m_wildcardsId(Core::OrEmpty(attributes.GetAttribute("wildcards_string_id"))),
      m_wildcards(NormalizedPathText(attributes.GetAttribute("wildcards"))),
      m_fileTypes(Core::OrEmpty(attributes.GetAttribute("file_types"))),
      m_recursive(IsExactlyTrue(attributes, "recursive")), m_threaded(IsExactlyTrue(attributes, "threaded")),
      m_fileExtensions(IsExactlyTrue(attributes, "file_extensions")),
      m_filesId(Core::OrEmpty(attributes.GetAttribute("files_collection_id"))),
      m_dirsId(Core::OrEmpty(attributes.GetAttribute("dirs_collection_id"))), m_life(std::make_shared<CLife>())
{
    m_roots.AddPaths(NormalizedPathText(attributes.GetAttribute("root_path")).c_str());
    m_life->action = this;
}

CScanDirectoryAction::~CScanDirectoryAction()
{
    // Ending the thread first means that no further apply can be posted; one already queued then
    // finds the null pointer set below and does nothing.
    Stop();
    std::lock_guard<std::mutex> guard(m_life->lock);
    m_life->action = nullptr;
}

Core::IMessageLog* CScanDirectoryAction::SetMessageLog(Core::IMessageLog* log)
{
    return std::exchange(m_log, log);
}

bool CScanDirectoryAction::Connect(IAppModelConnect& model)
{
    m_invoker = model.GetThreadInvoker();
    if (!m_wildcardsId.empty())
        m_wildcardsString = GetTypedObject<IConstCaptureString>(model, m_wildcardsId.c_str(), m_log, "string");
    if (!m_directoryId.empty())
        m_directory = GetTypedObject<IConstCaptureString>(model, m_directoryId.c_str(), m_log, "string");
    auto collection = [&](const std::string& id) -> ICollection* {
        if (id.empty())
            return nullptr;
        ICollection* found = GetTypedObject<ICollection>(model, id.c_str(), m_log, "collection");
        if (!found) {
            for (const char* member : {"[].name", "[].path", "[].relative_path", "[].absolute_path"})
                model.GetObject((id + member).c_str());
        }
        return found;
    };
    m_files = collection(m_filesId);
    m_dirs = collection(m_dirsId);
    // Only the files collection decides success; the folders collection and both strings are
    // optional here.
    return m_files != nullptr;
}

void CScanDirectoryAction::Stop()
{
    // The flag is cleared before the thread is destroyed, so that a walk in progress leaves at its
    // next entry instead of running to its end while this call waits for it.
    if (m_job)
        m_job->run = false;
    m_thread.reset();
}

void CScanDirectoryAction::Disconnect()
{
    Stop();
    // Dropping the job also cancels an apply that is still queued, because its job no longer
    // equals the current one.
    m_job.reset();
    m_directory = nullptr;
    m_wildcardsString = nullptr;
    m_files = nullptr;
    m_dirs = nullptr;
}

void CScanDirectoryAction::Execute()
{
    // A connected string replaces the wildcards from the attribute on every run.
    if (m_wildcardsString)
        m_wildcards = NormalizedPathText(m_wildcardsString->GetValue());
    if (!m_files && !m_dirs)
        return;
    Stop();

    auto job = std::make_shared<CJob>();
    // With "*.*" the pattern list stays empty, which Matches takes as accepting every path.
    if (m_wildcards != "*.*") {
        Core::CCharString list(m_wildcards.c_str());
        Core::CStringTokenizer token(list, ';');
        for (token.First(); !token.IsDone(); token.Next())
            job->patterns.emplace_back(token.GetString());
    }
    job->fileTypes = m_fileTypes;
    job->recursive = m_recursive;
    job->files = m_files != nullptr;
    job->dirs = m_dirs && m_dirs != m_files;
    // When both identifiers lead to the same collection, folders go into the file entries. Apply
    // then fills it in one pass, where two passes would overwrite each other from index 0.
    job->dirsWithFiles = m_dirs && m_dirs == m_files;
    // The folder text is read here, on the model's thread, never by the scan.
    const std::string directory = m_directory ? Core::OrEmpty(m_directory->GetValue()) : "";
    // The connected folder wins unless its text is empty while roots exist; in that case the roots
    // are scanned, as they are when no folder string is connected.
    if (m_directory && (!directory.empty() || m_roots.IsEmpty())) {
        Core::CCharString path(NormalizedPathText(directory.c_str()).c_str());
        m_roots.ResolvePath(path, true, -1);
        job->folders.emplace_back(path.GetString());
    } else {
        job->folders = RootFolders(m_roots);
    }
    // Stored before the thread starts, because a posted apply is accepted only if its job is the
    // current one.
    m_job = job;

    if (m_threaded && m_invoker) {
        System::IThreadInvoker* invoker = m_invoker;
        // Runs on the scan thread, so it captures copies of the invoker, the life record and the
        // job rather than the action itself.
        auto post = [invoker, life = m_life, job]() { invoker->InvokeAsync(new CApply(life, job), true); };
        m_thread = std::make_unique<System::CCommandThread>(new CScanRun(job, post), true, false);
        m_thread->Start(-1.0f);
        return;
    }
    job->Scan();
    Apply(*job);
}

void CScanDirectoryAction::Apply(CJob& job)
{
    if (job.dirs && m_dirs) {
        // The count is set to the exact number of results, so items left from a longer earlier
        // scan go away and an empty result asks for an empty collection.
        m_dirs->SetCount(static_cast<int>(job.folderEntries.size()));
        for (std::size_t i = 0; i < job.folderEntries.size(); ++i)
            Fill(*m_dirs, static_cast<int>(i), job.folderEntries[i]);
    }
    if (m_files) {
        m_files->SetCount(static_cast<int>(job.fileEntries.size()));
        for (std::size_t i = 0; i < job.fileEntries.size(); ++i)
            Fill(*m_files, static_cast<int>(i), job.fileEntries[i]);
    }
    // The job stays referenced by m_job after this, so its entries are dropped now instead of
    // being kept until the next scan.
    job.folderEntries.clear();
    job.fileEntries.clear();
}

void CScanDirectoryAction::Fill(ICollection& collection, int index, const CScanEntry& entry) const
{
    if (index >= collection.GetCount())
        collection.SetCount(index + 1);
    // Checked again because the collection may not have grown as asked.
    if (index >= collection.GetCount())
        return;
    DataModel::ICollectionItem* item = collection.GetItem(index);
    if (!item)
        return;
    std::string name = entry.name;
    // Only the name member loses its extension; the three paths are built from the full entry
    // name.
    if (!m_fileExtensions) {
        System::CFilePath file(entry.name.c_str());
        std::unique_ptr<char[]> base(file.GetBaseName());
        name = base ? base.get() : "";
    }
    // For root "/snd", folder "Drums" and name "kick.wav", the relative path is "Drums/kick.wav"
    // and the absolute one is the normalized form of "/snd/Drums/kick.wav".
    const std::string relative = JoinPath(entry.folder, entry.name);
    const std::string absolute = NormalizedPathText(JoinPath(entry.root, relative).c_str());
    Core::CCharString path(absolute.c_str());
    m_roots.MakeRelativePath(path);
    const std::pair<const char*, std::string> members[] = {
        {"name", name}, {"relative_path", relative}, {"absolute_path", absolute}, {"path", path.GetString()}};
    for (const auto& [member, value] : members) {
        Runtime::IDynamicObject* object = item->GetObject(member);
        auto* string = object ? static_cast<DataModel::Objects::ICaptureString*>(
                                    object->GetInterface(Runtime::TGuidOf<DataModel::Objects::ICaptureString>::Get()))
                              : nullptr;
        // An item need not have all four members; those it lacks, or that are not strings, are
        // passed over.
        if (!string)
            continue;
        string->BeginCapture();
        string->SetValue(value.c_str());
        string->EndCapture();
    }
}

Core::IMessageLog* CScanDirectoryActionFactory::SetMessageLog(Core::IMessageLog* log)
{
    return std::exchange(m_log, log);
}

ICustomAction* CScanDirectoryActionFactory::CreateAction(const Containers::IConstNamedAttributes& attributes) const
{
    return new CScanDirectoryAction(attributes);
}

} // namespace Corvel::AppEngine::ModelActions
