/*
 * Counts the creation, connection, runs and destruction of a custom action from outside the action
 * itself. One CCounts belongs to the test; the factory holds it by reference and passes the same
 * reference to the actions it creates, so a test can still compare creations with destructions
 * once the actions are gone.
 */
#pragma once

// A custom action type for the tests of triggers, timers and custom actions: it counts its runs
// and, when its "watch" attribute names an object, looks it up when connected.

#include "appengine/actions/CustomActions.h"
#include "core/threads/Thread.h"
#include "core/objects/TypedObjectLookup.h"

#include <atomic>
#include <string>
#include <utility>

namespace ActionTest {

// The counters are atomic because runs can come from a model's own thread while the test reads
// them on another.
struct CCounts {
    std::atomic<int> created { 0 };
    std::atomic<int> destroyed { 0 };
    std::atomic<int> runs { 0 };
    std::atomic<int> connected { 0 };
    // Signalled when runs reaches signalAt.
    int signalAt = -1;
    Corvel::System::CEvent reached { false };
};

class CCountAction : public Corvel::AppEngine::ICustomAction {
public:
    CCountAction(CCounts& counts, std::string watch) : m_counts(counts), m_watch(std::move(watch)) { ++m_counts.created; }
    ~CCountAction() override { ++m_counts.destroyed; }
    Corvel::Core::IMessageLog* SetMessageLog(Corvel::Core::IMessageLog* log) override { return std::exchange(m_log, log); }
    bool Connect(Corvel::AppEngine::IAppModelConnect& model) override
    {
        // Counted before the lookup, so failed attempts count too. An action with a name to watch
        // connects only if the model has that object.
        ++m_counts.connected;
        if (m_watch.empty())
            return true;
        return Corvel::AppEngine::GetTypedObject<Corvel::Runtime::IDynamicObject>(model, m_watch.c_str(), m_log, "object") !=
               nullptr;
    }
    void Disconnect() override {}
    void Execute() override
    {
        // The comparison uses the value this very increment produced, so a single run signals:
        // with signalAt 3 it is the third. The default of -1 is not reached by counting up from 0.
        if (++m_counts.runs == m_counts.signalAt)
            m_counts.reached.Set();
    }

private:
    CCounts& m_counts;
    std::string m_watch;
    Corvel::Core::IMessageLog* m_log = nullptr;
};

class CCountActionFactory : public Corvel::AppEngine::ICustomActionFactory {
public:
    explicit CCountActionFactory(CCounts& counts) : m_counts(counts) {}
    Corvel::Core::IMessageLog* SetMessageLog(Corvel::Core::IMessageLog* log) override { return std::exchange(m_log, log); }
    Corvel::AppEngine::ICustomAction* CreateAction(const Corvel::Containers::IConstNamedAttributes& attributes) const override
    {
        // The attribute may be missing; null must not reach the std::string parameter, so it
        // becomes the empty name, which watches nothing.
        const char* watch = attributes.GetAttribute("watch");
        return new CCountAction(m_counts, watch ? watch : "");
    }

private:
    CCounts& m_counts;
    Corvel::Core::IMessageLog* m_log = nullptr;
};

} // namespace ActionTest
