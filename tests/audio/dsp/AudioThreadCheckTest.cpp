/*
 * Checks that audio-only calls stay on one thread: the first Check after construction or Reset
 * claims the calling thread, and calls from another thread then return false, with a single report
 * to the sink.
 */
#include "audio/dsp/AudioThreadCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

using Corvel::Audio::DSP::CAudioThreadCheck;

namespace {

bool CheckOnOtherThread(CAudioThreadCheck& check, std::FILE* sink)
{
    bool result = true;
    std::thread other([&] { result = check.Check("process", sink); });
    // Joined before returning, because the thread writes result through a reference to this frame.
    other.join();
    return result;
}

std::string SinkText(std::FILE* sink)
{
    std::rewind(sink);
    std::string text;
    for (int c = std::fgetc(sink); c != EOF; c = std::fgetc(sink))
        text += static_cast<char>(c);
    return text;
}

} // namespace

TEST(AudioThreadCheckThreads, FirstCallAfterResetNamesTheAudioThread)
{
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    CAudioThreadCheck check;
    EXPECT_TRUE(check.Check("process", sink));
    EXPECT_TRUE(check.Check("process", sink));
    EXPECT_FALSE(CheckOnOtherThread(check, sink));
    EXPECT_FALSE(CheckOnOtherThread(check, sink));
    // Reported once, not per call.
    EXPECT_EQ(SinkText(sink), "process: audio-only call off the audio thread\n");

    // A new set-up may process on another thread.
    check.Reset();
    // The other thread now calls first and claims the check, so the test's own thread is refused
    // next.
    EXPECT_TRUE(CheckOnOtherThread(check, sink));
    EXPECT_FALSE(check.Check("process", sink));
    std::fclose(sink);
}
