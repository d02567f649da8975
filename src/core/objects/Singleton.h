#pragma once

// A process-wide, reference-counted instance per (class, tag): the first holder that acquires it
// creates it, the holder whose release brings the count to 0 deletes it.

#include <new>

namespace Corvel::Core {

template <class T, class Tag, class Lock>
class TSingletonInstance {
public:
    TSingletonInstance() = default;
    virtual ~TSingletonInstance() { Release(); }
    TSingletonInstance(const TSingletonInstance&) = delete;
    TSingletonInstance& operator=(const TSingletonInstance&) = delete;

    // The shared instance; the first call of this holder takes one use of it.
    T* Acquire()
    {
        if (!m_instance) {
            CShared& shared = GetShared();
            shared.lock.Lock();
            // An instance that fails to be made leaves no use counted and the lock free.
            try {
                if (shared.count == 0)
                    shared.instance = CreateInstance();
            } catch (...) {
                shared.lock.Unlock();
                throw;
            }
            ++shared.count;
            m_instance = shared.instance;
            shared.lock.Unlock();
        }
        return m_instance;
    }
    T* Get() { return Acquire(); }
    // The instance when this holder has acquired it, else null.
    T* GetAcquired() const { return m_instance; }

    // Gives this holder's use back; the last one deletes the instance.
    void Release()
    {
        if (!m_instance)
            return;
        CShared& shared = GetShared();
        T* doomed = nullptr;
        shared.lock.Lock();
        if (--shared.count == 0) {
            doomed = shared.instance;
            shared.instance = nullptr;
        }
        shared.lock.Unlock();
        m_instance = nullptr;
        delete doomed;
    }

    static int GetUsersCount()
    {
        CShared& shared = GetShared();
        shared.lock.Lock();
        int count = shared.count;
        shared.lock.Unlock();
        return count;
    }

protected:
    virtual T* CreateInstance() { return new T(); }

private:
    struct CShared {
        T* instance = nullptr;
        int count = 0;
        Lock lock;
    };
    // Made in place on first use and never destroyed, so that holders destroyed at unload still
    // find it; being no heap block, it leaves nothing behind when a host unloads the module.
    static CShared& GetShared()
    {
        alignas(CShared) static unsigned char storage[sizeof(CShared)];
        static CShared* shared = new (storage) CShared();
        return *shared;
    }

    T* m_instance = nullptr;
};

} // namespace Corvel::Core
