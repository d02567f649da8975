#pragma once

// The "ScanDirectory" model action: lists the files (and folders) of a folder into collections of
// the skin model, one item per entry with its name and paths, at once or on a thread of its own
// whose results reach the collections on the model's thread.

#include "appengine/actions/CustomActions.h"
#include "core/text/CharString.h"
#include "core/events/Command.h"
#include "core/files/RootPaths.h"
#include "core/threads/Thread.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/objects/Collection.h"

#include <memory>
#include <string>
#include <vector>

namespace Corvel::AppEngine::ModelActions {

class CScanDirectoryAction : public ICustomAction {
public:
    explicit CScanDirectoryAction(const Containers::IConstNamedAttributes& attributes);
    // Stops and joins a running scan; a result not yet applied is dropped.
    ~CScanDirectoryAction() override;
    CScanDirectoryAction(const CScanDirectoryAction&) = delete;
    CScanDirectoryAction& operator=(const CScanDirectoryAction&) = delete;

    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override;
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    // Stops a running scan, then scans again.
    void Execute() override;

    struct CJob;

private:
    struct CLife;
    class CApply;
    void Stop();
    void Apply(CJob& job);
    void Fill(DataModel::ICollection& collection, int index, const struct CScanEntry& entry) const;

    Core::IMessageLog* m_log = nullptr;
    std::string m_directoryId;
    std::string m_wildcardsId;
    std::string m_wildcards;
    std::string m_fileTypes;
    System::CRootPaths m_roots;
    bool m_recursive;
    bool m_threaded;
    bool m_fileExtensions;
    std::string m_filesId;
    std::string m_dirsId;
    DataModel::Objects::IConstCaptureString* m_directory = nullptr;
    DataModel::Objects::IConstCaptureString* m_wildcardsString = nullptr;
    DataModel::ICollection* m_files = nullptr;
    DataModel::ICollection* m_dirs = nullptr;
    System::IThreadInvoker* m_invoker = nullptr;
    std::shared_ptr<CJob> m_job;
    std::unique_ptr<System::CCommandThread> m_thread;
    std::shared_ptr<CLife> m_life;
};

class CScanDirectoryActionFactory : public ICustomActionFactory {
public:
    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override;
    ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) const override;

private:
    Core::IMessageLog* m_log = nullptr;
};

} // namespace Corvel::AppEngine::ModelActions
