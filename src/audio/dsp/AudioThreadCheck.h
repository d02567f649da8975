#pragma once

// Notices, in debug builds, a call meant for the audio thread that comes from another thread: two
// threads on the audio path break its real-time and ordering assumptions without any visible
// failure.

#include <atomic>
#include <cstdio>
#include <thread>

namespace Corvel::Audio::DSP {

// The first audio-only call after Reset names the audio thread; a later one from another thread is
// reported once per instance (no abort). A host may move processing to another thread between
// set-ups, hence the Reset at each. Check through CORVEL_AUDIO_THREAD_CHECK: nothing in release.
class CAudioThreadCheck {
public:
    // At set-up and activation (not on the audio thread).
    void Reset() noexcept { m_thread.store(std::thread::id(), std::memory_order_release); }

    // True on the audio thread; false elsewhere, writing call and a note to sink the first time.
    bool Check(const char* call, std::FILE* sink = stderr) noexcept
    {
        const std::thread::id self = std::this_thread::get_id();
        std::thread::id recorded;
        if (m_thread.compare_exchange_strong(recorded, self, std::memory_order_acq_rel) || recorded == self)
            return true;
        if (!m_reported.exchange(true, std::memory_order_relaxed)) {
            std::fputs(call, sink);
            std::fputs(": audio-only call off the audio thread\n", sink);
        }
        return false;
    }

private:
    std::atomic<std::thread::id> m_thread{};
    std::atomic<bool> m_reported{false};
};

} // namespace Corvel::Audio::DSP

#ifdef NDEBUG
#define CORVEL_AUDIO_THREAD_CHECK(check, call) static_cast<void>(0)
#else
#define CORVEL_AUDIO_THREAD_CHECK(check, call) static_cast<void>((check).Check(call))
#endif
