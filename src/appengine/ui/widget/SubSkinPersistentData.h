#pragma once

// The saved form of a nested skin: which source it shows (a file or inline markup) and its own
// model state, as one custom property of the including skin ("id.persistent_data"). Saving the
// including skin saves which nested skin was shown and its values; restoring reloads it.

#include "appengine/ui/widget/GUISubSkinLightWidget.h"
#include "core/objects/ClassIds.h"
#include "core/objects/ObjectRegistry.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/values/DynamicPropertyValue.h"

#include <string>

namespace Corvel::AppEngine {

class CSubSkinPersistentData : public virtual DataModel::Objects::IDynamicPropertyValue {
public:
    using CModelState = DataModel::Persistence::CModelState;

    CSubSkinPersistentData() = default;
    CSubSkinPersistentData(const CSubSkinPersistentData& other) = default;
    CSubSkinPersistentData& operator=(const CSubSkinPersistentData& other) = default;

    IDynamicPropertyValue* Clone() const override { return new CSubSkinPersistentData(*this); }
    // Never equal: every assignment counts as a change.
    bool IsEqual(const IDynamicPropertyValue&) const override { return false; }
    // Answers only its class GUID.
    const void* GetInterface(const char* interfaceId) const override;
    void* GetInterface(const char* interfaceId) override;
    const char* GetTypeID() const override { return Guids::kCSubSkinPersistentData; }

    // "srcType" ("file" or "string"), "src" and the sub-object "state".
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // Complete streams need "src" and "state"; an incremental one keeps what it leaves out.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    int sourceType = 0; // 0 a file, 1 markup
    std::string source;
    CModelState state;
};

// The captured property over one nested skin: reading it stores the nested model's state (only
// after a change), writing it reloads the nested skin from the value's source with its state.
class CSubSkinPersistentWrapper
    : public virtual DataModel::TICaptureObject<const DataModel::Objects::IDynamicPropertyValue&,
                                                DataModel::Objects::IConstCustomPropertyInfo>,
      public Core::IDisconnect {
public:
    using Value = const DataModel::Objects::IDynamicPropertyValue&;

    // The widget outlives the wrapper (the model disconnects it first).
    explicit CSubSkinPersistentWrapper(CGUISubSkinLightWidget& widget);
    ~CSubSkinPersistentWrapper() override;
    CSubSkinPersistentWrapper(const CSubSkinPersistentWrapper&) = delete;
    CSubSkinPersistentWrapper& operator=(const CSubSkinPersistentWrapper&) = delete;

    Value GetValue() const override;
    // A value of another class reloads the current source with no state.
    void SetValue(Value value) override;
    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_changed; }
    const DataModel::Objects::IConstCustomPropertyInfo& GetInfo() const override { return m_info; }
    const DataModel::Objects::IConstCustomPropertyInfo& GetInfo() override { return m_info; }
    DataModel::Objects::CCustomPropertyInfo& GetWritableInfo() { return m_info; }
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_capture.GetBeginCaptureEventProvider(); }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_capture.GetEndCaptureEventProvider(); }
    bool IsCapturing() const override { return m_capture.IsCapturing(); }
    void BeginCapture() override { m_capture.BeginCapture(); }
    void EndCapture() override { m_capture.EndCapture(); }
    void Disconnect() override;
    // How many times the nested state was stored (reads after no change reuse it).
    int GetStoreCount() const { return m_storeCount; }

private:
    void OnSourceChanged() { m_changed.Notify(); }
    void OnStateChanged();

    CGUISubSkinLightWidget* m_widget;
    DataModel::Objects::CCustomPropertyInfo m_info;
    mutable CSubSkinPersistentData m_value;
    mutable bool m_stateDirty = true;
    mutable int m_storeCount = 0;
    bool m_setting = false;
    mutable Core::CEventProvider m_changed;
    mutable Core::CCapture m_capture;
    Core::TCommand<CSubSkinPersistentWrapper> m_srcListener{this, &CSubSkinPersistentWrapper::OnSourceChanged};
    Core::TCommand<CSubSkinPersistentWrapper> m_markupListener{this, &CSubSkinPersistentWrapper::OnSourceChanged};
    Core::TCommand<CSubSkinPersistentWrapper> m_loadedListener{this, &CSubSkinPersistentWrapper::OnSourceChanged};
    Core::TCommand<CSubSkinPersistentWrapper> m_stateListener{this, &CSubSkinPersistentWrapper::OnStateChanged};
};

} // namespace Corvel::AppEngine

CORVEL_DECLARE_GUID(Corvel::Guids::kCSubSkinPersistentData, Corvel::AppEngine::CSubSkinPersistentData);
