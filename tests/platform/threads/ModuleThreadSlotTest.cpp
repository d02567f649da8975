// A thread's value in a slot of the module goes with the thread's end, or with the slot's release of
// every thread's value (the module's unload) while the thread lives on; a thread that ends after
// that releases nothing twice.

#include "platform/threads/ModuleThreadSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ModuleThreadSlotTesting {

using Corvel::Platform::CModuleThreadSlot;

struct SValue {
    std::atomic<int> released{0};
};

void Release(void* value) noexcept
{
    static_cast<SValue*>(value)->released.fetch_add(1);
}

// A thread that adopts its value, then waits until told to end.
class CHolder {
public:
    CHolder(CModuleThreadSlot& slot, SValue& value)
        : m_thread([this, &slot, &value] {
              const bool adopted = slot.Adopt(&value);
              std::unique_lock lock(m_lock);
              m_adopted = adopted;
              m_holds = true;
              m_changed.notify_all();
              m_changed.wait(lock, [this] { return m_end; });
          })
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_holds; });
    }
    ~CHolder() { End(); }
    bool Adopted()
    {
        std::lock_guard lock(m_lock);
        return m_adopted;
    }
    void End()
    {
        {
            std::lock_guard lock(m_lock);
            m_end = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_holds = false;
    bool m_adopted = false;
    bool m_end = false;
    std::thread m_thread;
};

TEST(ModuleThreadSlotThreads, AValueGoesWithItsThreadsEnd)
{
    CModuleThreadSlot slot(&Release);
    SValue ending;
    SValue staying;
    CHolder holder(slot, ending);
    ASSERT_TRUE(holder.Adopted());
    ASSERT_TRUE(slot.Adopt(&staying));
    EXPECT_EQ(slot.Get(), &staying) << "each thread has its own";
    holder.End();
    EXPECT_EQ(ending.released.load(), 1);
    EXPECT_EQ(staying.released.load(), 0) << "another thread's end released this thread's value";
    EXPECT_EQ(slot.Take(), &staying);
    EXPECT_EQ(slot.Get(), nullptr);
    slot.ReleaseAll();
    EXPECT_EQ(staying.released.load(), 0) << "a value taken back was released";
}

TEST(ModuleThreadSlotThreads, ReleasingEveryValueReachesThreadsThatLiveOnAndOnlyOnce)
{
    SValue own;
    SValue living;
    SValue later;
    {
        CModuleThreadSlot slot(&Release);
        ASSERT_TRUE(slot.Adopt(&own));
        CHolder holder(slot, living);
        ASSERT_TRUE(holder.Adopted());
        slot.ReleaseAll();
        EXPECT_EQ(own.released.load(), 1);
        EXPECT_EQ(living.released.load(), 1);
        EXPECT_EQ(slot.Get(), nullptr);
        // The thread ends after its value went: nothing is released again.
        holder.End();
        EXPECT_EQ(living.released.load(), 1);
        // The slot takes values again, and lets them go with itself.
        ASSERT_TRUE(slot.Adopt(&later));
        EXPECT_EQ(slot.Get(), &later);
    }
    EXPECT_EQ(later.released.load(), 1);
    EXPECT_EQ(own.released.load(), 1);
}

} // namespace ModuleThreadSlotTesting
