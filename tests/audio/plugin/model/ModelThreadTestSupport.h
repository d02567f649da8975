#pragma once

// Commands that let a test run code on a model's message loop and wait for what other threads
// signal, shared by the tests of plug-in instances seen through a skin model.

#include "appengine/model/SkinModel.h"
#include "core/events/Command.h"
#include "support/EventWatch.h"

#include <functional>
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
using CSignal = TestSupport::CSignal;

// The model's object id as an I, or null. Call on the model's thread.
template <class I>
I* FindObject(Corvel::AppEngine::ISkinModel& model, const char* id)
{
    Corvel::Runtime::IDynamicObject* entry = model.GetObjects().GetObject(id);
    return entry != nullptr ? static_cast<I*>(entry->GetInterface(Corvel::Runtime::TGuidOf<I>::Get())) : nullptr;
}

} // namespace ModelThreadTesting
