#include "platform/events/DefaultMainContext.h"

#include <glib.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace Corvel::Platform {

namespace {
// What the source's callbacks share with its owner; it goes with the source.
struct SState {
    GMainContext* context = nullptr;
    std::atomic<bool> woken{false};
    // Held while the function runs and while the owner lets go, so that it never runs afterwards;
    // recursive, as the function may let go of its owner.
    std::recursive_mutex running;
    bool attached = true; // guarded by running
    std::function<void()> onWoken;
};
} // namespace

struct CDefaultMainContextWaker::SSource {
    GSource base; // first: GLib allocates the whole and hands out this part
    SState* state;
};

CDefaultMainContextWaker::CDefaultMainContextWaker(std::function<void()> onWoken) : m_onWoken(std::move(onWoken)) {}

bool CDefaultMainContextWaker::Attach() noexcept
{
    if (m_source.load(std::memory_order_acquire))
        return true;
    static GSourceFuncs functions = {
        // prepare: nothing to wait for but a wake, which wakes the context itself.
        [](GSource* source, gint* timeout) -> gboolean {
            *timeout = -1;
            return reinterpret_cast<SSource*>(source)->state->woken.load(std::memory_order_acquire);
        },
        [](GSource* source) -> gboolean { return reinterpret_cast<SSource*>(source)->state->woken.load(std::memory_order_acquire); },
        [](GSource* source, GSourceFunc, gpointer) -> gboolean {
            SState& state = *reinterpret_cast<SSource*>(source)->state;
            state.woken.store(false, std::memory_order_release);
            std::lock_guard<std::recursive_mutex> running(state.running);
            // Nothing may unwind into the host's loop.
            try {
                if (state.attached && state.onWoken)
                    state.onWoken();
            } catch (...) {
            }
            return G_SOURCE_CONTINUE;
        },
        [](GSource* source) { delete std::exchange(reinterpret_cast<SSource*>(source)->state, nullptr); },
        nullptr,
        nullptr,
    };
    GSource* source = g_source_new(&functions, sizeof(SSource));
    auto* own = reinterpret_cast<SSource*>(source);
    own->state = nullptr;
    try {
        own->state = new SState;
        own->state->onWoken = m_onWoken;
    } catch (...) {
        g_source_unref(source);
        return false;
    }
    own->state->context = g_main_context_default();
    // After the host's own events.
    g_source_set_priority(source, G_PRIORITY_DEFAULT_IDLE);
    g_source_set_name(source, "Corvel host notifications");
    g_source_attach(source, own->state->context);
    m_source.store(own, std::memory_order_release);
    return true;
}

CDefaultMainContextWaker::~CDefaultMainContextWaker()
{
    SSource* source = m_source.load(std::memory_order_acquire);
    if (!source)
        return;
    {
        std::lock_guard<std::recursive_mutex> running(source->state->running);
        source->state->attached = false;
    }
    g_source_destroy(&source->base);
    g_source_unref(&source->base);
}

void CDefaultMainContextWaker::Wake() noexcept
{
    SSource* source = m_source.load(std::memory_order_acquire);
    if (!source)
        return;
    SState& state = *source->state;
    if (!state.woken.exchange(true, std::memory_order_acq_rel))
        g_main_context_wakeup(state.context);
}

bool CDefaultMainContextWaker::IsWoken() const noexcept
{
    const SSource* source = m_source.load(std::memory_order_acquire);
    return source && source->state->woken.load(std::memory_order_acquire);
}

} // namespace Corvel::Platform
