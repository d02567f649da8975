#pragma once

// One script through a fresh script filter in one script JIT mode, the way the plug-in drives it:
// load, parameter and string changes, blocks of several sizes with MIDI in and out, output
// refreshes. Everything the filter shows is written to a transcript, audio and numbers bit for
// bit, the DSP log last, so that two modes compare with one string comparison.

#include "../ScriptFilterHarness.h"
#include "../../scripting/jit/ScriptJITTranscript.h"

#include "audio/dsp/MIDIEvent.h"
#include "audio/dsp/MIDITarget.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace ScriptFilterJITTesting {

using ScriptJITTesting::EScriptJITMode;

struct SFilterScript {
    std::string path;   // the script file
    std::string folder; // the factory scripts folder of the filter
    bool customParameters = false;
    bool hideUnusedParameters = false;
};

inline void AppendHex(std::string& text, std::uint64_t bits)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%llx ", static_cast<unsigned long long>(bits));
    text += buffer;
}

class CFilterRecorder {
public:
    explicit CFilterRecorder(ScriptFilterTesting::CFilterHarness& h) : m_h(h) {}

    void Note(const std::string& line) { text += line + "\n"; }

    void Outputs(int count)
    {
        for (const auto& channel : m_h.output) {
            text += "out ";
            for (int i = 0; i < count; ++i) {
                std::uint32_t bits;
                std::memcpy(&bits, &channel[static_cast<std::size_t>(i)], sizeof bits);
                AppendHex(text, bits);
            }
            text += "\n";
        }
    }

    void MIDI(const Corvel::Audio::MIDI::CBufferMIDITarget& target)
    {
        const auto& events = target.GetEvents();
        text += "midi ";
        for (int i = 0; i < events.GetCount(); ++i) {
            const auto* event = events.GetItem(i);
            const unsigned char* data = event->GetData();
            double time = event->GetTimeStamp();
            std::uint64_t bits;
            std::memcpy(&bits, &time, sizeof bits);
            AppendHex(text, (std::uint64_t{data[0]} << 16) | (std::uint64_t{data[1]} << 8) | data[2]);
            AppendHex(text, bits);
        }
        text += "\n";
    }

    // The output values and strings after a refresh, and whether the script runs.
    void State()
    {
        m_h.Refresh();
        text += std::string("running ") + (m_h.filter->IsRunning() ? "yes" : "no") + "\nparams ";
        const auto& params = m_h.filter->GetOutputParamsValues();
        for (int i = 0; i < params.GetCount(); ++i) {
            const double value = params.GetValue(i);
            std::uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            AppendHex(text, bits);
        }
        text += "\n";
        // The log's file is named for the instance.
        const std::string logPath = m_h.filter->GetLogFilePath();
        const auto& strings = m_h.filter->GetOutputStringsValues();
        for (int i = 0; i < strings.GetCount(); ++i) {
            const char* value = strings.GetValue(i);
            text += "string " + std::to_string(i) + " " +
                    (!value ? "(null)" : value == logPath ? "(the log file)" : value) + "\n";
        }
    }

    std::string text;

private:
    ScriptFilterTesting::CFilterHarness& m_h;
};

// The filter's life with the script in mode, as a transcript. noteCount notes start in the first
// block (a synthesiser plays them all).
inline std::string RunThroughFilter(EScriptJITMode mode, const SFilterScript& script, int noteCount = 3)
{
    using namespace ScriptFilterTesting;
    namespace MIDI = Corvel::Audio::MIDI;
    constexpr int kMaxBlock = 128;

    ScriptJITTesting::CScopedJITMode scoped(mode);
    CFilterHarness h(MakeSetup("none.cxx", script.customParameters, script.hideUnusedParameters, script.folder),
                     kMaxBlock);
    CFilterRecorder record(h);
    h.SetScript(script.path);
    record.Note(std::string("load ") + (h.Apply() ? "prepared" : "not prepared"));
    record.State();

    auto setParam = [&h](int index, double value) {
        if (index < h.properties.Params().GetCount())
            h.SetParam(index, value);
    };
    for (int i = 0; i < 4; ++i)
        setParam(h.ScriptParam(i), i == 3 ? 1e300 : 0.25 * i);
    if (h.properties.Strings().GetCount() > 1)
        h.SetString(1, "differential");
    h.Apply();

    MIDIMessages notes;
    for (int n = 0; n < noteCount; ++n)
        notes.push_back({0x90, static_cast<unsigned char>(48 + 5 * n), static_cast<unsigned char>(60 + 8 * n)});
    notes.push_back({0xB0, 7, 127});
    const MIDI::CMIDIEventArray starts = MakeMIDIEvents(notes, 3.0);
    const MIDI::CMIDIEventArray ends = MakeMIDIEvents({{0x80, 48, 0}, {0xE0, 0, 96}}, 20.0);
    const int blocks[] = {128, 64, 1, 128, 37, 0, 128, 128};
    for (int b = 0; b < static_cast<int>(sizeof blocks / sizeof blocks[0]); ++b) {
        if (b == 4) {
            setParam(h.ScriptParam(0), -1.0);
            setParam(h.ScriptParam(1), 0.75);
            h.Apply();
        }
        MIDI::CConstMIDIEventsView events(b == 0 ? starts : ends);
        MIDI::CBufferMIDITarget target(64);
        h.FillSine(blocks[b]);
        h.Process(blocks[b], b == 0 || b == 3 ? &events : nullptr, &target);
        record.Note("block " + std::to_string(b) + " of " + std::to_string(blocks[b]));
        record.Outputs(blocks[b]);
        record.MIDI(target);
        record.State();
    }
    record.Note("log");
    record.text += h.FlushedLog();
    return record.text;
}

} // namespace ScriptFilterJITTesting
