#pragma once

// Locks that a thread must not keep while it waits for the user. A thread that holds a lock which
// other threads need (an application's model lock) and then enters a modal loop (a popup menu, a
// dialog, a message box, a file dialog) would stall those threads for as long as the user takes.
// The holder names the lock for a scope; every modal loop the thread enters meanwhile releases it
// before waiting and takes it again before it returns, so that the code around the loop still
// runs under the lock.

#include "core/threads/CriticalSection.h"

namespace Corvel::System {

// Registers, for its lifetime and on the calling thread, one hold of a lock that the thread has
// just taken. Only that one hold is released in modal loops: holds taken before it stay, so a
// recursive lock held further out is not freed by this scope. Scopes nest (last in, first out).
class CLockReleasedInModalLoops {
public:
    explicit CLockReleasedInModalLoops(Core::ILock& lock);
    ~CLockReleasedInModalLoops();
    CLockReleasedInModalLoops(const CLockReleasedInModalLoops&) = delete;
    CLockReleasedInModalLoops& operator=(const CLockReleasedInModalLoops&) = delete;

private:
    friend class CModalLoopScope;

    Core::ILock& m_lock;
    bool m_released = false;
    // The thread's holds form a chain from the newest, each scope on its own stack.
    CLockReleasedInModalLoops* m_older;
    CLockReleasedInModalLoops* m_newer = nullptr;
};

// Entered by every modal loop around its wait: releases the calling thread's registered holds
// (newest first) and takes them again, oldest first, when it ends. A loop inside a loop finds
// them released already and leaves them to the outer one.
class CModalLoopScope {
public:
    CModalLoopScope();
    ~CModalLoopScope();
    CModalLoopScope(const CModalLoopScope&) = delete;
    CModalLoopScope& operator=(const CModalLoopScope&) = delete;

private:
    // The oldest and the newest of the holds this scope released (none: null).
    CLockReleasedInModalLoops* m_oldest = nullptr;
    CLockReleasedInModalLoops* m_newest = nullptr;
};

} // namespace Corvel::System
