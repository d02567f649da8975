/*
 * Checks the gain and phase functions of first-order and second-order filter sections, and of a
 * cascade built from them. The reference is a simulation: MeasureSine runs the difference equation
 * on a sine and measures gain and lag, which the tests compare with Evaluate at the same
 * frequency. TestSections supplies the second-order coefficients, with feedback terms that are
 * added. The remaining tests cover frequency limits, creation by class GUID, cloning, and storing
 * and reading back, including streams that lack entries or carry a bad count.
 */
#include "math/BiquadResponses.h"
#include "math/FirstOrderResponses.h"
#include "serialization/MemDataObject.h"
#include "serialization/XmlDataObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

using namespace Corvel;
using namespace Corvel::Audio::DSP::Functions;

namespace {

constexpr double kSampleRate = 48000.0;
constexpr double kPi = std::numbers::pi;

// What a filter does to a sine, measured by running its difference equation
// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] + a2 y[n-2] (feedback added to the output):
// the RMS ratio of output to input and the phase lag in turns, once the filter has settled.
struct CSineMeasurement {
    double gain;
    double lagTurns;
};

// Correlates the output with the sine and cosine of the input phase. Over whole periods the
// products of sine and cosine sum to zero, so the two sums separate the in-phase part from the
// quadrature part. The common factor of half the sample count cancels in the power ratio and in
// atan2.
CSineMeasurement MeasureSine(double frequency, double b0, double b1, double b2, double a1, double a2)
{
    // 1000 Hz gives 48 samples. A frequency that does not divide the rate would be cut to a
    // shorter period, and the sums would end in mid-cycle and mix the two parts.
    const int period = static_cast<int>(kSampleRate / frequency); // whole periods: frequency divides 48000
    // At 4000 Hz, 200 periods are 2400 samples. The resonator's poles have radius sqrt(0.95), so
    // its start-up transient has shrunk below 1e-26 by then.
    const int settle = 200 * period, measured = 200 * period;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, inPower = 0, outPower = 0, inPhase = 0, quadrature = 0;
    for (int n = 0; n < settle + measured; ++n) {
        const double w = 2.0 * kPi * frequency * n / kSampleRate;
        const double x = std::sin(w);
        const double y = b0 * x + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2;
        // The older value moves first; the other order would put the newest sample into both
        // delays.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        if (n >= settle) {
            inPower += x * x;
            outPower += y * y;
            inPhase += y * std::sin(w);
            quadrature += y * std::cos(w);
        }
    }
    // y = G sin(w - lag): its sine part is G cos(lag), its cosine part -G sin(lag).
    return {std::sqrt(outPower / inPower), std::atan2(-quadrature, inPhase) / (2.0 * kPi)};
}

// Distance of two phases in turns, modulo a whole turn.
double TurnDistance(double a, double b)
{
    // Two phases on either side of a whole turn are close: 0.98 and 0.01 differ by 0.97, and the
    // shorter way round is 0.03.
    const double d = std::fmod(std::fabs(a - b), 1.0);
    return std::min(d, 1.0 - d);
}

// Sections in the convention of the classes (feedback added): cookbook low-pass, peak and
// high-pass designs with their feedback coefficients negated, and a plain resonator.
struct CSection {
    const char* name;
    double b0, b1, b2, a1, a2;
};

// Dividing by a0 makes the output coefficient 1. The cookbook form subtracts its feedback terms,
// so a1 and a2 change sign here to be added.
CSection Cookbook(const char* name, double b0, double b1, double b2, double a0, double a1, double a2)
{
    return {name, b0 / a0, b1 / a0, b2 / a0, -a1 / a0, -a2 / a0};
}

std::vector<CSection> TestSections()
{
    std::vector<CSection> sections;
    {
        // alpha is sin(w) / (2 Q), with Q = 0.707 here, 2.0 for the peak and 1.2 for the
        // high-pass.
        const double w = 2 * kPi * 800 / kSampleRate, alpha = std::sin(w) / (2 * 0.707), c = std::cos(w);
        sections.push_back(Cookbook("low-pass 800 Hz", (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha));
    }
    {
        const double w = 2 * kPi * 1000 / kSampleRate, alpha = std::sin(w) / (2 * 2.0), c = std::cos(w);
        // The square root of the peak's amplitude gain, about 1.679. At the centre the section
        // gives a * a, about 2.818, which is +9 dB.
        const double a = std::pow(10.0, 9.0 / 40.0);
        sections.push_back(
            Cookbook("peak +9 dB 1 kHz", 1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a));
    }
    {
        const double w = 2 * kPi * 3000 / kSampleRate, alpha = std::sin(w) / (2 * 1.2), c = std::cos(w);
        sections.push_back(
            Cookbook("high-pass 3 kHz", (1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha));
    }
    // b0 and b2 cancel at 0 Hz and at half the sampling rate, so the gain is zero at both ends and
    // peaks near 1.7 kHz.
    sections.push_back({"resonator", 0.05, 0.0, -0.05, 1.9, -0.95});
    return sections;
}

TEST(BiquadResponses, GainAndPhaseMatchTheFilterRunOnSines)
{
    for (const auto& s : TestSections()) {
        CBiquadGain gain;
        CBiquadPhaseShift phase;
        gain.SetCoefficients(s.b0, s.b1, s.b2, s.a1, s.a2);
        phase.SetCoefficients(s.b0, s.b1, s.b2, s.a1, s.a2);
        // The setter takes the time between samples in seconds, not the rate.
        gain.SetSamplingPeriod(1.0 / kSampleRate);
        phase.SetSamplingPeriod(1.0 / kSampleRate);
        for (double frequency : {200.0, 1000.0, 4000.0}) {
            const CSineMeasurement measured = MeasureSine(frequency, s.b0, s.b1, s.b2, s.a1, s.a2);
            // Decibels make the tolerance relative, so a small gain is checked as strictly as a
            // large one.
            EXPECT_NEAR(20 * std::log10(gain.Evaluate(frequency)), 20 * std::log10(measured.gain), 0.1)
                << s.name << " at " << frequency << " Hz";
            // The limit of 1e-3 turn is 0.36 degrees. The distance is circular because the
            // measured lag is known only up to whole turns.
            EXPECT_LT(TurnDistance(phase.Evaluate(frequency), measured.lagTurns), 1e-3)
                << s.name << " at " << frequency << " Hz: " << phase.Evaluate(frequency) << " against "
                << measured.lagTurns;
        }
    }
}

TEST(BiquadResponses, FrequencyLimitsAndSimpleSections)
{
    // A new section passes its input through unchanged: the gain is 1 before any coefficient or
    // sampling period is set.
    CBiquadGain unit;
    EXPECT_EQ(unit.Evaluate(0), 1.0);
    EXPECT_EQ(unit.Evaluate(12345), 1.0);

    CBiquadGain gain;
    CBiquadPhaseShift phase;
    gain.SetCoefficients(0.3, 0.2, 0.1, 0.4, -0.2);
    phase.SetCoefficients(0.3, 0.2, 0.1, 0.4, -0.2);
    // Without a sampling period every frequency is 0 Hz.
    EXPECT_EQ(gain.Evaluate(5000), gain.Evaluate(0));
    gain.SetSamplingPeriod(1.0 / kSampleRate);
    phase.SetSamplingPeriod(1.0 / kSampleRate);
    // Above half the sampling rate the gain stays at its 24000 Hz value, while the phase is 0.
    EXPECT_EQ(gain.Evaluate(30000), gain.Evaluate(24000));
    EXPECT_EQ(phase.Evaluate(30000), 0.0);

    CBiquadGain feedback;
    CBiquadPhaseShift feedbackPhase;
    feedback.SetCoefficients(1, 0, 0, 0.5, 0);
    feedbackPhase.SetCoefficients(1, 0, 0, 0.5, 0);
    // At 0 Hz, y = x + 0.5 y settles at y = 2x. Subtracted feedback would give 2/3, so this also
    // pins the sign convention.
    EXPECT_DOUBLE_EQ(feedback.Evaluate(0), 2.0);
    EXPECT_EQ(feedbackPhase.Evaluate(0), 0.0);
}

TEST(FirstOrderResponses, GainAndPhaseMatchTheFilterRunOnSines)
{
    // y[n] = a0 x[n] + a1 x[n-1] + b1 y[n-1]: a one-pole low-pass and a first-order high-shelf.
    const double sets[][3] = {{0.1, 0.0, 0.9}, {1.2, -0.9, 0.5}, {0.5, 0.5, 0.0}};
    // The second set has gain (1.2 - 0.9) / (1 - 0.5) = 0.6 at 0 Hz and (1.2 + 0.9) / (1 + 0.5) =
    // 1.4 at 24000 Hz, so it lifts the high end.
    for (const auto& c : sets) {
        CMonoQuadGain gain;
        CMonoQuadPhaseShift phase;
        gain.SetCoefficients(c[0], c[1], c[2]);
        phase.SetCoefficients(c[0], c[1], c[2]);
        gain.SetSamplingPeriod(1.0 / kSampleRate);
        phase.SetSamplingPeriod(1.0 / kSampleRate);
        for (double frequency : {200.0, 1000.0, 4000.0}) {
            // The one feedback coefficient goes in as a1, and b2 and a2 are zero, which reduces
            // the second-order loop to first order.
            const CSineMeasurement measured = MeasureSine(frequency, c[0], c[1], 0, c[2], 0);
            EXPECT_NEAR(20 * std::log10(gain.Evaluate(frequency)), 20 * std::log10(measured.gain), 0.1)
                << c[0] << " " << c[1] << " " << c[2] << " at " << frequency << " Hz";
            EXPECT_LT(TurnDistance(phase.Evaluate(frequency), measured.lagTurns), 1e-3)
                << c[0] << " " << c[1] << " " << c[2] << " at " << frequency << " Hz";
        }
    }
}

TEST(FirstOrderResponses, AveragerFreshObjectAndFrequencyLimits)
{
    CMonoQuadGain gain;
    CMonoQuadPhaseShift phase;
    // Unlike a new second-order section, a new first-order one has gain 0, so it silences its
    // input until coefficients are set.
    EXPECT_EQ(gain.Evaluate(1000), 0.0);
    EXPECT_EQ(phase.Evaluate(1000), 0.0);

    gain.SetCoefficients(1, 0, 0);
    phase.SetCoefficients(1, 0, 0);
    EXPECT_EQ(gain.Evaluate(777), 1.0);
    EXPECT_EQ(phase.Evaluate(777), 0.0);

    gain.SetCoefficients(0.5, 0.5, 0);
    phase.SetCoefficients(0.5, 0.5, 0);
    gain.SetSamplingPeriod(1.0 / kSampleRate);
    phase.SetSamplingPeriod(1.0 / kSampleRate);
    EXPECT_DOUBLE_EQ(gain.Evaluate(0), 1.0);
    // The mean of two neighbouring samples has gain cos(w / 2). At 6000 Hz w is pi / 4, so the
    // value is cos(pi / 8), about 0.924. At 24000 Hz neighbouring samples cancel and the gain is
    // 0.
    EXPECT_NEAR(gain.Evaluate(6000), std::cos(kPi * 6000 / kSampleRate), 1e-12);
    EXPECT_NEAR(gain.Evaluate(24000), 0.0, 1e-12);
    EXPECT_EQ(gain.Evaluate(30000), gain.Evaluate(24000));
    EXPECT_EQ(phase.Evaluate(30000), 0.0);
}

// Every response class: created by its own class GUID only, cloned with its values, and its
// stored entries under their exact names.
TEST(FrequencyResponses, RegistryCloneAndStoredNames)
{
    struct {
        const char* classId;
        const char* entries;
    } const classes[] = {
        {Guids::kCBiquadGain, "inputCoeff0 inputCoeff1 inputCoeff2 outputCoeff1 outputCoeff2 invSampleRate"},
        {Guids::kCBiquadPhaseShift, "inputCoeff0 inputCoeff1 inputCoeff2 outputCoeff1 outputCoeff2 invSampleRate"},
        {Guids::kCMonoQuadGain, "inputCoeff0 inputCoeff1 outputCoeff1 invSampleRate"},
        {Guids::kCMonoQuadPhaseShift, "inputCoeff0 inputCoeff1 outputCoeff1 invSampleRate"},
        {Guids::kCFilterCascadeGainResponse, "biquads useOddStage oddFilter"},
    };
    for (const auto& c : classes) {
        std::unique_ptr<Math::IFunction> f(
            static_cast<Math::IFunction*>(Runtime::CreateObject(c.classId, Guids::kIFunction)));
        ASSERT_TRUE(f) << c.classId;
        EXPECT_STREQ(f->GetTypeID(), c.classId);
        // The lookup compares the GUID exactly, so the same digits in lower case must find no
        // class. The request below with the right GUID but another interface must also give null.
        std::string lower(c.classId);
        for (auto& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(Runtime::CreateObject(lower.c_str(), Guids::kIFunction), nullptr) << c.classId;
        EXPECT_EQ(Runtime::CreateObject(c.classId, Guids::kIBinaryFunction), nullptr) << c.classId;

        Serialization::CXmlDataObject document("Response");
        ASSERT_TRUE(f->SerializeTo(document)) << c.classId;
        char* text = nullptr;
        ASSERT_TRUE(document.PrintToString(text));
        // The text is copied first because the caller owns the array from PrintToString and must
        // release it with delete[].
        const std::string printed(text);
        delete[] text;
        std::string entries(c.entries);
        for (std::size_t start = 0; start < entries.size();) {
            // After the last name find gives npos, which min cuts to the length. start then passes
            // the end and the loop stops.
            const std::size_t end = std::min(entries.find(' ', start), entries.size());
            const std::string name = entries.substr(start, end - start);
            // A plain value is stored as an attribute such as invSampleRate="...", a nested object
            // as an element such as <biquads. Either form counts.
            const bool stored =
                printed.find(name + "=\"") != std::string::npos || printed.find("<" + name) != std::string::npos;
            EXPECT_TRUE(stored) << c.classId << " lacks " << name << " in " << printed;
            start = end + 1;
        }
    }

    CBiquadPhaseShift phase;
    phase.SetCoefficients(0.2, 0.1, 0.3, 0.5, -0.25);
    phase.SetSamplingPeriod(1.0 / 44100);
    std::unique_ptr<Math::IFunction> clone(phase.Clone());
    // Exact equality holds only if the clone took over the sampling period as well as the
    // coefficients.
    EXPECT_EQ(clone->Evaluate(3000), phase.Evaluate(3000));
    EXPECT_STREQ(clone->GetTypeID(), Guids::kCBiquadPhaseShift);
}

TEST(FrequencyResponses, MissingEntriesTakeDefaultsOnlyInCompleteStreams)
{
    CBiquadGain source;
    source.SetCoefficients(0.5, 0.25, 0.125, 0.3, -0.1);
    source.SetSamplingPeriod(1.0 / 48000);
    Serialization::CMemDataObject stream;
    ASSERT_TRUE(source.SerializeTo(stream));
    CBiquadGain read;
    EXPECT_TRUE(read.DeSerializeFrom(stream));
    EXPECT_EQ(read.Evaluate(1234), source.Evaluate(1234));

    stream.RemoveAttribute("inputCoeff0");
    // An incremental stream carries only changes, so the missing entry leaves b0 at 0.5 and the
    // read succeeds.
    stream.SetIncremental(true);
    EXPECT_TRUE(read.DeSerializeFrom(stream));
    EXPECT_EQ(read.GetCoefficient(0), 0.5);
    // Read as complete, the same stream fails, yet the object is still updated: b0 falls back to
    // its default and b1 keeps its stored 0.25.
    stream.SetIncremental(false);
    EXPECT_FALSE(read.DeSerializeFrom(stream));
    EXPECT_EQ(read.GetCoefficient(0), 1.0); // the section's default b0
    EXPECT_EQ(read.GetCoefficient(1), 0.25);

    CMonoQuadGain first;
    first.SetCoefficients(0.3, 0.2, 0.6);
    Serialization::CMemDataObject firstStream;
    ASSERT_TRUE(first.SerializeTo(firstStream));
    firstStream.RemoveAttribute("outputCoeff1");
    // The stream is read into the object that wrote it, so the old 0.6 must give way to the
    // default 0 while the stored 0.3 stays.
    EXPECT_FALSE(first.DeSerializeFrom(firstStream));
    EXPECT_EQ(first.GetOutputCoeff1(), 0.0);
    EXPECT_EQ(first.GetInputCoeff0(), 0.3);
}

TEST(FilterCascadeGainResponse, ProductOfStagesAndStoredForm)
{
    CFilterCascadeGainResponse cascade;
    // With no sections and the odd stage off, the product has no factors and is 1.
    EXPECT_EQ(cascade.Evaluate(1000), 1.0);
    cascade.SetUseOddStage(true);
    EXPECT_EQ(cascade.Evaluate(1000), 0.0); // a default first-order stage has no gain

    cascade.GetOddFilter().SetCoefficients(0.2, 0.0, 0.8);
    cascade.GetOddFilter().SetSamplingPeriod(1.0 / kSampleRate);
    const auto sections = TestSections();
    cascade.GetBiquads().Resize(2);
    for (int i = 0; i < 2; ++i) {
        const auto& s = sections[static_cast<std::size_t>(i)];
        cascade.GetBiquads()[i].SetCoefficients(s.b0, s.b1, s.b2, s.a1, s.a2);
        cascade.GetBiquads()[i].SetSamplingPeriod(1.0 / kSampleRate);
    }
    // The stage gains are linear factors, so they multiply; in decibels they would add.
    const double expected = cascade.GetOddFilter().Evaluate(900) * cascade.GetBiquads()[0].Evaluate(900) *
                            cascade.GetBiquads()[1].Evaluate(900);
    EXPECT_DOUBLE_EQ(cascade.Evaluate(900), expected);

    Serialization::CXmlDataObject document("Cascade");
    ASSERT_TRUE(cascade.SerializeTo(document));
    char* text = nullptr;
    ASSERT_TRUE(document.PrintToString(text));
    const std::string printed(text);
    delete[] text;
    // Sections are numbered from 0 under "filter". The space after each element name stops a
    // longer name from matching.
    for (const char* name : {"filterCount=\"2\"", "<filter0 ", "<filter1 ", "useOddStage=\"1\"", "<oddFilter "})
        EXPECT_NE(printed.find(name), std::string::npos) << name << " in " << printed;

    CFilterCascadeGainResponse read;
    EXPECT_TRUE(read.DeSerializeFrom(document));
    EXPECT_EQ(read.GetBiquads().GetSize(), 2);
    EXPECT_DOUBLE_EQ(read.Evaluate(900), expected);
    std::unique_ptr<Math::IFunction> clone(read.Clone());
    EXPECT_DOUBLE_EQ(clone->Evaluate(900), expected);
}

TEST(FilterCascadeGainResponse, StoredCountIsCheckedBeforeTheSectionsChange)
{
    CFilterCascadeGainResponse cascade;
    cascade.GetBiquads().Resize(1);
    // The gain of 2 differs from the default b0 of 1, so it shows whether the old section survived
    // or was replaced by a fresh one.
    cascade.GetBiquads()[0].SetCoefficients(2, 0, 0, 0, 0);

    struct {
        const char* text;
        bool ok;
        int sections;
    } const cases[] = {
        // No count in a complete stream: a failure, the sections kept.
        {"<C useOddStage=\"0\"><biquads/><oddFilter inputCoeff0=\"1\" inputCoeff1=\"0\" outputCoeff1=\"0\" "
         "invSampleRate=\"0\"/></C>",
         false, 1},
        // A count beyond any real cascade is refused before anything is allocated.
        {"<C useOddStage=\"0\"><biquads filterCount=\"2000000000\"/><oddFilter inputCoeff0=\"1\" "
         "inputCoeff1=\"0\" outputCoeff1=\"0\" invSampleRate=\"0\"/></C>",
         false, 1},
        {"<C useOddStage=\"0\"><biquads filterCount=\"-3\"/><oddFilter inputCoeff0=\"1\" inputCoeff1=\"0\" "
         "outputCoeff1=\"0\" invSampleRate=\"0\"/></C>",
         false, 1},
        // Count 0 empties the cascade.
        {"<C useOddStage=\"0\"><biquads filterCount=\"0\"/><oddFilter inputCoeff0=\"1\" inputCoeff1=\"0\" "
         "outputCoeff1=\"0\" invSampleRate=\"0\"/></C>",
         true, 0},
    };
    for (const auto& c : cases) {
        // Each case reads into its own copy, so an earlier case cannot change the starting point
        // of the next.
        CFilterCascadeGainResponse read(cascade);
        Serialization::CXmlDataObject document("C");
        ASSERT_TRUE(document.Parse(c.text));
        EXPECT_EQ(read.DeSerializeFrom(document), c.ok) << c.text;
        EXPECT_EQ(read.GetBiquads().GetSize(), c.sections) << c.text;
        // The case that empties the cascade has no section 0 to look at.
        if (c.sections == 1) {
            EXPECT_EQ(read.GetBiquads()[0].GetCoefficient(0), 2.0) << c.text;
        }
    }
}

} // namespace
