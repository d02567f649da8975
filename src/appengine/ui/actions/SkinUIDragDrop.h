#pragma once

// Model objects dragged from one widget of a skin and dropped on another (or files dropped from
// the desktop): the widget's drag source and drop target, which count their drags as gestures of
// the skin, and the receiver that loads a dropped export file into a model object.

#include "appengine/ui/actions/ObjectFileActions.h"
#include "core/events/Capture.h"
#include "core/files/RootPaths.h"
#include "gui/dragdrop/DragDrop.h"

#include <string>

namespace Corvel::AppEngine {

// A drag is a gesture from the moment it starts until it ends (or at once when refused).
class CModelDragSourceCapture : public GUI::CDragDropSourceBase, public Core::CCapture {
public:
    int BeginDrag(const GUI::IMouseEvent& event) override;
    void EndDrag(GUI::DragDropOperation operation) override;
};

// A drag over the target is a gesture while the target can take it; the drop is one too.
class CModelDropTargetCapture : public GUI::CDragDropTargetBase, public Core::CCapture {
public:
    GUI::DragDropOperation DragEnter(System::IClipboard& data, const GUI::IMouseEvent& event, unsigned allowed) override;
    void DragLeave() override;
    GUI::DragDropOperation Drop(System::IClipboard& data, const GUI::IMouseEvent& event, unsigned allowed) override;
};

// Loads the first file of a dropped file list into a model object, when its extension is one of
// the accepted file types; then writes the file's path (relative to the first root folder that
// holds it) and its bare name into two strings.
class CObjectFileDataReceiver : public GUI::IClipboardDataReceiver, public Core::IDisconnect {
public:
    CObjectFileDataReceiver(std::string applicativeType, std::string fileTypes);
    void SetObject(Runtime::IDynamicObject* object) { m_loader.SetObject(object); }
    void SetAliveParam(DataModel::Objects::ICaptureParam* alive) { m_loader.SetAliveParam(alive); }
    void SetRootPaths(const char* roots) { m_roots.AddPaths(roots, ','); }
    // Either may be null.
    void SetStrings(DataModel::Objects::ICaptureString* path, DataModel::Objects::ICaptureString* name)
    {
        m_pathString = path;
        m_nameString = name;
    }

    GUI::TypeNameIterator* CreateTypesIterator() override;
    bool CanLoadData(System::IClipboard& clipboard) override;
    bool LoadData(System::IClipboard& clipboard) override;
    void Disconnect() override;

private:
    GUIActions::CObjectFileLoader m_loader;
    std::string m_fileTypes;
    System::CRootPaths m_roots;
    DataModel::Objects::ICaptureString* m_pathString = nullptr;
    DataModel::Objects::ICaptureString* m_nameString = nullptr;
};

} // namespace Corvel::AppEngine
