#pragma once

// Moving one model object's value between the skin and an export file: the loader and saver of
// the file, the actions that load or save a named file, and those that ask for the file first.
//
// The export file is an XML document whose root ("Export") carries the saving action's
// "applicative_type" and the object's "data_type" (its value type identifier), with the value
// under "content"; a file whose types do not match the loading object is refused untouched.

#include "appengine/ui/actions/GUIActionBase.h"
#include "core/events/Connect.h"

#include <functional>
#include <memory>
#include <string>

namespace Corvel::GUI::Dialogs {
class CFileDialog;
}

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

// Opens a file dialog on folder (created when missing), titled and filtered, and returns at once;
// onChosen runs with the chosen path when it closes, empty on cancel.
void ChooseFile(GUI::Dialogs::CFileDialog& dialog, const std::string& title, const std::string& folder, const std::string& fileTypes,
                std::function<void(const std::string& chosen)> onChosen);

// The load or save action behind a file dialog: the chosen file goes to the embedded action, and
// the "result_param_id" parameter says whether a file was chosen.
template <class Action>
class TObjectFileDialogAction : public CBaseCustomAction {
public:
    explicit TObjectFileDialogAction(const Containers::IConstNamedAttributes& attributes)
        : m_title(AttributeText(attributes, "title")), m_defaultPath(PathAttribute(attributes, "default_path")),
          m_resultId(AttributeText(attributes, "result_param_id")), m_action(attributes, true),
          m_fileTypes(FileTypesAttribute(attributes))
    {
    }
    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override
    {
        m_action.SetMessageLog(log);
        return CBaseCustomAction::SetMessageLog(log);
    }
    bool Connect(IAppModelConnect& model) override
    {
        const bool actionConnected = m_action.Connect(model);
        m_result = Lookup<ICaptureParam>(model, m_resultId, "writable parameter");
        return actionConnected && (m_resultId.empty() || m_result);
    }
    void Disconnect() override
    {
        m_action.Disconnect();
        m_result = nullptr;
    }

protected:
    const std::string& FileTypes() const { return m_fileTypes; }
    // Opens the prepared dialog; the action runs on the chosen file when it closes, unless this
    // action went meanwhile.
    void Run(GUI::Dialogs::CFileDialog& dialog)
    {
        ChooseFile(dialog, m_title, m_defaultPath, m_fileTypes, [this, alive = std::weak_ptr<const void>(m_alive)](const std::string& chosen) {
            if (alive.expired())
                return;
            if (!chosen.empty()) {
                m_action.SetFilePath(chosen);
                m_action.Execute();
            }
            if (m_result)
                m_result->SetValue(chosen.empty() ? 0 : 1);
        });
    }

private:
    std::string m_title;
    std::string m_defaultPath;
    std::string m_resultId;
    Action m_action;
    std::string m_fileTypes;
    ICaptureParam* m_result = nullptr;
    std::shared_ptr<const void> m_alive = std::make_shared<int>(0);
};

class CLaunchObjectLoadDialogAction : public TObjectFileDialogAction<CLoadObjectAction> {
public:
    using TObjectFileDialogAction::TObjectFileDialogAction;
    void Execute() override;
};

class CLaunchObjectSaveDialogAction : public TObjectFileDialogAction<CSaveObjectAction> {
public:
    using TObjectFileDialogAction::TObjectFileDialogAction;
    void Execute() override;
};

using CLoadObjectActionFactory = TCustomActionFactory<CLoadObjectAction>;
using CSaveObjectActionFactory = TCustomActionFactory<CSaveObjectAction>;
using CLaunchObjectLoadDialogActionFactory = TCustomActionFactory<CLaunchObjectLoadDialogAction>;
using CLaunchObjectSaveDialogActionFactory = TCustomActionFactory<CLaunchObjectSaveDialogAction>;

} // namespace Corvel::AppEngine::GUIActions
