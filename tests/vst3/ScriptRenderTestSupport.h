#pragma once

// A script rendered by the command-line host through a copy of the built bundle: a quiet tone in,
// the host's exit status and its output (the instance's log among it) out.

#include "platform/processes/Process.h"
#include "support/CommandOutput.h"
#include "vst3/BundleCopyTestSupport.h"
#include "vst3host/AudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace ScriptRenderTesting {

// The frames each render takes.
inline constexpr int kToneFrames = 4096;

// A quiet tone: the script runs only on blocks that are not silent.
inline void WriteTone(const std::string& path, int frames)
{
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<float>(0.25 * std::sin(0.06 * i));
    const float* channels[] = {samples.data(), samples.data()};
    Corvel::Tools::VST3Host::CWavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Create(path, 2, 44100, frames, error)) << error;
    ASSERT_TRUE(writer.Write(channels, 2, frames));
    ASSERT_TRUE(writer.Close(error)) << error;
}

struct SRender {
    int status = -1;
    std::string output;
};

// Renders the tone with script as the bundle copy's script (in a folder named after name) and the
// log on; environment ("CORVEL_SCRIPT_JIT=off") is put before the host's command line, options
// ("--block 64") after the render's own.
inline SRender RenderScript(const char* bundleDir, const char* hostExe, const std::string& name,
                            const std::string& script, const std::string& environment = {},
                            const std::string& options = {})
{
    BundleCopyTesting::CBundleCopy bundle(bundleDir, name);
    std::ofstream(bundle.Script(), std::ios::trunc) << script;
    const std::string tone = (bundle.Folder() / "tone.wav").string();
    WriteTone(tone, kToneFrames);
    SRender render;
    render.status = Corvel::Platform::RunShellCommand(
        (environment + (environment.empty() ? "" : " ") + CorvelTest::ShellQuoted(hostExe) + " render " +
         CorvelTest::ShellQuoted(bundle.Bundle().string()) + " --in " + CorvelTest::ShellQuoted(tone) + " --log " +
         options + " 2>&1")
            .c_str(),
        &render.output);
    return render;
}

} // namespace ScriptRenderTesting
