#pragma once

// Commands for the thread tests: the product's own function command, and one that also counts
// its destruction so that a test can see who freed an owned command, and when.

#include "core/events/Command.h"

#include <functional>
#include <utility>

namespace CorvelTest {

// The same entity as the product's, so that a batch which sees both namespaces finds one name.
using Corvel::Core::CFunctionCommand;

class CDestroyCountingCommand : public Corvel::Core::ICommand {
public:
    // Counter is int for single-thread tests and std::atomic<int> where another thread frees it.
    template <class Counter = int>
    explicit CDestroyCountingCommand(std::function<void()> function, Counter* destroyed = nullptr)
        : m_function(std::move(function))
    {
        if (destroyed != nullptr)
            m_onDestroyed = [destroyed] { ++*destroyed; };
    }
    ~CDestroyCountingCommand() override
    {
        if (m_onDestroyed)
            m_onDestroyed();
    }
    void Execute() override { m_function(); }

private:
    std::function<void()> m_function;
    std::function<void()> m_onDestroyed;
};

} // namespace CorvelTest
