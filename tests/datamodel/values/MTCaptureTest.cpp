/*
 * Checks the MT capture objects together with the mutex-based invoker whose lock they can share.
 * Writes, begins and ends go through the lock given to the constructor, or through none if it is
 * null; reads do not take it. A thread that reads a text while others write must therefore hold
 * the lock itself, as the threaded test does. CCountingLock counts lock calls to pin this down.
 */
#include "datamodel/values/MTCapture.h"
#include "datamodel/proxies/MutexThreadInvoker.h"

#include "math/Constants.h"

#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel::Objects;

namespace {

using TestSupport::CWatch;

// Counts lock calls, to show which operations lock.
class CCountingLock : public Core::ILock {
public:
    void Lock() override
    {
        m_section.Lock();
        // Raised while the section is held, so lock calls from several threads cannot race on the
        // counter.
        ++locks;
    }
    void Unlock() override { m_section.Unlock(); }
    int locks = 0;

private:
    System::CCriticalSection m_section;
};

// Command that invokes a copy of itself, one level shallower, before it returns. It keeps
// references, so the invoker and the run counter must outlive it.
class CSelfInvoke : public Core::ICommand {
public:
    CSelfInvoke(System::IThreadInvoker& invoker, int depth, int& runs) : m_invoker(invoker), m_depth(depth), m_runs(runs)
    {
    }
    void Execute() override
    {
        ++m_runs;
        // Depth 0 ends the chain: a start at 3 runs at depths 3, 2, 1 and 0, which makes four
        // runs.
        if (m_depth > 0)
            m_invoker.Invoke(new CSelfInvoke(m_invoker, m_depth - 1, m_runs), true);
    }

private:
    System::IThreadInvoker& m_invoker;
    int m_depth;
    int& m_runs;
};

} // namespace

TEST(MutexThreadInvoker, RunsAtOnceAndReentrant)
{
    System::CMutexThreadInvoker invoker;
    int runs = 0;
    // Nested Invoke from inside a command runs to the end (re-entrant lock); owned commands go.
    EXPECT_TRUE(invoker.Invoke(new CSelfInvoke(invoker, 3, runs), true));
    EXPECT_EQ(runs, 4);
    CSelfInvoke kept(invoker, 0, runs);
    // This command lives on the stack, so false keeps the invoker from deleting it.
    EXPECT_TRUE(invoker.InvokeAsync(&kept, false));
    EXPECT_EQ(runs, 5); // already run when InvokeAsync returns
    // Holds even though no command is running on this thread now.
    EXPECT_TRUE(invoker.IsCurrentThread());
}

TEST(MTCaptureString, ValueSetAndChangeEvents)
{
    CCountingLock lock;
    CMTCaptureString text(&lock);
    CWatch changed(text.GetValueChangedEventProvider());
    // Separate from the change event: SetValue raises this one even for an equal text,
    // SetStoredValue does not.
    CWatch set(text.GetValueSetEventProvider());

    text.SetValue("a");
    EXPECT_STREQ(text.GetValue(), "a");
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(set.Count(), 1);

    text.SetValue("a"); // equal: only the value-set event
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(set.Count(), 2);

    text.SetStoredValue("b"); // change event without value-set event
    EXPECT_EQ(changed.Count(), 2);
    EXPECT_EQ(set.Count(), 2);

    text.SetValue(nullptr); // null differs from a text
    EXPECT_EQ(text.GetValue(), nullptr);
    EXPECT_EQ(changed.Count(), 3);
    // Three SetValue calls and one SetStoredValue take the lock once each, including the write of
    // an equal text.
    EXPECT_EQ(lock.locks, 4);

    int before = lock.locks;
    (void)text.GetValue();
    (void)text.IsCapturing();
    EXPECT_EQ(lock.locks, before); // reads never lock
}

TEST(MTCaptureCurve, IdentityAtStartAndIdentityEquality)
{
    System::CMutexThreadInvoker owner;
    // The curve uses the invoker's lock, so the invoker is declared first and outlives it.
    CMTCaptureCurve curve(&owner.GetLock());
    EXPECT_DOUBLE_EQ(curve.GetValue().Evaluate(0.25), 0.25);

    CWatch changed(curve.GetValueChangedEventProvider());
    Math::CConstantFunction a(2.0), b(2.0);
    curve.SetValue(a);
    curve.SetValue(b); // same values, other object: a change
    EXPECT_EQ(changed.Count(), 2);
    // Only the same object counts as equal, so this write raises nothing.
    curve.SetValue(curve.GetValue()); // the held object itself
    EXPECT_EQ(changed.Count(), 2);
    EXPECT_DOUBLE_EQ(curve.GetValue().Evaluate(7), 2.0);
}

TEST(MTCaptureObjects, CaptureIsIdempotentWithAndWithoutLock)
{
    CCountingLock lock;
    // Runs the same steps with a lock and without one. The casts give both list entries one type.
    for (Core::ILock* used : {static_cast<Core::ILock*>(&lock), static_cast<Core::ILock*>(nullptr)}) {
        CMTCaptureSurface surface(used);
        CWatch begin(surface.GetBeginCaptureEventProvider());
        CWatch end(surface.GetEndCaptureEventProvider());
        surface.BeginCapture();
        surface.BeginCapture();
        EXPECT_TRUE(surface.IsCapturing());
        surface.EndCapture();
        surface.EndCapture();
        EXPECT_FALSE(surface.IsCapturing());
        EXPECT_EQ(begin.Count(), 1);
        EXPECT_EQ(end.Count(), 1);
    }
    // Two begins and two ends take the lock in the first round, even the repeated ones that change
    // nothing. The round without a lock adds none.
    EXPECT_EQ(lock.locks, 4);
}

TEST(MTCaptureCustomProperty, StoresClones)
{
    CMTCaptureCustomProperty property(nullptr);
    CWatch changed(property.GetValueChangedEventProvider());
    CEmptyDynamicPropertyValue empty;
    property.SetValue(empty); // equal to the empty default
    EXPECT_EQ(changed.Count(), 0);
    // The property hands out its own value, not the caller's object.
    EXPECT_NE(&property.GetValue(), &empty);
}

TEST(MTCaptureObjectsThreads, WritersAndLockedReaders)
{
    System::CMutexThreadInvoker owner;
    CMTCaptureString text(&owner.GetLock());
    std::atomic<bool> stop{false};
    // The built string is gone after the statement, so the text object must keep a copy of the
    // bytes.
    auto writer = [&](const char* prefix) {
        for (int i = 0; i < 2000; ++i)
            text.SetValue((std::string(prefix) + std::to_string(i)).c_str());
    };
    std::vector<std::thread> readers;
    // One slot per reader, so the readers need no shared counter.
    std::vector<int> bad(2, 0);
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&, r] {
            while (!stop.load()) {
                // Held over both GetValue calls and the copy; otherwise a writer could replace the
                // text between the null test and the copying.
                System::CScopedLock lock(owner.GetLock());
                std::string copy = text.GetValue() ? text.GetValue() : "";
                // Empty covers the time before the first write. Any other text must start with a
                // writer's prefix or be the closing "last".
                if (!copy.empty() && copy[0] != 'a' && copy[0] != 'b' && copy != "last")
                    ++bad[r];
            }
        });
    std::thread w1(writer, "a"), w2(writer, "b");
    w1.join();
    w2.join();
    // Written after both writers have ended, so nothing can replace it, while the readers may
    // still see it.
    text.SetValue("last");
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(bad[0] + bad[1], 0);
    System::CScopedLock lock(owner.GetLock());
    EXPECT_STREQ(text.GetValue(), "last");
}
