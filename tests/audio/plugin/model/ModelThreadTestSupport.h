#pragma once

// Commands that let a test run code on a model's message loop and wait for what other threads
// signal, shared by the tests of plug-in instances seen through a skin model.

#include "appengine/model/SkinModel.h"
#include "core/events/Command.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

namespace ModelThreadTesting {

// Runs a function when executed.
class CRun : public Corvel::Core::ICommand {
public:
    explicit CRun(std::function<void()> body) : m_body(std::move(body)) {}
    void Execute() override { m_body(); }

private:
    std::function<void()> m_body;
};

// Signalled from any thread, waited for by the test.
class CSignal : public Corvel::Core::ICommand {
public:
    void Execute() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    bool WaitFor(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_count >= count; });
    }
    int Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

// The model's object id as an I, or null. Call on the model's thread.
template <class I>
I* FindObject(Corvel::AppEngine::ISkinModel& model, const char* id)
{
    Corvel::Runtime::IDynamicObject* entry = model.GetObjects().GetObject(id);
    return entry != nullptr ? static_cast<I*>(entry->GetInterface(Corvel::Runtime::TGuidOf<I>::Get())) : nullptr;
}

} // namespace ModelThreadTesting
