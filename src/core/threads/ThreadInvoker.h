#pragma once

namespace Corvel::Core {
class ICommand;
}

namespace Corvel::System {

// Runs commands on one particular thread.
class IThreadInvoker {
public:
    // Runs the command on the invoker's thread and returns when it has run (at once when called on
    // that thread); an owned command is deleted after running.
    virtual bool Invoke(Core::ICommand* command, bool owned) = 0;
    // Queues the command and returns; an unowned command must outlive its execution. An owned
    // command is the invoker's from the call on, refused or not: a refusal deletes it, so that
    // callers that post and forget never leak, and none may delete it after a refusal.
    virtual bool InvokeAsync(Core::ICommand* command, bool owned) = 0;
    virtual bool IsCurrentThread() const = 0;
    virtual ~IThreadInvoker() = default;
};

// Runs a command every period on the provider's thread; the command pointer names the timer.
class ITimerProvider {
public:
    // Adding a command that already has a timer changes its period.
    virtual void AddTimer(int periodMs, Core::ICommand* command) = 0;
    virtual void RemoveTimer(Core::ICommand* command, bool destroyCommand) = 0;
    virtual ~ITimerProvider() = default;
};

class IRefreshTime {
public:
    virtual void SetRefreshTime(int milliseconds) = 0;
    virtual int GetRefreshTime() const = 0;
    virtual ~IRefreshTime() = default;
};

} // namespace Corvel::System
