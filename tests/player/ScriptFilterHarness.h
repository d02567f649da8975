/*
 * Gives the player tests a host in miniature: builders for setups, MIDI events and throw-away
 * script folders, and a harness that owns one filter with its property set and stereo buffers. The
 * setters only stage a value and mark it dirty; Apply then hands all staged changes to the filter
 * together. FillSine writes the input and Process renders it into the output, both within the
 * block length given at construction. Outputs and status are read from values the filter has
 * stored, so Refresh comes first when a test needs current ones.
 */
#pragma once

// Drives a scripting filter the way the plug-in does: properties with change flags, blocks of
// stereo audio with optional MIDI, output data refreshes.

#include "audio/dsp/AudioStream.h"
#include "audio/dsp/FilterProperties.h"
#include "audio/dsp/MIDITarget.h"
#include "audio/dsp/ValueVectors.h"
#include "player/QuenvoFilter.h"

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace ScriptFilterTesting {

// Three-byte MIDI messages, the first at time 1 and each next one spacing later.
using MIDIMessages = std::vector<std::array<unsigned char, 3>>;
// With a spacing of 10, three messages are stamped 1, 11 and 21.
inline Corvel::Audio::MIDI::CMIDIEventArray MakeMIDIEvents(const MIDIMessages& messages, double spacing)
{
    Corvel::Audio::MIDI::CMIDIEventArray events;
    double time = 1.0;
    for (const auto& message : messages) {
        Corvel::Audio::MIDI::CMIDIEvent event;
        std::memcpy(event.GetData(), message.data(), message.size());
        event.SetTimeStamp(time);
        events.Append(event);
        time += spacing;
    }
    return events;
}

using PluginsFilters::CQuenvoFilter;

inline std::string DataPath(const char* name)
{
    return std::string(CORVEL_TEST_DATA_DIR) + "/" + name;
}

// The key text of the test scripts encrypted with
// "openssl enc -aes-128-cbc -K 00112233445566778899aabbccddeeff -iv 0...0".
inline constexpr const char* kTestKeyText = "00112233445566778899aabbccddeeff";

// The defaults give the fixed parameter lists and gain.cxx from the test data; tests that write
// their own scripts pass their temporary folder.
inline CQuenvoFilter::FilterSetup MakeSetup(const char* defaultScript = "gain.cxx", bool custom = false,
                                            bool hide = false, const std::string& folder = CORVEL_TEST_DATA_DIR)
{
    CQuenvoFilter::FilterSetup setup;
    setup.factoryScriptsFolder = folder;
    setup.defaultScript = defaultScript;
    setup.useCustomParameters = custom;
    setup.hideUnusedParameters = hide;
    // Stops one byte short so that a longer text leaves the last byte for the terminator; strncpy
    // fills the rest with zeros after a shorter one.
    std::strncpy(setup.keyText, kTestKeyText, sizeof setup.keyText - 1);
    return setup;
}

// A folder of its own below the test program's temporary folder, removed afterwards.
class CTempFolder {
public:
    // The name alone tells folders apart, so two alive at once under one name would delete each
    // other's files.
    explicit CTempFolder(const char* name)
        : m_path(std::filesystem::temp_directory_path() / ("scriptfilter-" + std::string(name)))
    {
        // Clears what a run that ended before its destructor may have left behind.
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~CTempFolder()
    {
        // Takes a failed removal as a code; an exception leaving the destructor would end the test
        // program.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string Write(const char* name, const std::string& text) const
    {
        const std::string path = (m_path / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a filter is given its path.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

class CFilterHarness {
public:
    static constexpr int kChannels = 2;

    explicit CFilterHarness(const CQuenvoFilter::FilterSetup& setup, int maxBlock = 512, double rate = 48000.0)
        : filter(std::make_unique<CQuenvoFilter>(setup, kChannels, kChannels))
    {
        Corvel::Audio::DSP::FilterInitSettings settings;
        settings.maxBlockSize = maxBlock;
        settings.ioConfigurationIndex = 1; // 2 in, 2 out
        filter->Init(rate, settings);
        // Needs the constructed filter, whose lists give the property set its shape.
        properties.InitFromFilter(*filter);
        for (int c = 0; c < kChannels; ++c) {
            input[c].assign(static_cast<std::size_t>(maxBlock), 0.0f);
            output[c].assign(static_cast<std::size_t>(maxBlock), 0.0f);
        }
    }

    // Sends the properties with their change flags, then clears the flags.
    bool Apply()
    {
        const bool prepared = filter->ApplyProperties(properties);
        properties.ClearAllFlags();
        return prepared;
    }
    void SetScript(const std::string& path)
    {
        // String 0 is the script file. The flag is set even for an unchanged text, so a test can
        // send the same path twice.
        properties.Strings().Attach(0, Corvel::Audio::DSP::NewStringItem(path.c_str()));
        properties.Flags(Corvel::Audio::DSP::kFilterValueStrings)[0].SetDirty();
    }
    void SetString(int index, const char* text)
    {
        properties.Strings().Attach(index, Corvel::Audio::DSP::NewStringItem(text));
        properties.Flags(Corvel::Audio::DSP::kFilterValueStrings)[index].SetDirty();
    }
    void SetParam(int index, double value)
    {
        properties.Params().SetValue(index, value);
        properties.Flags(Corvel::Audio::DSP::kFilterValueParams)[index].SetDirty();
    }
    // The script's parameter i as a host index.
    int ScriptParam(int i) const { return filter->GetReservedCount() + i; }

    void FillSine(int count, double frequency = 997.0, double rate = 48000.0)
    {
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < count; ++i)
                input[c][static_cast<std::size_t>(i)] = static_cast<float>(
                    0.8 * std::sin(2.0 * M_PI * frequency * (m_phase + i) / rate + c));
        // Advanced once, after both channels, so they share a start and the next call continues
        // the wave: 256 samples, then 256 more, cover 0 to 511.
        m_phase += count;
    }

    // One block of count samples from input into output.
    void Process(int count, const Corvel::Audio::MIDI::IConstMIDIEvents* midi = nullptr,
                 Corvel::Audio::MIDI::IMIDITarget* target = nullptr)
    {
        // These only point at the harness's buffers and last for this one call.
        Corvel::Audio::DSP::CAudioStream ins[kChannels];
        Corvel::Audio::DSP::CAudioStream outs[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            ins[c] = Corvel::Audio::DSP::CAudioStream(input[c].data(), count);
            outs[c] = Corvel::Audio::DSP::CAudioStream(output[c].data(), count);
        }
        Corvel::Audio::DSP::CAudioStreams inputs(kChannels, ins);
        Corvel::Audio::DSP::CAudioStreams outputs(kChannels, outs);
        Corvel::Audio::DSP::FilterProcessData data;
        data.inputs = &inputs;
        data.outputs = &outputs;
        data.samplesCount = count;
        data.midiInput = midi;
        data.midiOutput = target;
        filter->Process(data);
    }

    double Private(int index) const { return filter->GetPrivateOutputParamsValues().GetValue(index); }
    std::string OutputString(int index) const { return filter->GetOutputStringsValues().GetValue(index); }
    std::string Status() const { return OutputString(CQuenvoFilter::kStatusString); }
    std::string LogText() const
    {
        std::ifstream file(filter->GetLogFilePath());
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    void Refresh()
    {
        filter->UpdateOutputData();
        filter->UpdateOutputStrings();
    }
    // What the log file holds, flushed.
    std::string FlushedLog()
    {
        filter->GetLog().GetLog().Flush();
        return LogText();
    }

    // Declared before the properties, so it is destroyed after them.
    std::unique_ptr<CQuenvoFilter> filter;
    Corvel::Audio::DSP::CFilterProperties properties;
    std::vector<float> input[kChannels];
    std::vector<float> output[kChannels];

private:
    long m_phase = 0;
};

} // namespace ScriptFilterTesting
