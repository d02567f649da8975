#pragma once

// The VST2 preset files: programs (".fxp") and banks (".fxb"). Every 32-bit field is big-endian,
// parameter values are big-endian IEEE floats. A program is a 56-byte header ("CcnK", byte size,
// "FxCk" or "FPCh", format version, plug-in identifier and version, parameter count, a 28-byte
// name) followed by the values, or by a chunk size and an opaque chunk (60-byte header). A bank
// is a 156-byte header (program count, then 128 bytes whose first word is the current program in
// format version 2) followed by one program record per program, or by a chunk size and an opaque
// chunk (160-byte header). Magics are accepted in either byte order, as some writers stored them.
//
// The format needs of the plug-in only what IVST2PresetPlugin gives, so that it can be read and
// written without a plug-in module.

#include <cstdint>
#include <string>

namespace Corvel::Audio::VSTHost {

// What the preset files read from and write to a hosted VST2 plug-in (GUI thread).
class IVST2PresetPlugin {
public:
    virtual std::int32_t GetUniqueID() const = 0;
    virtual std::int32_t GetPluginVersion() const = 0;
    virtual int GetParameterCount() const = 0;
    virtual int GetProgramCount() const = 0;
    // Whether the plug-in keeps its programs and banks as opaque chunks.
    virtual bool HasProgramChunks() const = 0;

    virtual float GetParameter(int index) = 0;
    virtual void SetParameter(int index, float value) = 0;
    virtual int GetProgram() = 0;
    virtual void SetProgram(int index) = 0;
    // The current program's name.
    virtual std::string GetProgramName() = 0;
    virtual void SetProgramName(const char* name) = 0;
    // The program's (program true) or the bank's chunk: its size and its bytes, which the plug-in
    // owns until its next call. A negative size, or bytes missing for a positive size, is no chunk.
    virtual std::int64_t GetChunk(bool program, const void*& data) = 0;
    virtual void SetChunk(bool program, const void* data, std::int64_t size) = 0;

protected:
    ~IVST2PresetPlugin() = default;
};

namespace PresetFormat {

inline constexpr int kProgramHeaderSize = 56;     // up to the first parameter value
inline constexpr int kProgramChunkHeaderSize = 60; // up to the chunk
inline constexpr int kBankHeaderSize = 156;       // up to the first program
inline constexpr int kBankChunkHeaderSize = 160;  // up to the chunk
inline constexpr int kProgramNameSize = 28;
// Larger files are neither read nor written.
inline constexpr std::int64_t kMaxFileSize = std::int64_t(256) << 20;

// Applies a program or bank file's bytes to the plug-in. On false (with the reason in error) the
// file was refused and the plug-in was not touched: every record is checked before the first one
// is applied. Programs beyond the plug-in's count are ignored, never selected.
bool Apply(IVST2PresetPlugin& plugin, const std::string& bytes, std::string& error);

// The plug-in's current program as a program file, or all of its programs as a bank file (the
// plug-in ends on the program that was current, with the values it had). False (with the reason
// in error) when the plug-in gives no chunk that fits a file.
bool WriteProgram(IVST2PresetPlugin& plugin, std::string& bytes, std::string& error);
bool WriteBank(IVST2PresetPlugin& plugin, std::string& bytes, std::string& error);

} // namespace PresetFormat

} // namespace Corvel::Audio::VSTHost
