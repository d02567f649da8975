#pragma once

// The root interface, and the reference-counting helpers our implementations and host-side
// code share. Interface classes declare no destructor: objects end through release().

#include "vst3/interfaces/VST3Types.h"

#include <atomic>
#include <utility>

namespace CorvelExt::VST3Interfaces {

class FUnknown {
public:
    virtual tresult CORVEL_VST3_API queryInterface(const TUID _iid, void** obj) = 0;
    virtual uint32 CORVEL_VST3_API addRef() = 0;
    virtual uint32 CORVEL_VST3_API release() = 0;

    CORVEL_VST3_DECLARE_IID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

// An atomic reference count starting at 1 (the creator's reference).
class CRefCount {
public:
    uint32 AddRef() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Returns the new count; 0 means the caller must destroy the object.
    uint32 Release() { return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    uint32 Get() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32> m_count{1};
};

// Answers iid with the Interface view of self (adding a reference) when they match.
template <class Interface, class Object>
bool AnswerInterface(Object* self, const TUID iid, void** obj)
{
    if (!IsSameTUID(iid, Interface::iid))
        return false;
    Interface* view = static_cast<Interface*>(self);
    view->addRef();
    *obj = view;
    return true;
}

// Holds one reference to an interface.
template <class I>
class TInterfacePtr {
public:
    TInterfacePtr() = default;
    // Adds a reference to p.
    explicit TInterfacePtr(I* p) : m_p(p)
    {
        if (m_p)
            m_p->addRef();
    }
    TInterfacePtr(const TInterfacePtr& other) : TInterfacePtr(other.m_p) {}
    TInterfacePtr(TInterfacePtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~TInterfacePtr() { Reset(); }

    TInterfacePtr& operator=(const TInterfacePtr& other)
    {
        TInterfacePtr copy(other);
        std::swap(m_p, copy.m_p);
        return *this;
    }
    TInterfacePtr& operator=(TInterfacePtr&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }

    // Takes over a reference the caller already owns (a created or queried object).
    static TInterfacePtr Adopt(I* p)
    {
        TInterfacePtr ptr;
        ptr.m_p = p;
        return ptr;
    }
    // Asks unknown for I; empty when it has none.
    template <class Source>
    static TInterfacePtr Query(Source* unknown)
    {
        void* obj = nullptr;
        if (unknown && unknown->queryInterface(I::iid, &obj) == kResultOk && obj)
            return Adopt(static_cast<I*>(obj));
        return TInterfacePtr();
    }

    void Reset()
    {
        if (I* p = std::exchange(m_p, nullptr))
            p->release();
    }
    // Gives the reference to the caller.
    I* Detach() { return std::exchange(m_p, nullptr); }

    I* Get() const { return m_p; }
    I* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    I* m_p = nullptr;
};

} // namespace CorvelExt::VST3Interfaces
