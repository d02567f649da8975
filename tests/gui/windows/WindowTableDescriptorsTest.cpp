// Descriptors of someone else served with the thread's queue: every loop that serves the queue
// wakes for them and calls their handler on the queue's thread, and the queue's own descriptor
// (what a host's run loop polls) is readable while one of them is.

#include "gui/windows/WindowTable.h"
#include "platform/threads/Threads.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <thread>

namespace {

namespace W = Corvel::GUI::Windows;

// A pipe whose read end is watched; the handler reads one byte per call.
class CWatchedPipe {
public:
    CWatchedPipe()
    {
        if (pipe(m_fds) != 0)
            m_fds[0] = m_fds[1] = -1;
    }
    ~CWatchedPipe()
    {
        W::UnwatchDescriptor(m_fds[0]);
        for (int fd : m_fds)
            if (fd >= 0)
                close(fd);
    }
    CWatchedPipe(const CWatchedPipe&) = delete;
    CWatchedPipe& operator=(const CWatchedPipe&) = delete;

    bool Watch(bool unwatchOnFirstCall = false)
    {
        return W::WatchDescriptor(m_fds[0], [this, unwatchOnFirstCall] {
            char byte = 0;
            if (read(m_fds[0], &byte, 1) == 1)
                ++calls;
            callerThread = Corvel::Platform::GetCurrentThreadId();
            if (unwatchOnFirstCall)
                W::UnwatchDescriptor(m_fds[0]);
        });
    }
    void Write() const { ASSERT_EQ(write(m_fds[1], "x", 1), 1); }
    // From another thread, while the calling thread's loop waits.
    std::thread WriteLater() const
    {
        return std::thread([this] { Write(); });
    }
    int ReadEnd() const { return m_fds[0]; }

    int calls = 0;
    Corvel::Platform::ThreadId callerThread{};

private:
    int m_fds[2];
};

bool IsReadable(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) > 0;
}

TEST(WindowTableDescriptors, OurLoopAndModalLoopsWakeForAWatchedDescriptorAndCallItsHandlerHere)
{
    CWatchedPipe watched;
    ASSERT_TRUE(watched.Watch());
    EXPECT_EQ(W::CountWatchedDescriptors(), 1u);

    std::thread writer = watched.WriteLater();
    EXPECT_TRUE(W::RunMessagesUntil([&] { return watched.calls == 1; }, TestSupport::kHangLimitMs));
    writer.join();
    EXPECT_EQ(watched.callerThread, Corvel::Platform::GetCurrentThreadId());

    // A second watcher cannot take the descriptor over.
    EXPECT_FALSE(W::WatchDescriptor(watched.ReadEnd(), [] {}));
    EXPECT_EQ(W::CountWatchedDescriptors(), 1u);

    // A modal loop (a message box over the editor) serves it as well.
    bool running = true;
    W::UnwatchDescriptor(watched.ReadEnd());
    ASSERT_TRUE(W::WatchDescriptor(watched.ReadEnd(), [&] {
        char byte = 0;
        if (read(watched.ReadEnd(), &byte, 1) == 1)
            ++watched.calls;
        running = false;
    }));
    writer = watched.WriteLater();
    EXPECT_TRUE(W::PumpMessagesWhile(running));
    writer.join();
    EXPECT_EQ(watched.calls, 2);
}

TEST(WindowTableDescriptors, TheQueueDescriptorIsReadableWhileAWatchedOneIsAndUnwatchedOnesAreLeftAlone)
{
    W::ProcessMessages(); // nothing left over from before
    const int queueFd = W::GetQueueWakeupFd();
    ASSERT_GE(queueFd, 0);
    EXPECT_FALSE(IsReadable(queueFd));

    CWatchedPipe watched;
    ASSERT_TRUE(watched.Watch(true));
    watched.Write();
    // What a host's run loop sees: the queue's descriptor wakes it, and serving the queue reads the pipe.
    EXPECT_TRUE(IsReadable(queueFd));
    EXPECT_EQ(W::ProcessMessages(), 1);
    EXPECT_EQ(watched.calls, 1);
    EXPECT_FALSE(IsReadable(queueFd));

    // The handler unwatched itself: more data wakes nobody and calls nothing.
    watched.Write();
    EXPECT_EQ(W::CountWatchedDescriptors(), 0u);
    EXPECT_FALSE(IsReadable(queueFd));
    W::ProcessMessages();
    EXPECT_EQ(watched.calls, 1);

    EXPECT_FALSE(W::WatchDescriptor(-1, [] {}));
    EXPECT_FALSE(W::WatchDescriptor(watched.ReadEnd(), nullptr));
    EXPECT_EQ(W::CountWatchedDescriptors(), 0u);
}

} // namespace
