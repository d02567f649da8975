#include "appengine/ui/actions/ObjectClipboardActions.h"

#include "appengine/ui/actions/ObjectFileActions.h"
#include "core/desktop/Desktop.h"
#include "core/text/StringFunctions.h"
#include "datamodel/descriptors/MetadataQueries.h"
#include "datamodel/objects/ModelDynamicObject.h"
#include "datamodel/descriptors/PersistencyPolicy.h"
#include "datamodel/persistence/MetadataPersistence.h"
#include "gui/dragdrop/ClipboardFormats.h"
#include "serialization/ObjectClipboard.h"

#include <memory>

namespace Corvel::AppEngine {

using DataModel::Objects::ICaptureParam;
using DataModel::Objects::ICaptureString;
using DataModel::Objects::IConstCaptureParam;
using DataModel::Objects::IConstCaptureString;

namespace {

constexpr char kTextType[] = "system::text";
constexpr char kFilePathType[] = "system::filepath";
constexpr char kObjectTypePrefix[] = "{A94BDC9F-2AAA-4E3B-B357-9653AF2678CC}";

template <class I>
const I* As(const Runtime::IDynamicObject* object)
{
    return object ? static_cast<const I*>(object->GetInterface(Runtime::TGuidOf<I>::Get())) : nullptr;
}

template <class I>
I* As(Runtime::IDynamicObject* object)
{
    return object ? static_cast<I*>(object->GetInterface(Runtime::TGuidOf<I>::Get())) : nullptr;
}

std::string TypeString(const Runtime::IDynamicObject* object)
{
    const char* id = DataModel::GetValueTypeID(object);
    return std::string(kObjectTypePrefix) + (id ? id : "");
}

const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// The one format a provider or receiver offers.
class CSingleNameIterator : public GUI::TypeNameIterator {
public:
    explicit CSingleNameIterator(std::string name) : m_name(std::move(name)) {}
    bool IsDone() const override { return m_done; }
    void MoveToEnd() override { m_done = true; }
    void First() override { m_done = false; }
    void Next() override { m_done = true; }
    const char* GetValue() const override { return m_done ? nullptr : m_name.c_str(); }

private:
    std::string m_name;
    bool m_done = true;
};

// The object's value (with its metadata) under "content", as the persistency policy allows.
class CModelObjectSerializer : public Serialization::ISerialize {
public:
    explicit CModelObjectSerializer(const Runtime::IDynamicObject& object) : m_object(object) {}
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return DataModel::Persistence::WriteObjectWithMetadata(stream, "content", m_object,
                                                               &DataModel::GetDataModelPersistencyPolicy());
    }

private:
    const Runtime::IDynamicObject& m_object;
};

class CModelObjectDeserializer : public Serialization::IDeSerialize {
public:
    explicit CModelObjectDeserializer(Runtime::IDynamicObject& object) : m_object(object) {}
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        return DataModel::Persistence::ReadObjectWithMetadata(stream, "content", m_object,
                                                              &DataModel::GetDataModelPersistencyPolicy());
    }

private:
    Runtime::IDynamicObject& m_object;
};

} // namespace

std::string ObjectClipboardFormatName(const std::string& applicativeType, const Runtime::IDynamicObject* object)
{
    if (applicativeType == kTextType)
        return System::kClipboardTextType;
    if (applicativeType == kFilePathType)
        return System::kClipboardFileListType;
    return std::string(Serialization::kClipboardFormatPrefix) + applicativeType + "]-" + TypeString(object);
}

// ---- provider ----

void CObjectDataProvider::SetObject(const Runtime::IDynamicObject* object)
{
    m_object = object;
    m_formatName = ObjectClipboardFormatName(m_applicativeType, object);
}

GUI::TypeNameIterator* CObjectDataProvider::CreateTypesIterator() { return new CSingleNameIterator(m_formatName); }

bool CObjectDataProvider::SaveDataForType(System::IClipboard& clipboard, const char* type) const
{
    if (!m_object || (type && m_formatName != type))
        return false;
    if (m_applicativeType == kTextType) {
        if (auto* string = As<IConstCaptureString>(m_object))
            return System::ClipboardUtils::SetText(clipboard, Core::OrEmpty(string->GetValue()));
        auto* param = As<IConstCaptureParam>(m_object);
        const DataModel::Objects::IParamValueToText* converter = param ? param->GetInfo().GetValueToText() : nullptr;
        if (!converter)
            return false;
        char* text = nullptr;
        converter->ValueToText(param->GetValue(), &text);
        const std::unique_ptr<char[]> owned(text);
        return System::ClipboardUtils::SetText(clipboard, text ? text : "");
    }
    if (m_applicativeType == kFilePathType) {
        auto* string = As<IConstCaptureString>(m_object);
        return string && System::ClipboardUtils::SetFilePath(clipboard, string->GetValue());
    }
    Serialization::CObjectClipboard objects(clipboard);
    const GUIActions::CApplicativeContext context(m_context);
    objects.SetContext(context.Get());
    return objects.CopyObject(CModelObjectSerializer(*m_object), TypeString(m_object).c_str(), OrNull(m_applicativeType));
}

// ---- receiver ----

void CObjectDataReceiver::SetObject(Runtime::IDynamicObject* object)
{
    m_object = object;
    m_formatName = ObjectClipboardFormatName(m_applicativeType, object);
}

void CObjectDataReceiver::Disconnect()
{
    SetObject(nullptr);
    m_alive = nullptr;
}

GUI::TypeNameIterator* CObjectDataReceiver::CreateTypesIterator() { return new CSingleNameIterator(m_formatName); }

bool CObjectDataReceiver::CanLoadData(System::IClipboard& clipboard)
{
    if (m_applicativeType == kTextType)
        return System::ClipboardUtils::HasText(clipboard);
    if (m_applicativeType == kFilePathType)
        return System::ClipboardUtils::HasFilePath(clipboard);
    Serialization::CObjectClipboard objects(clipboard);
    const GUIActions::CApplicativeContext context(m_context);
    objects.SetContext(context.Get());
    return objects.CanPasteObject(TypeString(m_object).c_str(), OrNull(m_applicativeType));
}

bool CObjectDataReceiver::LoadData(System::IClipboard& clipboard)
{
    if (!m_object)
        return false;
    const GUIActions::CQuietObjectLoad quiet(*m_object, m_alive);
    return LoadValue(clipboard);
}

bool CObjectDataReceiver::LoadValue(System::IClipboard& clipboard)
{
    if (m_applicativeType == kTextType) {
        char* text = nullptr;
        if (!System::ClipboardUtils::GetText(clipboard, text))
            return false;
        const std::unique_ptr<char[]> owned(text);
        if (auto* string = As<ICaptureString>(m_object)) {
            string->SetValue(text ? text : "");
            return true;
        }
        auto* param = As<ICaptureParam>(m_object);
        const DataModel::Objects::IParamValueToText* converter = param ? param->GetInfo().GetValueToText() : nullptr;
        double value = 0;
        if (!converter || !converter->TextToValue(text ? text : "", &value))
            return false;
        param->SetValue(value);
        return true;
    }
    if (m_applicativeType == kFilePathType) {
        char* path = nullptr;
        if (!System::ClipboardUtils::GetFilePath(clipboard, path))
            return false;
        const std::unique_ptr<char[]> owned(path);
        auto* string = As<ICaptureString>(m_object);
        if (!string)
            return false;
        string->SetValue(path);
        return true;
    }
    Serialization::CObjectClipboard objects(clipboard);
    const GUIActions::CApplicativeContext context(m_context);
    objects.SetContext(context.Get());
    CModelObjectDeserializer reader(*m_object);
    return objects.PasteObject(reader, TypeString(m_object).c_str(), OrNull(m_applicativeType));
}

// ---- actions ----

namespace GUIActions {

CCopyObjectAction::CCopyObjectAction(const Containers::IConstNamedAttributes& attributes)
    : m_provider(AttributeText(attributes, "applicative_type"), AttributeText(attributes, "copy_context")),
      m_objectId(AttributeText(attributes, "object_id"))
{
}

bool CCopyObjectAction::Connect(IAppModelConnect& model)
{
    Runtime::IDynamicObject* object = LookupObject(model, m_objectId);
    m_provider.SetObject(object);
    GetTypedObject<ICaptureParam>(model, "alive", GetLog(), "writable parameter");
    return object != nullptr;
}

void CCopyObjectAction::Execute()
{
    System::IClipboard& clipboard = System::GetClipboard();
    clipboard.Clear();
    // Nothing tells the user that the clipboard stayed empty: say which object failed.
    if (!m_provider.SaveDataForType(clipboard, nullptr))
        ReportFailure(GetLog(), "Could not copy \"" + m_objectId + "\" to the clipboard.");
}

CPasteObjectAction::CPasteObjectAction(const Containers::IConstNamedAttributes& attributes)
    : m_receiver(AttributeText(attributes, "applicative_type"), AttributeText(attributes, "paste_context")),
      m_objectId(AttributeText(attributes, "object_id"))
{
    if (const char* id = attributes.GetAttribute("id"); id && *id)
        m_enabledId = std::string(id) + ".enabled";
}

CPasteObjectAction::~CPasteObjectAction() { Disconnect(); }

bool CPasteObjectAction::Connect(IAppModelConnect& model)
{
    Runtime::IDynamicObject* object = LookupObject(model, m_objectId);
    m_receiver.SetObject(object);
    auto* alive = GetTypedObject<ICaptureParam>(model, "alive", GetLog(), "writable parameter");
    m_receiver.SetAliveParam(alive);
    m_timers = model.GetTimerProvider();
    const bool notified = System::GetClipboard().NotifiesChanges();
    // Without notices or timers the enabled state could not follow the clipboard: it would stay as
    // the clipboard was at load, so it is left alone instead.
    if (!m_enabledId.empty() && (notified || m_timers))
        m_enabled = GetTypedObject<ICaptureParam>(model, m_enabledId.c_str(), nullptr, "writable parameter");
    if (m_enabled) {
        m_lastSequence = -1;
        System::AddClipboardChangeListener(&m_updateCommand);
        m_polling = !notified;
        if (m_polling)
            m_timers->AddTimer(500, &m_updateCommand);
        UpdateEnabled();
    }
    return object && alive;
}

void CPasteObjectAction::Disconnect()
{
    if (m_enabled)
        System::RemoveClipboardChangeListener(&m_updateCommand);
    if (m_polling)
        m_timers->RemoveTimer(&m_updateCommand, false);
    m_receiver.Disconnect();
    m_polling = false;
    m_enabled = nullptr;
    m_timers = nullptr;
}

void CPasteObjectAction::UpdateEnabled()
{
    if (!m_enabled)
        return;
    System::IClipboard& clipboard = System::GetClipboard();
    const long long sequence = clipboard.GetSequenceNumber();
    if (sequence == m_lastSequence)
        return;
    m_lastSequence = sequence;
    const bool wasCapturing = m_enabled->IsCapturing();
    m_enabled->BeginCapture();
    m_enabled->SetValue(m_receiver.CanLoadData(clipboard) ? 1 : 0);
    if (!wasCapturing)
        m_enabled->EndCapture();
}

void CPasteObjectAction::Execute()
{
    if (!m_receiver.LoadData(System::GetClipboard()))
        System::ShowErrorMessage(nullptr, "Could not paste data from clipboard.", "Paste Error");
}

} // namespace GUIActions

} // namespace Corvel::AppEngine
