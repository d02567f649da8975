#pragma once

// Basic types, result codes and 16-byte identifiers of the VST 3 binary interface, as a Linux
// x86-64 module exchanges them with its host. Everything under src/vst3/interfaces/ lives in
// CorvelExt::VST3Interfaces and keeps the interface's own type and member names, so that code
// reading like the public interface documentation stays recognisable.

#include <cstdint>

// Calling convention of interface methods and entry points: the platform's default on Linux.
#define CORVEL_VST3_API

namespace CorvelExt::VST3Interfaces {

using int8 = char; // as the interface has it: identifiers are arrays of plain char
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TSize = int64;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using CString = const char8*;
using FIDString = const char8*;
using String128 = TChar[128];
using TUID = int8[16];

inline constexpr TBool kTBoolFalse = 0;
inline constexpr TBool kTBoolTrue = 1;

// Result codes of the non-COM platforms.
enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// Types of the audio-plug-in interfaces.
using ParamID = uint32;
using ParamValue = double;
using UnitID = int32;
using ProgramListID = int32;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using KnobMode = int32;
using CtrlNumber = int16;
using Speaker = uint64;
using SpeakerArrangement = uint64;
using TSamples = int64;
using TQuarterNotes = double;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;
using AttrID = const char8*;
using MessageID = const char8*;

inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;

// Identifier bytes on non-COM platforms: each of the four 32-bit words, most significant byte
// first. Usable as the initialiser of a TUID array.
#define CORVEL_VST3_INLINE_UID(l1, l2, l3, l4)                                                    \
    {                                                                                              \
        static_cast<char>(((l1) >> 24) & 0xFF), static_cast<char>(((l1) >> 16) & 0xFF),            \
            static_cast<char>(((l1) >> 8) & 0xFF), static_cast<char>((l1) & 0xFF),                 \
            static_cast<char>(((l2) >> 24) & 0xFF), static_cast<char>(((l2) >> 16) & 0xFF),        \
            static_cast<char>(((l2) >> 8) & 0xFF), static_cast<char>((l2) & 0xFF),                 \
            static_cast<char>(((l3) >> 24) & 0xFF), static_cast<char>(((l3) >> 16) & 0xFF),        \
            static_cast<char>(((l3) >> 8) & 0xFF), static_cast<char>((l3) & 0xFF),                 \
            static_cast<char>(((l4) >> 24) & 0xFF), static_cast<char>(((l4) >> 16) & 0xFF),        \
            static_cast<char>(((l4) >> 8) & 0xFF), static_cast<char>((l4) & 0xFF)                  \
    }

// Declares the interface identifier of the enclosing interface class.
#define CORVEL_VST3_DECLARE_IID(l1, l2, l3, l4)                                                   \
    static constexpr ::CorvelExt::VST3Interfaces::TUID iid = CORVEL_VST3_INLINE_UID(l1, l2, l3, l4)

// Compares two 16-byte identifiers; null never matches.
bool IsSameTUID(const void* a, const void* b);

// A 16-byte identifier held by value (class and interface identifiers alike), with the
// 32-hexadecimal-digit text that preset files and stored references use.
class CUniqueID {
public:
    constexpr CUniqueID() = default;
    static constexpr CUniqueID FromWords(uint32 l1, uint32 l2, uint32 l3, uint32 l4)
    {
        CUniqueID id;
        const uint32 words[4] = {l1, l2, l3, l4};
        for (int w = 0; w < 4; ++w) {
            for (int b = 0; b < 4; ++b)
                id.m_bytes[w * 4 + b] = static_cast<char>((words[w] >> (24 - 8 * b)) & 0xFF);
        }
        return id;
    }
    // Null gives the all-zero identifier.
    static CUniqueID FromTUID(const void* tuid);
    // Exactly 32 hexadecimal digits (either case); false leaves id unchanged.
    static bool FromString(const char* text, CUniqueID& id);

    const TUID& GetTUID() const { return m_bytes; }
    constexpr uint32 GetWord(int index) const
    {
        uint32 word = 0;
        for (int b = 0; b < 4; ++b)
            word = (word << 8) | static_cast<uint8>(m_bytes[index * 4 + b]);
        return word;
    }
    bool IsValid() const; // not all zero
    // 32 upper-case hexadecimal digits and a terminator.
    void ToString(char text[33]) const;
    void CopyTo(TUID tuid) const;

    bool operator==(const CUniqueID& other) const;
    bool operator!=(const CUniqueID& other) const { return !(*this == other); }

private:
    TUID m_bytes = {};
};

} // namespace CorvelExt::VST3Interfaces
