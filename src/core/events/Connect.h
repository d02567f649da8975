#pragma once

// Small interfaces of bindings: refresh from the source, connect to and disconnect from objects.

#include <atomic>

namespace Corvel::Core {

class IUpdate {
public:
    virtual void Update() = 0;
    virtual ~IUpdate() = default;
};

class IDisconnect {
public:
    // Stop listening to the objects attached to, and forget them.
    virtual void Disconnect() = 0;
    virtual ~IDisconnect() = default;
};

template <class T>
class TIConnect {
public:
    // Null disconnects.
    virtual void Connect(T* object) = 0;
    virtual ~TIConnect() = default;
};

// A base that builds its member before the class's other bases and destroys it after them.
// Index tells apart two holders of the same type in one class.
template <class T, int Index = 0>
class THolder {
public:
    THolder() = default;
    template <class... Args>
    explicit THolder(Args&&... args) : m_held(static_cast<Args&&>(args)...)
    {
    }

    T& GetHeld() { return m_held; }
    const T& GetHeld() const { return m_held; }

protected:
    T m_held;
};

// One change flag: raised by the producer of a value, lowered by its consumer.
class IDirty {
public:
    virtual bool IsDirty() const = 0;
    virtual void ClearDirty() = 0;
    virtual void SetDirty() = 0;
    virtual ~IDirty() = default;
};

class CDirty : public IDirty {
public:
    explicit CDirty(bool dirty = false) : m_dirty(dirty) {}

    // The producer and the consumer may sit on different threads.
    bool IsDirty() const override { return m_dirty.load(std::memory_order_acquire); }
    void ClearDirty() override { m_dirty.store(false, std::memory_order_release); }
    void SetDirty() override { m_dirty.store(true, std::memory_order_release); }

private:
    std::atomic<bool> m_dirty;
};

} // namespace Corvel::Core
