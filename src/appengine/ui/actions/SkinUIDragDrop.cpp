// Drag and drop of model objects between the widgets of a skin: the attributes every widget
// element reads for it, the commands that connect its source and target to the named objects
// once the model is built, and the receiver of dropped export files.

#include "appengine/ui/actions/SkinUIDragDrop.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/actions/ObjectClipboardActions.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "core/text/StringFunctions.h"
#include "datamodel/descriptors/MetadataQueries.h"
#include "datamodel/values/ValueWrappers.h"
#include "gui/dragdrop/ClipboardFormats.h"
#include "gui/dragdrop/DragDropLoop.h"
#include "gui/widgets/RecursiveWidgetGraphics.h"
#include "serialization/ValueSerialization.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace Corvel::AppEngine {

using DataModel::Objects::CParamInfo;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::ICaptureString;

// ---- source and target ----

int CModelDragSourceCapture::BeginDrag(const GUI::IMouseEvent& event)
{
    // Opened before the base class runs, so that whatever the start of the drag changes falls
    // inside the capture.
    BeginCapture();
    const int allowed = CDragDropSourceBase::BeginDrag(event);
    // A refused drag closes the capture here; an accepted one leaves it open for EndDrag.
    if (allowed == GUI::kDragDropNone)
        EndCapture();
    return allowed;
}

void CModelDragSourceCapture::EndDrag(GUI::DragDropOperation operation)
{
    // The base class finishes first, so that its last changes still belong to the captured step.
    CDragDropSourceBase::EndDrag(operation);
    EndCapture();
}

GUI::DragDropOperation CModelDropTargetCapture::DragEnter(System::IClipboard& data, const GUI::IMouseEvent& event,
                                                          unsigned allowed)
{
    BeginCapture();
    const GUI::DragDropOperation operation = CDragDropTargetBase::DragEnter(data, event, allowed);
    // An accepted entry keeps the capture open for as long as the drag is over the target;
    // DragLeave closes it.
    if (operation == GUI::kDragDropNone)
        EndCapture();
    return operation;
}

void CModelDropTargetCapture::DragLeave()
{
    // The capture is ended without a check, so this must follow only a DragEnter that returned an
    // operation other than none.
    CDragDropTargetBase::DragLeave();
    EndCapture();
}

GUI::DragDropOperation CModelDropTargetCapture::Drop(System::IClipboard& data, const GUI::IMouseEvent& event,
                                                     unsigned allowed)
{
    // Drop closes the capture it opens, so the one from DragEnter is still left for DragLeave.
    BeginCapture();
    const GUI::DragDropOperation operation = CDragDropTargetBase::Drop(data, event, allowed);
    EndCapture();
    return operation;
}

// ---- dropped files ----

namespace {

// The file name of a path without its folder; its extension from the last '.', dot included.
std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder is cut off first, so a dot in its name does not count: "/Kits.v2/Snare" has no
// extension, "/Kits/Snare.v2.kit" has ".kit".
std::string ExtensionOf(const std::string& path)
{
    const std::string name = FileNameOf(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The first file of a dropped list, empty when there is none.
std::string FirstDroppedFile(System::IClipboard& clipboard)
{
    char* path = nullptr;
    if (!System::ClipboardUtils::GetFilePath(clipboard, path))
        return {};
    // The array is the caller's to free; the returned string is copied from it before owned does
    // so.
    const std::unique_ptr<char[]> owned(path);
    return path ? path : "";
}

} // namespace

// The loader's context stays empty, so dropped files are read without an "ApplicativeContext"
// attribute.
CObjectFileDataReceiver::CObjectFileDataReceiver(std::string applicativeType, std::string fileTypes)
    : m_loader(std::move(applicativeType), std::string()), m_fileTypes(std::move(fileTypes))
{
}

GUI::TypeNameIterator* CObjectFileDataReceiver::CreateTypesIterator()
{
    // Only file lists are named here; the object's own clipboard format belongs to the
    // CObjectDataReceiver connected beside this one.
    return GUI::NewTypeNameIterator({System::kClipboardFileListType});
}

// Judges by the name of the first dropped file without opening it. LoadData may therefore still
// refuse a file that was accepted here, for instance when its type labels differ from the
// object's.
bool CObjectFileDataReceiver::CanLoadData(System::IClipboard& clipboard)
{
    if (!clipboard.HasData(System::kClipboardFileListType))
        return false;
    if (m_fileTypes.empty() || m_fileTypes == "*.*")
        return true;
    const std::string path = FirstDroppedFile(clipboard);
    // For "/Loops/Kick.wav" and the types "*.aif,*.wav", the extension ".wav" becomes "*.wav",
    // which is looked for in the list. A file without an extension is looked up as a bare "*".
    return !path.empty() && Core::IsInList(("*" + ExtensionOf(path)).c_str(), m_fileTypes.c_str(), ',');
}

bool CObjectFileDataReceiver::LoadData(System::IClipboard& clipboard)
{
    const std::string path = FirstDroppedFile(clipboard);
    // The strings below change only after a successful load, so a refused file leaves the shown
    // name and path as they were.
    if (path.empty() || !m_loader.Load(path.c_str()))
        return false;
    if (m_pathString) {
        // The loader was given the full path; only the copy stored for the skin is made relative
        // to the root folders.
        Core::CCharString stored(path.c_str());
        m_roots.MakeRelativePath(stored);
        m_pathString->SetValue(stored.GetString());
    }
    if (m_nameString) {
        const std::string name = FileNameOf(path);
        // The extension is always the tail of the name, so the length cannot go below zero.
        // "Lead.v2.preset" has 14 characters and ".preset" 7, which leaves the first 7, "Lead.v2".
        m_nameString->SetValue(name.substr(0, name.size() - ExtensionOf(path).size()).c_str());
    }
    return true;
}

void CObjectFileDataReceiver::Disconnect()
{
    m_loader.Disconnect();
    m_pathString = nullptr;
    m_nameString = nullptr;
}

// ---- connections ----

namespace {

// The entries of a ';'-separated list (none for an empty text); the n-th entry, or empty.
std::vector<std::string> SplitList(const std::string& text)
{
    // Empty entries are kept because the lists are matched by position: with the ids "a;;c" and
    // the types "x;y;z", c must get z, not y.
    return text.empty() ? std::vector<std::string>() : SplitListKeepingEmpty(text);
}

// A list may be shorter than the list of ids: with three ids and one type, the second and third
// object get an empty type.
std::string EntryAt(const std::vector<std::string>& entries, std::size_t index)
{
    return index < entries.size() ? entries[index] : std::string();
}

// After a move, the dragged object is emptied with the model's links paused, so that the
// emptying is not passed on as if the user had set that value.
class CCleanupCb : public Core::ICommand {
public:
    CCleanupCb(Runtime::IDynamicObject& object, ISkinModel& model) : m_object(object), m_model(model) {}
    void Execute() override
    {
        // The links are switched on again only if they were on before, so running this while
        // something else has paused them does not end that pause early.
        const bool enabled = m_model.IsEnabled();
        m_model.SetEnabled(false);
        DataModel::ResetToDefault(&m_object);
        if (enabled)
            m_model.SetEnabled(true);
    }

private:
    Runtime::IDynamicObject& m_object;
    ISkinModel& m_model;
};

// Copies the attribute texts when constructed and looks the ids up only in Execute, so neither the
// attributes need to last nor the objects to exist in between. Entry i of the types belongs to
// entry i of the ids, while the context is one text shared by all of them.
class CDragSourcesConnect : public Core::TIReturnCommand<bool> {
public:
    CDragSourcesConnect(CSkinUIElementsHandler& handler, CModelDragSourceCapture& source, GUI::IWidgetBase& widget,
                        const Containers::IConstNamedAttributes& attributes)
        : m_handler(handler), m_source(source), m_widget(widget),
          m_ids(GUIActions::AttributeText(attributes, "drag_source_ids")),
          m_types(GUIActions::AttributeText(attributes, "drag_applicative_types")),
          m_context(GUIActions::AttributeText(attributes, "drag_context"))
    {
    }

    bool Execute() override
    {
        CSkinModelFactory& factory = m_handler.GetModelFactory();
        ISkinModel& model = factory.GetModel();
        const std::vector<std::string> ids = SplitList(m_ids), types = SplitList(m_types);
        // True for an empty list as well as for a text such as ";", whose entries are all empty.
        if (std::all_of(ids.begin(), ids.end(), [](const std::string& id) { return id.empty(); }))
            m_handler.Log(Core::IMessageLog::kError, "drag_source_ids string is empty");
        bool result = true;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i].empty())
                continue;
            auto* object = GetTypedObject<Runtime::IDynamicObject>(factory.GetObjectsDictionary(), ids[i].c_str(), true);
            if (!object) {
                // One bad id makes the result false but does not stop the loop, so the remaining
                // objects can still be dragged.
                result = false;
                continue;
            }
            // The object's value has to be written to the clipboard, which needs this interface;
            // checking now reports the problem at connection and not in the middle of a drag.
            if (!object->GetInterface(Serialization::kIValueSerializeId)) {
                m_handler.Log(Core::IMessageLog::kError, ids[i] + ": cannot use as drag source, object is not serializable.");
                result = false;
                continue;
            }
            auto* provider = new CObjectDataProvider(EntryAt(types, i), m_context);
            provider->SetObject(object);
            // Disconnect sets the provider's object to null, so that it does not keep a pointer to
            // an object that goes with the model.
            model.AddDisconnectable(provider, 1);
            m_source.AddDataProvider(*provider);
            auto* cleanup = new CCleanupCb(*object, model);
            // The model owns the command, which itself refers to the model and to one of its
            // objects.
            AddOwnedObject(&model, cleanup);
            // Each dragged object brings its own command: with the ids "a;b", a move empties both
            // a and b.
            m_source.AddMoveCommand(cleanup);
        }
        // The call stands before result so that it is made even after a failed id; the other way
        // round, one bad id would leave the widget without any drag source.
        return m_widget.AddDragSource(&m_source) && result;
    }

private:
    CSkinUIElementsHandler& m_handler;
    CModelDragSourceCapture& m_source;
    GUI::IWidgetBase& m_widget;
    std::string m_ids;
    std::string m_types;
    std::string m_context;
};

// Five lists run parallel to the ids: file types, applicative types, name strings, path strings
// and root paths. With the ids "kit;pad" and the file types ";*.wav", kit gets an object receiver
// only, pad a file receiver as well. The context is a single text for all targets. As ';' parts
// the entries, no entry can contain one itself.
class CDropTargetsConnect : public Core::TIReturnCommand<bool> {
public:
    CDropTargetsConnect(CSkinUIElementsHandler& handler, CModelDropTargetCapture& target, GUI::IWidgetBase& widget,
                        const Containers::IConstNamedAttributes& attributes)
        : m_handler(handler), m_target(target), m_widget(widget),
          m_ids(GUIActions::AttributeText(attributes, "drop_target_ids")),
          m_fileTypes(GUIActions::AttributeText(attributes, "drop_file_types")),
          m_types(GUIActions::AttributeText(attributes, "drop_applicative_types")),
          m_context(GUIActions::AttributeText(attributes, "drop_context")),
          m_nameStrings(GUIActions::AttributeText(attributes, "dropped_file_name_string_ids")),
          m_pathStrings(GUIActions::AttributeText(attributes, "dropped_file_path_string_ids")),
          m_rootPaths(GUIActions::AttributeText(attributes, "dropped_file_root_paths"))
    {
    }

    bool Execute() override
    {
        CSkinModelFactory& factory = m_handler.GetModelFactory();
        ISkinModel& model = factory.GetModel();
        const IAppObjectsDictionary& objects = factory.GetObjectsDictionary();
        const std::vector<std::string> ids = SplitList(m_ids), fileTypes = SplitList(m_fileTypes),
                                       types = SplitList(m_types), nameStrings = SplitList(m_nameStrings),
                                       pathStrings = SplitList(m_pathStrings), roots = SplitList(m_rootPaths);
        bool result = true;
        bool aliveLooked = false;
        ICaptureParam* alive = nullptr;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i].empty())
                continue;
            auto* object = GetTypedObject<Runtime::IDynamicObject>(objects, ids[i].c_str(), true);
            if (!object) {
                result = false;
                continue;
            }
            // A drop has to read a value back into the object, so the opposite interface to that
            // of a drag source is required.
            if (!object->GetInterface(Serialization::kIValueDeSerializeId)) {
                m_handler.Log(Core::IMessageLog::kError,
                              ids[i] + ": cannot use as drop target, object is not deserializable.");
                result = false;
                continue;
            }
            // Looked up at most once, at the first usable target, and shared by all receivers. The
            // flag, not the pointer, records that this was done, so a missing parameter is not
            // searched for again for each id.
            if (!aliveLooked) {
                alive = GetTypedObject<ICaptureParam>(objects, "alive", true);
                aliveLooked = true;
            }
            auto* receiver = new CObjectDataReceiver(EntryAt(types, i), m_context);
            receiver->SetObject(object);
            receiver->SetAliveParam(alive);
            model.AddDisconnectable(receiver, 1);
            m_target.AddDataReceiver(*receiver, GUI::kDragDropCopy | GUI::kDragDropMove);
            const std::string accepted = EntryAt(fileTypes, i);
            // Without file types the entry is complete at this point; this is no failure.
            if (accepted.empty())
                continue;
            // Given the same applicative type as the object receiver, so an export file saved
            // under another one is refused; an empty entry leaves that check out.
            auto* files = new CObjectFileDataReceiver(EntryAt(types, i), accepted);
            files->SetObject(object);
            files->SetAliveParam(alive);
            // Either string may be null, and LoadData then leaves it out.
            files->SetStrings(LookUpString(EntryAt(pathStrings, i)), LookUpString(EntryAt(nameStrings, i)));
            files->SetRootPaths(EntryAt(roots, i).c_str());
            model.AddDisconnectable(files, 1);
            // Files are offered for copying only: loading reads the file and leaves it where it
            // is.
            m_target.AddDataReceiver(*files, GUI::kDragDropCopy);
        }
        // As with the sources, the target is added first, so that a bad id costs only its own
        // entry.
        return m_widget.AddDropTarget(&m_target) && result;
    }

private:
    // An empty id means that no string is wanted, so nothing is looked up. An id that finds
    // nothing gives null too and does not change the result of Execute.
    ICaptureString* LookUpString(const std::string& id) const
    {
        return id.empty() ? nullptr
                          : GetTypedObject<ICaptureString>(m_handler.GetModelFactory().GetObjectsDictionary(), id.c_str(), true);
    }

    CSkinUIElementsHandler& m_handler;
    CModelDropTargetCapture& m_target;
    GUI::IWidgetBase& m_widget;
    std::string m_ids;
    std::string m_fileTypes;
    std::string m_types;
    std::string m_context;
    std::string m_nameStrings;
    std::string m_pathStrings;
    std::string m_rootPaths;
};

// The widget lets go of its source or target before the model that owns them goes.
class CRemoveDragDrop : public Core::ICommand {
public:
    CRemoveDragDrop(GUI::IWidgetBase& widget, GUI::IDragDropSource* source, GUI::IDragDropTarget* target)
        : m_widget(widget), m_source(source), m_target(target)
    {
    }
    void Execute() override
    {
        // Either pointer is null when the widget has only the other role.
        if (m_source)
            m_widget.RemoveDragSource(m_source);
        if (m_target)
            m_widget.RemoveDropTarget(m_target);
    }

private:
    GUI::IWidgetBase& m_widget;
    GUI::IDragDropSource* m_source;
    GUI::IDragDropTarget* m_target;
};

// The allowed operations named by "drag_operations": copy, move and link, in any case.
int ParseDragOperations(const char* text)
{
    // Starting from none, words that are not known add nothing, and a text without a known word
    // allows no operation at all. "Copy;MOVE" gives the copy and move bits together.
    int mask = GUI::kDragDropNone;
    for (std::string word : SplitList(text)) {
        // The character is taken as unsigned because std::tolower is undefined for negative
        // values, which a plain char can hold for non-ASCII text.
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
        if (word == "copy")
            mask |= GUI::kDragDropCopy;
        else if (word == "move")
            mask |= GUI::kDragDropMove;
        else if (word == "link")
            mask |= GUI::kDragDropLink;
    }
    return mask;
}

// These overloads give the source and the target common names for their state and its event, so
// that ExposeDragDropState can be one template. The operation needs none, as both classes name it
// alike.
bool IsActive(const CModelDragSourceCapture& source) { return source.IsDragging(); }
bool IsActive(const CModelDropTargetCapture& target) { return target.IsDropping(); }
Core::IEventProvider& ActiveChanged(CModelDragSourceCapture& source) { return source.GetDraggingChangedEventProvider(); }
Core::IEventProvider& ActiveChanged(CModelDropTargetCapture& target) { return target.GetDroppingChangedEventProvider(); }

// id.dragging or id.dropping, and id.drag_operation or id.drop_operation, when the skin uses them.
template <class T>
bool ExposeDragDropState(CSkinModelFactory& factory, T& object, const std::string& id, const char* flagName,
                         const char* operationName)
{
    ISkinModel& model = factory.GetModel();
    ISkinModelExposure& used = factory.GetRequiredObjects();
    bool result = true;
    if (const std::string name = id + "." + flagName; used.IsExposed(name.c_str())) {
        const CParamInfo info(DataModel::kParamTypeBoolean, 0, 1, 0, name.c_str());
        result = model.AddObject(name.c_str(),
                                 DataModel::CreateConstCaptureValueWrapper(
                                     &object, AsConst(info), [](T* o) { return IsActive(*o) ? 1.0 : 0.0; },
                                     &ActiveChanged(object)),
                                 &used, 1);
    }
    if (const std::string name = id + "." + operationName; used.IsExposed(name.c_str())) {
        const CParamInfo info(DataModel::kParamTypeInteger, 0, 4, 0, name.c_str());
        // Added before the earlier result is looked at, so a failure with the flag does not keep
        // the operation parameter out.
        result = model.AddObject(name.c_str(),
                                 DataModel::CreateConstCaptureValueWrapper(
                                     &object, AsConst(info), [](T* o) { return static_cast<double>(o->GetOperation()); },
                                     &object.GetOperationChangedEventProvider()),
                                 &used, 1) &&
                 result;
    }
    return result;
}

} // namespace

Graphics::I2DGraphics* CSkinUIElementsHandler::DragImageOf(GUI::IWidgetBase& widget, const Attributes& attributes)
{
    // A light widget has graphics of its own to lend, so nothing is created, whatever its
    // attributes say.
    if (auto* light = dynamic_cast<GUI::ILightWidget*>(&widget))
        return &light->GetRecursiveGraphics();
    auto* native = dynamic_cast<GUI::IWidget*>(&widget);
    // A native widget needs a picture object made for it, which is spared when the element names
    // no drag sources.
    if (!native || !attributes.GetAttribute("drag_source_ids"))
        return nullptr;
    auto* picture = new GUI::CRecursiveWidgetGraphics(*native);
    // The drag source is given only a pointer to the picture, so the model, which owns the source
    // too, keeps both.
    AddOwnedObject(&m_modelFactory.GetModel(), picture);
    return picture;
}

// Creates the source and target at once but leaves the named objects to connect commands, since
// those objects may not exist yet while the element is read. The model owns both, and the widget
// holds them only from the connection until the disconnect command. The result gathers failures of
// the enabled attributes and state parameters; those of the ids come later, from the commands.
bool CSkinUIElementsHandler::ApplyDragDropAttributes(GUI::IWidgetBase& widget, const Attributes& attributes,
                                                     Graphics::I2DGraphics* dragImage)
{
    ISkinModel& model = m_modelFactory.GetModel();
    const char* id = attributes.GetAttribute("id");
    // An empty id counts as none, since the state parameters build their names on it.
    const bool hasId = id && *id;
    bool result = true;
    CModelDragSourceCapture* source = nullptr;
    CModelDropTargetCapture* target = nullptr;

    const char* sources = attributes.GetAttribute("drag_source_ids");
    if (sources && *sources) {
        source = new CModelDragSourceCapture();
        AddOwnedObject(&model, source);
        // Without the attribute the source keeps the operations it was constructed with.
        if (const char* operations = attributes.GetAttribute("drag_operations"))
            source->SetAllowedOperations(ParseDragOperations(operations));
        source->SetDragImage(dragImage);
        FollowGestures(*source);
        m_modelFactory.AddConnectCommand(new CDragSourcesConnect(*this, *source, widget, attributes));
        if (hasId) {
            // Each call stands before result, so that a failed step does not keep the following
            // ones from running.
            result = m_modelFactory.ApplyEnabledAttribute(*source, attributes, "drag_") && result;
            result = ExposeDragDropState(m_modelFactory, *source, id, "dragging", "drag_operation") && result;
        }
    }

    // Being present is enough here, unlike for the sources: an empty list still makes a target,
    // only one without receivers.
    if (attributes.GetAttribute("drop_target_ids")) {
        target = new CModelDropTargetCapture();
        AddOwnedObject(&model, target);
        FollowGestures(*target);
        m_modelFactory.AddConnectCommand(new CDropTargetsConnect(*this, *target, widget, attributes));
        if (hasId) {
            result = m_modelFactory.ApplyEnabledAttribute(*target, attributes, "drop_") && result;
            result = ExposeDragDropState(m_modelFactory, *target, id, "dropping", "drop_operation") && result;
        }
    }

    // One command lets go of both; a widget with neither needs none.
    if (source || target)
        AddDisconnectCommand(new CRemoveDragDrop(widget, source, target));
    return result;
}

} // namespace Corvel::AppEngine
