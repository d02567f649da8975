#pragma once

// Moving one model object's value between the skin and an export file: the loader and saver of
// the file, the actions that load or save a named file, and those that ask for the file first.
//
// The export file is an XML document whose root ("Export") carries the saving action's
// "applicative_type" and the object's "data_type" (its value type identifier), with the value
// under "content"; a file whose types do not match the loading object is refused untouched.

#include "appengine/ui/GUIActionBase.h"
#include "core/Connect.h"

#include <string>

namespace Corvel::AppEngine::GUIActions {

using DataModel::Objects::ICaptureParam;
using DataModel::Objects::IConstCaptureParam;
using DataModel::Objects::IConstCaptureString;

// The context a stream is given: "ApplicativeContext" = context, nothing for an empty one.
class CApplicativeContext : public Containers::CNamedAttributes {
public:
    explicit CApplicativeContext(const std::string& context);
    // Null for an empty context.
    const Containers::IConstNamedAttributes* Get() const { return m_empty ? nullptr : this; }

private:
    bool m_empty;
};

// Held while a value is read into an object: the object captures the change as one step, and the
// skin's "alive" parameter, when on, is switched off until the read ends.
class CQuietObjectLoad {
public:
    CQuietObjectLoad(Runtime::IDynamicObject& object, ICaptureParam* alive);
    ~CQuietObjectLoad();
    CQuietObjectLoad(const CQuietObjectLoad&) = delete;
    CQuietObjectLoad& operator=(const CQuietObjectLoad&) = delete;

private:
    Core::ICapture* m_capture;
    ICaptureParam* m_silenced;
};

// Reports a failure nobody else sees: into the log when there is one, else on stderr.
void ReportFailure(Core::IMessageLog* log, const std::string& text);

class CObjectFileLoader : public Core::IDisconnect {
public:
    CObjectFileLoader(std::string applicativeType, std::string context)
        : m_applicativeType(std::move(applicativeType)), m_context(std::move(context))
    {
    }
    void SetObject(Runtime::IDynamicObject* object) { m_object = object; }
    // The parameter switched off while the value is read (the skin's "alive").
    void SetAliveParam(ICaptureParam* alive) { m_alive = alive; }
    // False without an object, for a file that cannot be read or whose types differ.
    bool Load(const char* path);
    void Disconnect() override;

private:
    bool LoadExportFile(const char* path);

    std::string m_applicativeType;
    std::string m_context;
    Runtime::IDynamicObject* m_object = nullptr;
    ICaptureParam* m_alive = nullptr;
};

class CObjectFileSaver {
public:
    // The object's own saver first, else an export file; false when nothing was written.
    static bool Save(Runtime::IDynamicObject& object, const char* path, const std::string& applicativeType,
                     const std::string& context);
};

// What the load and save actions share: the object and the file, a fixed "file_path" or a string
// object's value, found below the root folders. An embedded action has the object only; its
// file path is set before each run.
class CObjectFileAction : public CBaseCustomAction {
public:
    void SetFilePath(const std::string& path) { m_filePath = path; }

protected:
    CObjectFileAction(const Containers::IConstNamedAttributes& attributes, bool embedded);
    // The object (null when missing) and the path sources; false when a named one is missing.
    bool ConnectObjectAndPath(IAppModelConnect& model, Runtime::IDynamicObject*& object);
    void DisconnectPath();
    // The current path, resolved below the root folders (to an existing file when mustExist).
    Core::CCharString ResolvedPath(bool mustExist) const;
    const std::string& ObjectId() const { return m_objectId; }

private:
    std::string m_objectId;
    std::string m_filePath;
    std::string m_rootIndexId;
    std::string m_filePathId;
    System::CRootPaths m_roots;
    const IConstCaptureString* m_filePathString = nullptr;
    const IConstCaptureParam* m_rootIndex = nullptr;
};

class CLoadObjectAction : public CObjectFileAction {
public:
    explicit CLoadObjectAction(const Containers::IConstNamedAttributes& attributes);
    CLoadObjectAction(const Containers::IConstNamedAttributes& attributes, bool embedded);
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

private:
    CObjectFileLoader m_loader;
};

class CSaveObjectAction : public CObjectFileAction {
public:
    explicit CSaveObjectAction(const Containers::IConstNamedAttributes& attributes);
    CSaveObjectAction(const Containers::IConstNamedAttributes& attributes, bool embedded);
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

private:
    std::string m_applicativeType;
    std::string m_context;
    Runtime::IDynamicObject* m_object = nullptr;
};

// The load and save actions behind a file dialog.
class CLaunchObjectLoadDialogAction : public CBaseCustomAction {
public:
    explicit CLaunchObjectLoadDialogAction(const Containers::IConstNamedAttributes& attributes);
    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override;
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

private:
    std::string m_title;
    std::string m_defaultPath;
    std::string m_resultId;
    CLoadObjectAction m_load;
    std::string m_fileTypes;
    ICaptureParam* m_result = nullptr;
};

class CLaunchObjectSaveDialogAction : public CBaseCustomAction {
public:
    explicit CLaunchObjectSaveDialogAction(const Containers::IConstNamedAttributes& attributes);
    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override;
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

private:
    std::string m_title;
    std::string m_defaultPath;
    std::string m_resultId;
    CSaveObjectAction m_save;
    std::string m_defaultExtension;
    std::string m_fileTypes;
    ICaptureParam* m_result = nullptr;
};

using CLoadObjectActionFactory = TCustomActionFactory<CLoadObjectAction>;
using CSaveObjectActionFactory = TCustomActionFactory<CSaveObjectAction>;
using CLaunchObjectLoadDialogActionFactory = TCustomActionFactory<CLaunchObjectLoadDialogAction>;
using CLaunchObjectSaveDialogActionFactory = TCustomActionFactory<CLaunchObjectSaveDialogAction>;

} // namespace Corvel::AppEngine::GUIActions
