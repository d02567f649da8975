#pragma once

// Commands for the thread tests: a function as a command, and a count of destroyed commands.

#include "core/events/Command.h"

#include <atomic>
#include <functional>
#include <utility>

namespace CorvelTest {

class CFunctionCommand : public Corvel::Core::ICommand {
public:
    explicit CFunctionCommand(std::function<void()> function, std::atomic<int>* destroyed = nullptr)
        : m_function(std::move(function))
        , m_destroyed(destroyed)
    {
    }
    ~CFunctionCommand() override
    {
        if (m_destroyed)
            m_destroyed->fetch_add(1);
    }
    void Execute() override { m_function(); }

private:
    std::function<void()> m_function;
    std::atomic<int>* m_destroyed;
};

} // namespace CorvelTest
