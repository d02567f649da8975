/*
 * Reads a model object's value from a file and writes it back, for actions that name the file and
 * for those that open a dialog first. Both directions try the object's own file interface before
 * the generic XML export document, whose fields must be read under the names they were written
 * with. An action finds its objects in Connect, holds them as raw pointers until Disconnect, and
 * works out the path anew on each Execute, so a changed path string or root index counts without
 * reconnecting. The dialog variants run the same load and save actions embedded, handing in only
 * the path.
 */
#include "appengine/ui/actions/ObjectFileActions.h"

#include "core/events/Capture.h"
#include "core/desktop/Desktop.h"
#include "core/files/FilePath.h"
#include "core/files/FileSystem.h"
#include "datamodel/values/CustomPropertyFile.h"
#include "datamodel/descriptors/MetadataQueries.h"
#include "datamodel/objects/ModelDynamicObject.h"
#include "datamodel/descriptors/PersistencyPolicy.h"
#include "datamodel/persistence/MetadataPersistence.h"
#include "gui/dialogs/FileDialogs.h"
#include "serialization/XmlDataObject.h"

#include <cstdio>
#include <memory>

namespace Corvel::AppEngine::GUIActions {

namespace {

constexpr char kContent[] = "content";

std::string ReadString(const Serialization::CXmlDataObject& document, const char* name)
{
    char* text = nullptr;
    if (!document.ReadString(name, text))
        return {};
    // The document leaves the array to the caller. The returned string is built before owned frees
    // it, so the copy is complete in time.
    const std::unique_ptr<char[]> owned(text);
    return text ? text : "";
}

// The path to use: the string's value when there is one, normalised; -1 or the root index value.
std::string CurrentPath(const std::string& filePath, const IConstCaptureString* string)
{
    // A connected string wins over the fixed path even while its value is empty.
    System::CFilePath path(string ? StringValue(string).c_str() : filePath.c_str());
    path.Normalize();
    return path.GetString();
}

} // namespace

CApplicativeContext::CApplicativeContext(const std::string& context) : m_empty(context.empty())
{
    if (!m_empty)
        SetAttribute("ApplicativeContext", context.c_str());
}

void ReportFailure(Core::IMessageLog* log, const std::string& text)
{
    if (log)
        log->LogMessage(Core::IMessageLog::kError, text.c_str(), 0);
    else
        std::fprintf(stderr, "Corvel: %s\n", text.c_str());
}

// ---- loader and saver ----

CQuietObjectLoad::CQuietObjectLoad(Runtime::IDynamicObject& object, ICaptureParam* alive)
    : m_capture(static_cast<Core::ICapture*>(object.GetInterface(DataModel::ModelIds::kICapture))),
      m_silenced(alive && alive->GetValue() != 0 ? alive : nullptr)
{
    // An object without the capture interface is loaded all the same, only without the bracket.
    if (m_capture)
        m_capture->BeginCapture();
    // Only a parameter that was on is remembered, so one already at 0 is still off after the load.
    if (m_silenced)
        m_silenced->SetValue(0);
}

CQuietObjectLoad::~CQuietObjectLoad()
{
    // Undone in the reverse order of the constructor: alive is on again before the capture closes.
    // The parameter counts as a switch, so it comes back as 1.
    if (m_silenced)
        m_silenced->SetValue(1);
    if (m_capture)
        m_capture->EndCapture();
}

bool CObjectFileLoader::Load(const char* path)
{
    if (!m_object)
        return false;
    // The guard spans both attempts, so the object sees one capture even when its own loader turns
    // the file down and the export reader follows.
    const CQuietObjectLoad quiet(*m_object, m_alive);
    auto* loader = static_cast<DataModel::IFileLoader*>(m_object->GetInterface(DataModel::Ids::kIFileLoader));
    return (loader && loader->LoadFile(path)) || LoadExportFile(path);
}

// Both labels are compared before the value is read, so a refused file has not touched the object.
// A check is skipped when this side has nothing to compare: an empty applicative type, or an
// object without a value type identifier. With an empty applicative type, for instance, a file
// labelled "kit" passes the first check and its "data_type" alone decides.
bool CObjectFileLoader::LoadExportFile(const char* path)
{
    Serialization::CXmlDataObject document("Export");
    // A named local, not a temporary: Get returns a pointer to it, which has to stay valid while
    // the document reads.
    const CApplicativeContext context(m_context);
    document.SetContext(context.Get());
    if (!document.LoadFile(path))
        return false;
    // Either label differing refuses the file: a preset of another kind must not be read in.
    if (!m_applicativeType.empty() && ReadString(document, "applicative_type") != m_applicativeType)
        return false;
    if (const char* type = DataModel::GetValueTypeID(m_object); type && ReadString(document, "data_type") != type)
        return false;
    return DataModel::Persistence::ReadObjectWithMetadata(document, kContent, *m_object,
                                                          &DataModel::GetDataModelPersistencyPolicy());
}

// Load returns false from here on, until SetObject names an object again.
void CObjectFileLoader::Disconnect()
{
    m_object = nullptr;
    m_alive = nullptr;
}

bool CObjectFileSaver::Save(Runtime::IDynamicObject& object, const char* path, const std::string& applicativeType,
                            const std::string& context)
{
    auto* saver = static_cast<DataModel::IFileSaver*>(object.GetInterface(DataModel::Ids::kIFileSaver));
    // A saver that fails is not the end: the export file is then written to the same path.
    if (saver && saver->SaveFile(path))
        return true;
    Serialization::CXmlDataObject document("Export");
    const CApplicativeContext streamContext(context);
    document.SetContext(streamContext.Get());
    // An object without an identifier is saved with an empty "data_type". Loading into such an
    // object skips the check, while an object that has an identifier refuses the file.
    const char* type = DataModel::GetValueTypeID(&object);
    // The chain stops at the first field that cannot be written, and the file is then not saved,
    // so no export document lacking a field reaches the disk.
    const bool written = document.WriteString("applicative_type", applicativeType.c_str()) &&
                         document.WriteString("data_type", type ? type : "") &&
                         DataModel::Persistence::WriteObjectWithMetadata(document, kContent, object,
                                                                         &DataModel::GetDataModelPersistencyPolicy());
    return written && document.SaveFile(path);
}

// ---- load and save actions ----

CObjectFileAction::CObjectFileAction(const Containers::IConstNamedAttributes& attributes, bool embedded)
    : m_objectId(AttributeText(attributes, "object_id"))
{
    // The ids of an embedded action stay empty, so ConnectObjectAndPath does not demand a path
    // source, and no root folders are read from the dialog's attributes.
    if (embedded)
        return;
    m_filePath = PathAttribute(attributes, "file_path");
    m_rootIndexId = AttributeText(attributes, "root_path_index_param_id");
    m_filePathId = AttributeText(attributes, "file_path_string_id");
    ReadRootPaths(attributes, m_roots);
}

bool CObjectFileAction::ConnectObjectAndPath(IAppModelConnect& model, Runtime::IDynamicObject*& object)
{
    // All three lookups run before the result is judged, and what was found is kept even when the
    // result is false. An id left empty is no failure; one that is given but finds nothing is.
    object = LookupObject(model, m_objectId);
    m_filePathString = Lookup<IConstCaptureString>(model, m_filePathId, "object");
    m_rootIndex = Lookup<IConstCaptureParam>(model, m_rootIndexId, "parameter");
    return (m_objectId.empty() || object) && (m_filePathId.empty() || m_filePathString) &&
           (m_rootIndexId.empty() || m_rootIndex);
}

void CObjectFileAction::DisconnectPath()
{
    m_filePathString = nullptr;
    m_rootIndex = nullptr;
}

Core::CCharString CObjectFileAction::ResolvedPath(bool mustExist) const
{
    Core::CCharString path(CurrentPath(m_filePath, m_filePathString).c_str());
    // Loading asks for an existing file; saving does not, since its file may be about to be
    // created.
    m_roots.ResolvePath(path, mustExist, IntValue(m_rootIndex, -1));
    return path;
}

CLoadObjectAction::CLoadObjectAction(const Containers::IConstNamedAttributes& attributes) : CLoadObjectAction(attributes, false)
{
}

CLoadObjectAction::CLoadObjectAction(const Containers::IConstNamedAttributes& attributes, bool embedded)
    : CObjectFileAction(attributes, embedded),
      m_loader(AttributeText(attributes, "applicative_type"), AttributeText(attributes, "load_context"))
{
}

bool CLoadObjectAction::Connect(IAppModelConnect& model)
{
    Runtime::IDynamicObject* object = nullptr;
    const bool connected = ConnectObjectAndPath(model, object);
    // Set even when the connection fails; a null object makes Load return false.
    m_loader.SetObject(object);
    // A skin without an "alive" parameter still connects: this lookup has no part in the result.
    m_loader.SetAliveParam(GetTypedObject<ICaptureParam>(model, "alive", GetLog(), "writable parameter"));
    return connected;
}

void CLoadObjectAction::Disconnect()
{
    m_loader.Disconnect();
    DisconnectPath();
}

void CLoadObjectAction::Execute()
{
    // The resolved path is a temporary that lives until Load has returned, so the pointer into it
    // holds for the whole call.
    if (!m_loader.Load(ResolvedPath(true).GetString()))
        System::ShowErrorMessage(nullptr, "Could not load data from file.", "Load File Error");
}

CSaveObjectAction::CSaveObjectAction(const Containers::IConstNamedAttributes& attributes) : CSaveObjectAction(attributes, false)
{
}

CSaveObjectAction::CSaveObjectAction(const Containers::IConstNamedAttributes& attributes, bool embedded)
    : CObjectFileAction(attributes, embedded), m_applicativeType(AttributeText(attributes, "applicative_type")),
      m_context(AttributeText(attributes, "save_context"))
{
}

bool CSaveObjectAction::Connect(IAppModelConnect& model) { return ConnectObjectAndPath(model, m_object); }

void CSaveObjectAction::Disconnect()
{
    m_object = nullptr;
    DisconnectPath();
}

void CSaveObjectAction::Execute()
{
    // Kept in a local because a failure message needs the path again.
    const Core::CCharString path = ResolvedPath(false);
    if (!m_object)
        return;
    // Nobody is shown a failed save: say where and what, so that a lost preset can be traced.
    if (!CObjectFileSaver::Save(*m_object, path.GetString(), m_applicativeType, m_context))
        ReportFailure(GetLog(), "Could not save \"" + ObjectId() + "\" to the file '" + path.GetString() + "'.");
}

// ---- dialogs ----

void ChooseFile(GUI::Dialogs::CFileDialog& dialog, const std::string& title, const std::string& folder, const std::string& fileTypes,
                std::function<void(const std::string& chosen)> onChosen)
{
    if (!folder.empty()) {
        // Made before the dialog gets it, so that it has a folder to start in.
        if (!System::IsFolder(folder.c_str()))
            System::CreateFolderTree(folder.c_str());
        dialog.SetInitialDirectory(folder.c_str());
    }
    dialog.SetTitle(title.empty() ? nullptr : title.c_str());
    dialog.AddFileType(fileTypes.c_str(), fileTypes.c_str());
    // The caller's dialog object may be gone by the time a file is chosen, so onChosen has to
    // carry all it needs itself.
    dialog.Open(nullptr, std::move(onChosen));
}

void CLaunchObjectLoadDialogAction::Execute()
{
    GUI::Dialogs::CFileOpenDialog dialog;
    dialog.SetFileMustExist(true);
    Run(dialog);
}

void CLaunchObjectSaveDialogAction::Execute()
{
    GUI::Dialogs::CFileSaveDialog dialog;
    dialog.SetFileMustExist(false);
    // A type list that yields no extension leaves the dialog without a default one.
    if (const std::string extension = DefaultExtension(FileTypes()); !extension.empty())
        dialog.SetDefaultExtension(extension.c_str());
    Run(dialog);
}

} // namespace Corvel::AppEngine::GUIActions
