// The parameters of real Linux VST3 plug-ins (Debian's zam-plugins) through the parameter
// adapters: names, ranges and texts as the plug-in gives them, and a value set through an
// adapter reaching the plug-in's processing.

#include "audio/pluginhost/vst3/VST3ParamAdapters.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace Corvel::Audio::VST3Host;
using namespace CorvelExt::VST3Interfaces;
namespace Zam = CorvelTest::ZamPlugins;

namespace {

// Puts a CVST3HostParamsAdapter over the controller of a loaded ZamDelay or ZamEQ2 and checks it
// in both directions. Reading is checked by looking parameters up by name and comparing their
// descriptions; writing is checked by ear, so to speak, by setting plain values and measuring the
// audio that the processing core then gives. The rendering tests let the plug-in run for a while
// after a change before they measure. Each test ends by detaching the adapter from the controller,
// while the hosted parts are still loaded.
constexpr double kZamParamsRate = 48000.0;

std::string ParamText(const Corvel::DataModel::Objects::ICaptureParam& param, double value)
{
    char* text = nullptr;
    // The converter allocates the text with new[] and the caller owns it. A null text is read as
    // an empty one.
    param.GetInfo().GetValueToText()->ValueToText(value, &text);
    std::string result = text ? text : "";
    delete[] text;
    return result;
}

// Searches the exposed parameters only and returns the first match. A missing name is recorded as
// a failure that does not stop the test, so a caller that gets null decides how to go on.
Corvel::DataModel::Objects::ICaptureParam* ParamNamed(CVST3HostParamsAdapter& params, const char* name)
{
    for (int i = 0; i < params.GetCount(); ++i) {
        if (std::string(params.GetItem(i)->GetInfo().GetName()) == name)
            return params.GetItem(i);
    }
    ADD_FAILURE() << "no parameter named " << name;
    return nullptr;
}

// What the plug-in should say of one parameter, with min and max as plain values in its unit. A
// parameter without a unit has a single space there, not an empty string.
struct SExpectedParam {
    const char* name;
    const char* unit;
    double min;
    double max;
    Corvel::DataModel::EParamType type;
};

void ExpectParams(CVST3HostParamsAdapter& params, const std::vector<SExpectedParam>& expected)
{
    for (const SExpectedParam& entry : expected) {
        SCOPED_TRACE(entry.name);
        const auto* param = ParamNamed(params, entry.name);
        // ParamNamed has already reported the missing name; going on lets the remaining entries
        // still be compared.
        if (!param)
            continue;
        const auto& info = param->GetInfo();
        EXPECT_STREQ(info.GetUnit(), entry.unit);
        EXPECT_NEAR(info.GetMin(), entry.min, 1e-6);
        EXPECT_NEAR(info.GetMax(), entry.max, 1e-6);
        EXPECT_EQ(info.GetType(), entry.type);
    }
}

// Root mean square of the samples from the given index on, which lets a caller leave out the start
// of a run. The index has to be below the size, or the mean has no samples to divide by. A steady
// sine of amplitude 0.25 gives 0.25 / sqrt(2), about 0.177.
double Rms(const std::vector<float>& samples, std::size_t from)
{
    double sum = 0;
    for (std::size_t i = from; i < samples.size(); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(samples.size() - from));
}

} // namespace

TEST(VST3HostedZamParams, ZamDelaysParametersCarryTheirNamesRangesFlagsAndTexts)
{
    const std::string bundle = Zam::Bundle("ZamDelay");
    if (bundle.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    Zam::SHostedZam hosted;
    ASSERT_TRUE(Zam::LoadZam(bundle, hosted, kZamParamsRate, 512));
    CVST3HostParamsAdapter params(hosted.parts->controller.Get(), hosted.core.get());
    // Fatal, because the checks below address parameters by fixed index.
    ASSERT_EQ(params.GetCount(), 11);
    using Corvel::DataModel::kParamTypeBoolean;
    using Corvel::DataModel::kParamTypeInteger;
    using Corvel::DataModel::kParamTypeReal;
    ExpectParams(params, {{"Time", "ms", 1, 8000, kParamTypeReal},
                          {"LPF", "Hz", 20, 20000, kParamTypeReal},
                          {"Divisor", " ", 1, 5, kParamTypeInteger},
                          {"Output Gain", "dB", -60, 0, kParamTypeReal},
                          {"Sync BPM", " ", 0, 1, kParamTypeBoolean}});

    // The plug-in's own bookkeeping parameters: read-only and hidden, a hidden program change.
    auto* bufferSize = params.GetAdapter(0);
    EXPECT_TRUE(bufferSize->IsReadOnly());
    EXPECT_TRUE(bufferSize->IsHidden());
    const double frames = bufferSize->GetValue();
    bufferSize->SetValue(64);
    EXPECT_EQ(bufferSize->GetValue(), frames) << "a read-only parameter is not written";
    // The search gives the index of the parameter that carries the flag, or -1 when there is none,
    // as for the bypass flag below.
    EXPECT_EQ(params.FindParameterWithFlag(ParameterInfo::kIsProgramChange), 2);
    EXPECT_TRUE(params.GetAdapter(2)->IsHidden());
    EXPECT_EQ(params.FindParameterWithFlag(ParameterInfo::kIsBypass), -1);

    auto* time = ParamNamed(params, "Time");
    ASSERT_NE(time, nullptr);
    time->SetValue(250.0);
    // The value is kept in normalised form: 250 ms in the range 1 to 8000 is 249 / 7999, about
    // 0.0311, and is mapped back on reading, hence the tolerance.
    EXPECT_NEAR(time->GetValue(), 250.0, 1e-6);
    EXPECT_EQ(ParamText(*time, 250.0), "250.000000");
    double parsed = 0;
    ASSERT_TRUE(time->GetInfo().GetValueToText()->TextToValue("1234.5", &parsed));
    EXPECT_NEAR(parsed, 1234.5, 1e-6);
    params.DetachController();
}

TEST(VST3HostedZamParams, ADelaySetThroughTheAdapterReachesZamDelaysProcessing)
{
    const std::string bundle = Zam::Bundle("ZamDelay");
    if (bundle.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    Zam::SHostedZam hosted;
    ASSERT_TRUE(Zam::LoadZam(bundle, hosted, kZamParamsRate, 512));
    CVST3HostParamsAdapter params(hosted.parts->controller.Get(), hosted.core.get());
    // Plain values: 100 ms, no feedback, all wet, no tempo sync.
    const double delayMs = 100.0;
    ParamNamed(params, "Time")->SetValue(delayMs);
    ParamNamed(params, "Feedback")->SetValue(0.0);
    ParamNamed(params, "Dry/Wet")->SetValue(1.0);
    ParamNamed(params, "Sync BPM")->SetValue(0.0);
    // Half a second of silence at the new settings, so that the delay has settled before the
    // impulse comes.
    Zam::RunMono(*hosted.core, std::vector<float>(24000, 0.0f), 512);

    std::vector<float> impulse(12000, 0.0f);
    // The 12000 frames last 250 ms, long enough to hold an echo after 100 ms.
    impulse[0] = 1.0f;
    const std::vector<float> output = Zam::RunMono(*hosted.core, impulse, 512);
    // Compared by magnitude, so an echo with inverted sign is found too.
    const auto peak = std::max_element(output.begin(), output.end(),
                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    // 100 ms at 48 kHz puts the echo at sample 4800; 8 samples either way are allowed.
    EXPECT_NEAR(peak - output.begin(), std::lround(delayMs / 1000.0 * kZamParamsRate), 8);
    EXPECT_GT(std::fabs(*peak), 0.05f);
    params.DetachController();
}

TEST(VST3HostedZamParams, ZamEQ2sParametersCarryTheirNamesAndAGainSetReachesItsOutput)
{
    const std::string bundle = Zam::Bundle("ZamEQ2");
    if (bundle.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    Zam::SHostedZam hosted;
    ASSERT_TRUE(Zam::LoadZam(bundle, hosted, kZamParamsRate, 512));
    CVST3HostParamsAdapter params(hosted.parts->controller.Get(), hosted.core.get());
    ASSERT_EQ(params.GetCount(), 15);
    using Corvel::DataModel::kParamTypeBoolean;
    using Corvel::DataModel::kParamTypeReal;
    ExpectParams(params, {{"Boost/Cut 1", "dB", -50, 20, kParamTypeReal},
                          {"Bandwidth 1", " ", 0.1, 6, kParamTypeReal},
                          {"Frequency 1", "Hz", 20, 14000, kParamTypeReal},
                          {"Master Gain", "dB", -12, 12, kParamTypeReal},
                          {"Peaks ON", " ", 0, 1, kParamTypeBoolean}});

    auto* gain = ParamNamed(params, "Master Gain");
    ASSERT_NE(gain, nullptr);
    // The text is asked for a value the parameter does not have to hold: nothing is set to -6
    // here.
    EXPECT_EQ(ParamText(*gain, -6.0), "-6.000000");
    std::vector<float> sine(9600);
    // One period is 48 samples, so the 9600 hold 200 whole periods and runs can follow each other
    // without a jump in phase. The second half, which Rms measures, holds 100 of them.
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / kZamParamsRate));
    // The level at the gain the plug-in loads with. The final check counts on that gain being 0
    // dB.
    const double unity = Rms(Zam::RunMono(*hosted.core, sine, 512), 4800);
    gain->SetValue(-12.0);
    Zam::RunMono(*hosted.core, sine, 512); // the gain may glide
    const double lowered = Rms(Zam::RunMono(*hosted.core, sine, 512), 4800);
    // About 0.177 is expected of this sine at unity gain; a silent output would make the ratio
    // below meaningless.
    ASSERT_GT(unity, 0.1);
    // -12 dB is a ratio of about 0.251 between the two levels.
    EXPECT_NEAR(20.0 * std::log10(lowered / unity), -12.0, 0.5);
    params.DetachController();
}
