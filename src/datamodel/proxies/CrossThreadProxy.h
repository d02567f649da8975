#pragma once

// Locked cross-thread proxies: stand-ins, on a consumer thread, for capture objects that another
// thread owns. A proxy keeps copies of the value and the descriptor, touches its source only
// through the owner invoker, and delivers the source's changes on the consumer thread through the
// proxy invoker (or, without one, when it is read).
//
// Destroy a proxy on its consumer thread (or any thread that its invokers never wait for).

#include "core/events/Capture.h"
#include "core/threads/CriticalSection.h"
#include "core/threads/ThreadInvoker.h"
#include "core/events/Values.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/proxies/CrossThreadProxyPosting.h"

#include <atomic>

namespace Corvel::DataModel {

class IProxyValueUpdate {
public:
    // Delivers the changes of the source that are pending on the proxy's side.
    virtual void Update() = 0;
    // Switches delivery, and all refreshing of the proxy's copies, on or off.
    virtual void SetUpdateEnabled(bool enabled) = 0;
    // What the proxy's own refresh does, done now: a timer proxy runs its tick (one that is paused
    // does nothing), any other delivers what is pending.
    virtual void Refresh() { Update(); }
    virtual ~IProxyValueUpdate() = default;
};

template <class TIConstObject>
class TIConstCaptureObjectProxy : public virtual TIConstObject, public virtual IProxyValueUpdate {
};

template <class TIConstObject, class TIObject>
class TICaptureObjectProxy : public virtual TIConstCaptureObjectProxy<TIConstObject>, public virtual TIObject {
};

// Values of parameter proxies compare equal unless one is less or greater than the other, so that
// a NaN never counts as a change.
struct ParamProxyEquals {
    bool operator()(double a, double b) const { return !(a < b) && !(a > b); }
};

namespace Detail {

template <class TIConstObject>
struct TProxyObjectTraits;
template <class T, class TInfo>
struct TProxyObjectTraits<TIConstCaptureObject<T, TInfo>> {
    using Value = T;
    using Info = TInfo;
    using Equal = std::conditional_t<std::is_same_v<T, double>, ParamProxyEquals, typename TCaptureKind<TInfo>::Equal>;
};

inline void SetInfoNotifications(CObjectInfo& info, bool enabled)
{
    if (auto* provider = dynamic_cast<Core::CEventProvider*>(&info.GetInfoChangedEventProvider()))
        provider->EnableNotifications(enabled);
}

inline void NotifyInfoChanged(const IConstObjectInfo& info)
{
    if (auto* notify = dynamic_cast<Core::INotify*>(&info.GetInfoChangedEventProvider()))
        notify->Notify();
}

} // namespace Detail

template <class TIConstObject, class CInfo>
class TConstCaptureObjectMTProxy : public virtual TIConstCaptureObjectProxy<TIConstObject> {
public:
    using Traits = Detail::TProxyObjectTraits<TIConstObject>;
    using T = typename Traits::Value;
    using TInfo = typename Traits::Info;
    using CCache = Core::TValue<T, Core::CEventProvider, typename Traits::Equal>;

    // The source and both invokers must outlive the proxy; the proxy invoker may be null.
    TConstCaptureObjectMTProxy(TIConstObject* source, System::IThreadInvoker* proxyInvoker,
                               System::IThreadInvoker* ownerInvoker)
        : m_proxyInvoker(proxyInvoker), m_ownerInvoker(ownerInvoker), m_source(source),
          m_updateCommand(this, &IProxyValueUpdate::Update), m_captureSyncCommand(this, &TConstCaptureObjectMTProxy::SyncCapture),
          m_valueCopyCommand(this, &TConstCaptureObjectMTProxy::CopyValueFromSource),
          m_infoCopyCommand(this, &TConstCaptureObjectMTProxy::CopyInfoFromSource)
    {
        Core::TCommand<TConstCaptureObjectMTProxy> connect(this, &TConstCaptureObjectMTProxy::Connect);
        try {
            Detail::InvokeAndWait(*m_ownerInvoker, connect);
        } catch (...) {
            // No destructor runs for a proxy whose construction fails: the listeners made so far
            // leave the source here.
            Teardown();
            throw;
        }
    }

    ~TConstCaptureObjectMTProxy() override { Teardown(); }

    TConstCaptureObjectMTProxy(const TConstCaptureObjectMTProxy&) = delete;
    TConstCaptureObjectMTProxy& operator=(const TConstCaptureObjectMTProxy&) = delete;

    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_valueChanged; }
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_beginCapture; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_endCapture; }

    T GetValue() const override
    {
        auto* self = const_cast<TConstCaptureObjectMTProxy*>(this);
        if (!m_proxyInvoker.load(std::memory_order_acquire))
            self->Update();
        self->RefreshValue();
        return CachedValue();
    }

    const TInfo& GetInfo() const override
    {
        auto* self = const_cast<TConstCaptureObjectMTProxy*>(this);
        if (!m_proxyInvoker.load(std::memory_order_acquire))
            self->RefreshInfo();
        return m_info;
    }
    const TInfo& GetInfo() override { return static_cast<const TConstCaptureObjectMTProxy*>(this)->GetInfo(); }

    bool IsCapturing() const override
    {
        if (!m_proxyInvoker.load(std::memory_order_acquire))
            const_cast<TConstCaptureObjectMTProxy*>(this)->SyncCapture();
        return m_capturing.load(std::memory_order_acquire);
    }

    void Update() override
    {
        System::CScopedLock lock(m_lock);
        if (!m_updateEnabled.load(std::memory_order_acquire))
            return;
        // The value itself is fetched when a listener reads it.
        if (m_valueDirty.load(std::memory_order_acquire))
            m_valueChanged.Notify();
        if (m_infoDirty.load(std::memory_order_acquire)) {
            RefreshInfo();
            Detail::NotifyInfoChanged(m_info);
        }
    }

    void SetUpdateEnabled(bool enabled) override
    {
        System::CScopedLock lock(m_lock);
        m_updateEnabled.store(enabled, std::memory_order_release);
    }

protected:
    void RefreshValue()
    {
        if (!m_valueDirty.load(std::memory_order_acquire))
            return;
        System::CScopedLock lock(m_lock);
        if (m_updateEnabled.load(std::memory_order_acquire))
            Detail::InvokeAndWait(*m_ownerInvoker, m_valueCopyCommand);
    }

    void RefreshInfo()
    {
        if (!m_infoDirty.load(std::memory_order_acquire))
            return;
        System::CScopedLock lock(m_lock);
        if (m_updateEnabled.load(std::memory_order_acquire))
            Detail::InvokeAndWait(*m_ownerInvoker, m_infoCopyCommand);
    }

    T CachedValue() const
    {
        if constexpr (std::is_reference_v<T>) {
            // Only when the owner never ran the connection: the descriptor's default stands in.
            if (!m_cacheSet)
                return m_info.GetDefaultValue();
        }
        return m_cache.GetValue();
    }

    CCache& GetCache() { return m_cache; }
    void MarkCacheSet() { m_cacheSet = true; }
    System::IThreadInvoker& GetOwnerInvoker() const { return *m_ownerInvoker; }
    std::atomic<System::IThreadInvoker*>& GetProxyInvokerField() { return m_proxyInvoker; }
    void SetValueDirty(bool dirty) { m_valueDirty.store(dirty, std::memory_order_release); }
    bool ExchangeCapturing(bool capturing) { return m_capturing.exchange(capturing, std::memory_order_acq_rel); }
    Core::CEventProvider& GetValueChangedProvider() { return m_valueChanged; }
    Core::CEventProvider& GetBeginCaptureProvider() { return m_beginCapture; }
    Core::CEventProvider& GetEndCaptureProvider() { return m_endCapture; }

private:
    void Teardown()
    {
        Core::TCommand<TConstCaptureObjectMTProxy> disconnect(this, &TConstCaptureObjectMTProxy::Disconnect);
        // An owner thread that is gone cannot race with us any more: disconnect here then.
        if (!Detail::InvokeAndWait(*m_ownerInvoker, disconnect))
            Disconnect();
        m_posting.Close();
    }

    // Owner side.
    void Connect()
    {
        m_beginCaptureListener = new Core::TCommand<TConstCaptureObjectMTProxy>(this, &TConstCaptureObjectMTProxy::OnSourceBeginCapture);
        m_endCaptureListener = new Core::TCommand<TConstCaptureObjectMTProxy>(this, &TConstCaptureObjectMTProxy::OnSourceEndCapture);
        m_valueListener = new Core::TCommand<TConstCaptureObjectMTProxy>(this, &TConstCaptureObjectMTProxy::OnSourceValueChanged);
        m_infoListener = new Core::TCommand<TConstCaptureObjectMTProxy>(this, &TConstCaptureObjectMTProxy::OnSourceInfoChanged);
        m_source->GetBeginCaptureEventProvider().AddListener(m_beginCaptureListener);
        m_source->GetEndCaptureEventProvider().AddListener(m_endCaptureListener);
        m_source->GetValueChangedEventProvider().AddListener(m_valueListener);
        m_source->GetInfo().GetInfoChangedEventProvider().AddListener(m_infoListener);
        CopyValueFromSource();
        CopyInfoFromSource();
        bool capturing = m_source->IsCapturing();
        m_capturing.store(capturing, std::memory_order_release);
        m_sourceCapturing.store(capturing, std::memory_order_release);
    }

    void Disconnect()
    {
        if (m_beginCaptureListener)
            m_source->GetBeginCaptureEventProvider().RemoveListener(m_beginCaptureListener, true);
        if (m_endCaptureListener)
            m_source->GetEndCaptureEventProvider().RemoveListener(m_endCaptureListener, true);
        if (m_valueListener)
            m_source->GetValueChangedEventProvider().RemoveListener(m_valueListener, true);
        if (m_infoListener)
            m_source->GetInfo().GetInfoChangedEventProvider().RemoveListener(m_infoListener, true);
    }

    void CopyValueFromSource()
    {
        // Cleared before reading: a change that comes while copying marks it again.
        m_valueDirty.store(false, std::memory_order_release);
        m_cache.SetValue(m_source->GetValue());
        m_cacheSet = true;
    }

    void CopyInfoFromSource()
    {
        m_infoDirty.store(false, std::memory_order_release);
        Detail::SetInfoNotifications(m_info, false);
        const TInfo& info = m_source->GetInfo();
        m_info.CopyFrom(info);
        m_info.AttachNamedObjectsFactory(info.GetNamedObjectsFactory(), false);
        Detail::SetInfoNotifications(m_info, true);
    }

    void PostToProxy(Core::ICommand& command, std::atomic<bool>& pending)
    {
        if (System::IThreadInvoker* invoker = m_proxyInvoker.load(std::memory_order_acquire))
            m_posting.Post(*invoker, command, &pending);
    }

    void OnSourceValueChanged()
    {
        m_valueDirty.store(true, std::memory_order_release);
        PostToProxy(m_updateCommand, m_updatePending);
    }
    void OnSourceInfoChanged()
    {
        m_infoDirty.store(true, std::memory_order_release);
        PostToProxy(m_updateCommand, m_updatePending);
    }
    void OnSourceBeginCapture()
    {
        m_sourceCapturing.store(true, std::memory_order_release);
        if (!m_capturing.load(std::memory_order_acquire))
            PostToProxy(m_captureSyncCommand, m_captureSyncPending);
    }
    void OnSourceEndCapture()
    {
        m_sourceCapturing.store(false, std::memory_order_release);
        if (m_capturing.load(std::memory_order_acquire))
            PostToProxy(m_captureSyncCommand, m_captureSyncPending);
    }

    // Proxy side.
    void SyncCapture()
    {
        bool source = m_sourceCapturing.load(std::memory_order_acquire);
        if (m_capturing.exchange(source, std::memory_order_acq_rel) == source)
            return;
        if (source)
            m_beginCapture.Notify();
        else
            m_endCapture.Notify();
    }

    mutable Core::CEventProvider m_valueChanged;
    mutable Core::CEventProvider m_beginCapture;
    mutable Core::CEventProvider m_endCapture;
    std::atomic<System::IThreadInvoker*> m_proxyInvoker;
    System::IThreadInvoker* m_ownerInvoker;
    CCache m_cache;
    bool m_cacheSet = false;
    CInfo m_info;
    std::atomic<bool> m_valueDirty{true};
    std::atomic<bool> m_infoDirty{true};
    std::atomic<bool> m_capturing{false};
    std::atomic<bool> m_sourceCapturing{false};
    TIConstObject* m_source;
    Core::ICommand* m_valueListener = nullptr;
    Core::ICommand* m_beginCaptureListener = nullptr;
    Core::ICommand* m_endCaptureListener = nullptr;
    Core::ICommand* m_infoListener = nullptr;
    Core::TCommand<IProxyValueUpdate> m_updateCommand;
    Core::TCommand<TConstCaptureObjectMTProxy> m_captureSyncCommand;
    Core::TCommand<TConstCaptureObjectMTProxy> m_valueCopyCommand;
    Core::TCommand<TConstCaptureObjectMTProxy> m_infoCopyCommand;
    std::atomic<bool> m_updateEnabled{true};
    System::CCriticalSection m_lock;
    std::atomic<bool> m_updatePending{false};
    std::atomic<bool> m_captureSyncPending{false};
    Detail::CPostingGuard m_posting;
};

template <class TIObject, class TIConstObject, class CInfo>
class TCaptureObjectMTProxy : public virtual TICaptureObjectProxy<TIConstObject, TIObject>,
                              public TConstCaptureObjectMTProxy<TIConstObject, CInfo> {
public:
    using Base = TConstCaptureObjectMTProxy<TIConstObject, CInfo>;
    using T = typename Base::T;

    TCaptureObjectMTProxy(TIObject* source, System::IThreadInvoker* proxyInvoker, System::IThreadInvoker* ownerInvoker)
        : Base(source, proxyInvoker, ownerInvoker), m_writeCommand(this, &TCaptureObjectMTProxy::WriteValueToSource),
          m_writableSource(source)
    {
    }

    // Reaches the source whether or not the value differs from the copy; the proxy's listeners
    // hear only of a change.
    void SetValue(T value) override
    {
        this->RefreshValue();
        bool changed = !this->GetCache().IsEqual(value);
        if (changed) {
            this->GetCache().SetValue(value);
            this->MarkCacheSet();
        }
        Detail::InvokeAndWait(this->GetOwnerInvoker(), m_writeCommand);
        if (changed)
            this->GetValueChangedProvider().Notify();
    }

    void BeginCapture() override
    {
        bool was = this->ExchangeCapturing(true);
        Core::TCommand<Core::ICapture> begin(m_writableSource, &Core::ICapture::BeginCapture);
        Detail::InvokeAndWait(this->GetOwnerInvoker(), begin);
        if (!was)
            this->GetBeginCaptureProvider().Notify();
    }

    void EndCapture() override
    {
        bool was = this->ExchangeCapturing(false);
        Core::TCommand<Core::ICapture> end(m_writableSource, &Core::ICapture::EndCapture);
        Detail::InvokeAndWait(this->GetOwnerInvoker(), end);
        if (was)
            this->GetEndCaptureProvider().Notify();
    }

private:
    // Owner side. The source's own change notification, which comes back to this proxy during the
    // set, must not post an update for the proxy's own write.
    void WriteValueToSource()
    {
        auto& field = this->GetProxyInvokerField();
        System::IThreadInvoker* invoker = field.exchange(nullptr, std::memory_order_acq_rel);
        m_writableSource->SetValue(this->CachedValue());
        field.store(invoker, std::memory_order_release);
        this->SetValueDirty(false);
    }

    Core::TCommand<TCaptureObjectMTProxy> m_writeCommand;
    TIObject* m_writableSource;
};

} // namespace Corvel::DataModel

namespace Corvel::DataModel::Objects {

// The ten proxies of the five value kinds.
using CConstCaptureParamMTProxy = TConstCaptureObjectMTProxy<IConstCaptureParam, CParamInfo>;
using CCaptureParamMTProxy = TCaptureObjectMTProxy<ICaptureParam, IConstCaptureParam, CParamInfo>;
using CConstCaptureStringMTProxy = TConstCaptureObjectMTProxy<IConstCaptureString, CStringInfo>;
using CCaptureStringMTProxy = TCaptureObjectMTProxy<ICaptureString, IConstCaptureString, CStringInfo>;
using CConstCaptureCurveMTProxy = TConstCaptureObjectMTProxy<IConstCaptureCurve, CCurveInfo>;
using CCaptureCurveMTProxy = TCaptureObjectMTProxy<ICaptureCurve, IConstCaptureCurve, CCurveInfo>;
using CConstCaptureSurfaceMTProxy = TConstCaptureObjectMTProxy<IConstCaptureSurface, CSurfaceInfo>;
using CCaptureSurfaceMTProxy = TCaptureObjectMTProxy<ICaptureSurface, IConstCaptureSurface, CSurfaceInfo>;
using CConstCaptureCustomPropertyMTProxy = TConstCaptureObjectMTProxy<IConstCaptureCustomProperty, CCustomPropertyInfo>;
using CCaptureCustomPropertyMTProxy =
    TCaptureObjectMTProxy<ICaptureCustomProperty, IConstCaptureCustomProperty, CCustomPropertyInfo>;

} // namespace Corvel::DataModel::Objects
