#pragma once

// One model object's value on the clipboard: the data provider that puts it there, the data
// receiver that takes it back (both also serve drag and drop), and the copy and paste actions.
//
// The applicative type decides the clipboard format: "system::text" the desktop's text,
// "system::filepath" a one-file list, anything else the framework's object format named after
// the applicative type and the object's value type.

#include "appengine/ui/actions/GUIActionBase.h"
#include "core/events/Command.h"
#include "core/events/Connect.h"
#include "gui/dragdrop/DragDrop.h"

#include <string>

namespace Corvel::AppEngine {

// "_OstrelAudio_-[" applicative type "]-" type string of the object ("system::text" and
// "system::filepath" name the desktop's own formats instead).
std::string ObjectClipboardFormatName(const std::string& applicativeType, const Runtime::IDynamicObject* object);

class CObjectDataProvider : public GUI::IClipboardDataProvider, public Core::IDisconnect {
public:
    CObjectDataProvider(std::string applicativeType, std::string context)
        : m_context(std::move(context)), m_applicativeType(std::move(applicativeType))
    {
    }
    virtual void SetObject(const Runtime::IDynamicObject* object);
    GUI::TypeNameIterator* CreateTypesIterator() override;
    // A null type: the provider's own format.
    bool SaveDataForType(System::IClipboard& clipboard, const char* type) const override;
    void Disconnect() override { SetObject(nullptr); }

private:
    std::string m_context;
    std::string m_applicativeType;
    const Runtime::IDynamicObject* m_object = nullptr;
    std::string m_formatName;
};

class CObjectDataReceiver : public GUI::IClipboardDataReceiver, public Core::IDisconnect {
public:
    CObjectDataReceiver(std::string applicativeType, std::string context)
        : m_context(std::move(context)), m_applicativeType(std::move(applicativeType))
    {
    }
    virtual void SetObject(Runtime::IDynamicObject* object);
    void SetAliveParam(DataModel::Objects::ICaptureParam* alive) { m_alive = alive; }
    GUI::TypeNameIterator* CreateTypesIterator() override;
    bool CanLoadData(System::IClipboard& clipboard) override;
    bool LoadData(System::IClipboard& clipboard) override;
    void Disconnect() override;

private:
    bool LoadValue(System::IClipboard& clipboard);

    std::string m_context;
    std::string m_applicativeType;
    DataModel::Objects::ICaptureParam* m_alive = nullptr;
    Runtime::IDynamicObject* m_object = nullptr;
    std::string m_formatName;
};

namespace GUIActions {

class CCopyObjectAction : public CBaseCustomAction {
public:
    explicit CCopyObjectAction(const Containers::IConstNamedAttributes& attributes);
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override { m_provider.Disconnect(); }
    void Execute() override;

private:
    CObjectDataProvider m_provider;
    std::string m_objectId;
};

// Its enabled parameter (the action's "id" followed by ".enabled") follows whether the clipboard
// holds something it can paste: checked on each change the clipboard tells of, or twice a second
// when it tells of none (no display).
class CPasteObjectAction : public CBaseCustomAction {
public:
    explicit CPasteObjectAction(const Containers::IConstNamedAttributes& attributes);
    ~CPasteObjectAction() override;
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;
    void UpdateEnabled();

private:
    CObjectDataReceiver m_receiver;
    std::string m_objectId;
    std::string m_enabledId;
    DataModel::Objects::ICaptureParam* m_enabled = nullptr;
    System::ITimerProvider* m_timers = nullptr;
    bool m_polling = false;
    long long m_lastSequence = -1;
    Core::TCommand<CPasteObjectAction> m_updateCommand{this, &CPasteObjectAction::UpdateEnabled};
};

using CCopyObjectActionFactory = TCustomActionFactory<CCopyObjectAction>;
using CPasteObjectActionFactory = TCustomActionFactory<CPasteObjectAction>;

} // namespace GUIActions

} // namespace Corvel::AppEngine
