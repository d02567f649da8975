/*
 * Checks that a capture announces its begin and its end once each, even when the calls are not
 * balanced, and that a captured text notifies on every set. Probes are registered on the begin and
 * end events and store the capture state they find when run, so both the number and the timing of
 * notifications can be compared. The text is also driven through its writing and reading
 * interfaces.
 */
#include "core/events/Capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvel::Core;
using Corvel::DataModel::CCaptureText;

namespace {

// Records the capture state each event sees.
class CStateProbe : public ICommand {
public:
    explicit CStateProbe(const IConstCapture& capture) : m_capture(capture) {}
    void Execute() override { seen.push_back(m_capture.IsCapturing()); }
    std::vector<bool> seen;

private:
    // A reference, so the capture has to outlive the probe.
    const IConstCapture& m_capture;
};

} // namespace

TEST(Capture, UnbalancedCallsAreAbsorbed)
{
    CCapture capture;
    CStateProbe begin(capture), end(capture);
    capture.GetBeginCaptureEventProvider().AddListener(begin);
    capture.GetEndCaptureEventProvider().AddListener(end);

    capture.EndCapture();
    EXPECT_TRUE(end.seen.empty()) << "an end without a begin notifies nothing";
    capture.BeginCapture();
    capture.BeginCapture();
    EXPECT_TRUE(capture.IsCapturing());
    capture.EndCapture();
    capture.EndCapture();
    EXPECT_FALSE(capture.IsCapturing());
    // A single entry: the second BeginCapture did not notify again.
    EXPECT_EQ(begin.seen, std::vector<bool>{true}) << "begin listeners already see true";
    EXPECT_EQ(end.seen, std::vector<bool>{false}) << "end listeners already see false";
}

TEST(CaptureText, NullGivesEmptyAndEverySetNotifies)
{
    CCaptureText text(nullptr);
    EXPECT_STREQ(text.GetValue(), "");

    struct CCounter : ICommand {
        void Execute() override { ++runs; }
        int runs = 0;
    } counter;
    text.GetValueChangedEventProvider().AddListener(counter);
    text.SetValue("abc");
    // Setting an equal text still notifies, hence two runs.
    text.SetValue("abc");
    EXPECT_EQ(counter.runs, 2);
    // The argument is the object's own text, so the set must not release or overwrite it before
    // copying.
    text.SetValue(text.GetValue());
    EXPECT_STREQ(text.GetValue(), "abc");
    EXPECT_EQ(counter.runs, 3);
    text.SetValue(nullptr);
    EXPECT_STREQ(text.GetValue(), "");
    EXPECT_EQ(counter.runs, 4);
}

TEST(CaptureText, CapturesThroughItsInterfaces)
{
    CCaptureText text("init");
    TICaptureValue<const char*>& value = text;
    CStateProbe begin(text), end(text);
    value.GetBeginCaptureEventProvider().AddListener(begin);
    value.GetEndCaptureEventProvider().AddListener(end);
    value.BeginCapture();
    value.SetValue("typed");
    value.EndCapture();
    EXPECT_EQ(begin.seen.size(), 1u);
    EXPECT_EQ(end.seen.size(), 1u);
    const TIConstCaptureValue<const char*>& reader = text;
    EXPECT_STREQ(reader.GetValue(), "typed");
    EXPECT_FALSE(reader.IsCapturing());
}
