#pragma once

// Runs commands on the thread that owns a window: a command travels as a private message (the
// invoker message, tagged) to the window, and the window's procedure runs it. Widgets use their
// own window (CWindowThreadInvoker); CThreadInvoker makes a hidden window of its own. The queue
// wakes the window thread's loop through its descriptor; before any loop serves the thread,
// asynchronous invokes wait in the queue and synchronous ones from other threads never block.
// Pending commands run first in, first out, also when a window's destruction flushes them. A
// synchronous invoke from another thread returns only when its command has run, or has been taken
// back unrun: never while a flush still runs it.

#include "core/events/Command.h"
#include "core/threads/ThreadInvoker.h"
#include "gui/windows/WindowTable.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace Corvel::GUI {

using Core::C2DRectangle;
using Platform::WindowHandle;

inline constexpr unsigned kInvokerMessage = 0x8001;
inline constexpr Platform::MessageLParam kInvokerTag = 1234567;

class CThreadInvokerBase : public virtual System::IThreadInvoker {
public:
    explicit CThreadInvokerBase(WindowHandle window = nullptr);
    ~CThreadInvokerBase() override;
    CThreadInvokerBase(const CThreadInvokerBase&) = delete;
    CThreadInvokerBase& operator=(const CThreadInvokerBase&) = delete;

    // From the window's own thread the command runs at once. From another thread the call waits
    // while the window's thread serves its queue; when it serves none, an owned command is queued
    // (true) and one the caller keeps is refused (false), so that nobody waits for a loop that
    // may never come.
    bool Invoke(Core::ICommand* command, bool owned) override;
    bool InvokeAsync(Core::ICommand* command, bool owned) override;
    bool IsCurrentThread() const override;

    void SetWindow(WindowHandle window);
    WindowHandle GetWindow() const;
    // The window procedure's part for the invoker message; false when it is not one of ours.
    bool HandleMessage(Platform::MessageParam wParam, Platform::MessageLParam lParam);
    // Runs every pending command, oldest first; further invokes fail from now on.
    void FlushPending();
    // Deletes every pending command without running it.
    void DiscardPending();
    std::size_t CountPending() const;

private:
    struct CRecord {
        Platform::MessageLParam tag;
        Core::ICommand* command;
        bool owned;
        // A sender waits for the record and frees it once finished (under m_pendingLock).
        bool waited = false;
        bool finished = false;
        bool ran = false;
        ~CRecord()
        {
            if (owned)
                delete command;
        }
    };

    bool Queue(CRecord* record);
    bool Unqueue(CRecord* record);
    // Runs a record taken out of the queue, then finishes it.
    void Run(CRecord* record);
    // Frees the record, or hands it back to its waiting sender.
    void Finish(CRecord* record, bool ran);

    // No lock is held while a command runs (it may take any lock of its own): the runs are only
    // counted, so that the invoker outlives a command another thread is running.
    mutable std::mutex m_pendingLock;
    std::condition_variable m_finished;
    int m_runs = 0;
    std::thread::id m_runner;
    WindowHandle m_window;
    std::list<CRecord*> m_pending;
    std::unordered_map<CRecord*, std::list<CRecord*>::iterator> m_index;
};

// The invoker of a widget's own window.
class CWindowThreadInvoker : public CThreadInvokerBase {
public:
    CWindowThreadInvoker() = default;
};

// An invoker with a hidden, disabled window of its own, owned by parent.
class CThreadInvoker : public CThreadInvokerBase {
public:
    explicit CThreadInvoker(WindowHandle parent = nullptr);
    ~CThreadInvoker() override;

    // Builds the hidden window when there is none; a null parent destroys it.
    void SetParentWindow(WindowHandle parent);

    static const char* GetClassSuffix() { return "_Corvel_GUI_ThreadInvokerWindow64_"; }

private:
    static Platform::MessageResult WindowProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                                   Platform::MessageLParam lParam);
    void DestroyHiddenWindow();
};

// Objects that adapt a window the framework does not own; whatever is still adapted when the
// module goes is detached and deleted.
class IObjectAdapter {
public:
    virtual void Detach() = 0;
    virtual ~IObjectAdapter() = default;
};

class CObjectAdapterRegistry {
public:
    static CObjectAdapterRegistry& Get();
    ~CObjectAdapterRegistry();

    void Add(IObjectAdapter* adapter);
    void Remove(IObjectAdapter* adapter);
    void ReleaseAll();
    std::size_t Count() const;

private:
    mutable std::recursive_mutex m_lock;
    std::list<IObjectAdapter*> m_adapters;
};

} // namespace Corvel::GUI
