/*
 * Keeps a bank of programs in memory and answers the preset interface from it. Parameter and name
 * calls act on the current program, which SetProgram selects, so a caller that walks the bank has
 * to switch programs first. The setters add a line to calls in the order they arrive, while a
 * chunk handed in is kept as raw bytes and leaves the programs as they were.
 */
#pragma once

// A VST2 plug-in as the preset files see it, without a module: programs of named parameter
// values, or opaque chunks, and a log of every call that changes it.

#include "audio/pluginhost/vst2/VST2PresetFormat.h"

#include <string>
#include <vector>

namespace VST2PresetTesting {

class CFakePresetPlugin : public Corvel::Audio::VSTHost::IVST2PresetPlugin {
public:
    struct SProgram {
        std::string name;
        std::vector<float> values;
    };

    // Needs at least one program, because the parameter count is read from the first one. With 2
    // programs and 3 parameters the bank holds "Program 0" and "Program 1", each with three values
    // of 0.5.
    CFakePresetPlugin(int programs, int parameters, bool chunks = false) : m_chunks(chunks)
    {
        for (int p = 0; p < programs; ++p)
            m_programs.push_back({"Program " + std::to_string(p), std::vector<float>(parameters, 0.5f)});
    }

    std::int32_t GetUniqueID() const override { return 0x46616b65; } // "Fake"
    std::int32_t GetPluginVersion() const override { return 1200; }
    int GetParameterCount() const override { return static_cast<int>(m_programs[0].values.size()); }
    int GetProgramCount() const override { return static_cast<int>(m_programs.size()); }
    bool HasProgramChunks() const override { return m_chunks; }

    float GetParameter(int index) override { return Current().values.at(index); }
    void SetParameter(int index, float value) override
    {
        calls.push_back("setParameter " + std::to_string(index));
        Current().values.at(index) = value;
    }
    int GetProgram() override { return m_current; }
    void SetProgram(int index) override
    {
        // The index is logged and stored unchecked; one outside the bank throws from at() at the
        // next use of the current program.
        calls.push_back("setProgram " + std::to_string(index));
        m_current = index;
    }
    std::string GetProgramName() override { return Current().name; }
    void SetProgramName(const char* name) override
    {
        calls.push_back(std::string("setProgramName ") + name);
        Current().name = name;
    }
    std::int64_t GetChunk(bool program, const void*& data) override
    {
        if (chunkSizeOverride) {
            data = nullptr;
            return chunkSizeOverride;
        }
        // The bytes live in a member so that data stays valid after the return; the next chunk
        // built here replaces them.
        m_givenChunk = program ? "program chunk of " + Current().name : "bank chunk";
        data = m_givenChunk.data();
        return static_cast<std::int64_t>(m_givenChunk.size());
    }
    void SetChunk(bool program, const void* data, std::int64_t size) override
    {
        calls.push_back(program ? "setChunk program" : "setChunk bank");
        receivedChunk.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }

    SProgram& Current() { return m_programs.at(m_current); }
    SProgram& Program(int index) { return m_programs.at(index); }

    std::vector<std::string> calls;
    std::string receivedChunk;
    // A size other than 0 is answered instead of a chunk, without bytes.
    std::int64_t chunkSizeOverride = 0;

private:
    std::vector<SProgram> m_programs;
    int m_current = 0;
    bool m_chunks;
    std::string m_givenChunk;
};

} // namespace VST2PresetTesting
