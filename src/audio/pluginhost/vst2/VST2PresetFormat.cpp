/*
 * Translates between the bytes of a preset file and calls on the plug-in, in both directions.
 * Apply checks the shared header, then branches on the kind word to a single parameter program, an
 * opaque chunk or a bank of program records, and changes the plug-in only once the checks of that
 * branch have passed. The writers choose between chunk and parameter values by HasProgramChunks
 * and check sizes before appending. A bank of records has to select the programs one after
 * another, as names and values are reached through the current program, so both directions finish
 * by returning to the current one.
 */
#include "audio/pluginhost/vst2/VST2PresetFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace Corvel::Audio::VSTHost::PresetFormat {

namespace {

// Packs four characters into a word, the first one highest: "CcnK" gives 0x43636E4B, which is what
// ReadWord returns for those bytes in file order. Going through uint8_t keeps a character with its
// top bit set from spreading ones into the higher bytes.
constexpr std::uint32_t FourCC(const char (&text)[5])
{
    return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16) |
           (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

constexpr std::uint32_t kChunkMagic = FourCC("CcnK");
constexpr std::uint32_t kProgramValues = FourCC("FxCk");
constexpr std::uint32_t kProgramChunk = FourCC("FPCh");
constexpr std::uint32_t kBankPrograms = FourCC("FxBk");
constexpr std::uint32_t kBankChunk = FourCC("FBCh");

// Offsets shared by programs and banks.
constexpr int kKindAt = 8;
constexpr int kFormatVersionAt = 12;
constexpr int kCountAt = 24; // parameters of a program, programs of a bank
constexpr int kNameAt = 28;
constexpr int kBankCurrentProgramAt = 28; // format version 2
// The magic and the byte size are not counted in the byte size.
constexpr int kUncountedSize = 8;

// Magics match in either byte order: some writers stored them as little-endian words.
bool IsMagic(std::uint32_t word, std::uint32_t magic)
{
    // A file that starts with the bytes "KncC" is thus accepted as "CcnK". The swap applies to
    // magics alone; counts, sizes and values are still read as big-endian.
    return word == magic || word == __builtin_bswap32(magic);
}

// Does no bounds check: the caller must know that at + 4 lies within bytes. Assembling the word
// byte by byte makes it independent of the machine's byte order and of alignment.
std::uint32_t ReadWord(const std::string& bytes, std::int64_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

std::int32_t ReadInt(const std::string& bytes, std::int64_t at)
{
    // A word with its top bit set comes out negative, so the counts and sizes read through here
    // are tested for less than zero before use.
    return static_cast<std::int32_t>(ReadWord(bytes, at));
}

float ReadFloat(const std::string& bytes, std::int64_t at)
{
    return std::bit_cast<float>(ReadWord(bytes, at));
}

std::string ReadName(const std::string& bytes, std::int64_t at)
{
    const char* name = bytes.data() + at;
    // A name may fill its 28 bytes without a terminating zero, so the length is bounded by the
    // field and not left to the string constructor.
    return std::string(name, strnlen(name, kProgramNameSize));
}

void AppendWord(std::string& bytes, std::uint32_t word)
{
    const char big[4] = {char(word >> 24), char(word >> 16), char(word >> 8), char(word)};
    bytes.append(big, 4);
}

void AppendInt(std::string& bytes, std::int64_t value)
{
    // Keeps the low 32 bits. The file and chunk sizes passed here have been held to kMaxFileSize,
    // 2 to the power 28, and so fit.
    AppendWord(bytes, static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
}

// The current program's name in its 28 bytes: at most 27 characters, padded with zeros.
void AppendProgramName(IVST2PresetPlugin& plugin, std::string& bytes)
{
    std::string name = plugin.GetProgramName();
    // The first resize cuts at a zero inside the name or after 27 characters, the second pads to
    // 28, so at least one zero ends the field. "Lead" becomes 4 characters and 24 zeros.
    name.resize(strnlen(name.c_str(), std::min<std::size_t>(name.size(), kProgramNameSize - 1)));
    name.resize(kProgramNameSize, '\0');
    bytes += name;
}

// The fields every program and bank header starts with.
void AppendHeader(std::string& bytes, std::int64_t totalSize, std::uint32_t kind, IVST2PresetPlugin& plugin, int count)
{
    AppendWord(bytes, kChunkMagic);
    // A program with two parameters is 56 + 8 = 64 bytes long and stores 56 here. Apply does not
    // read this field; it goes by the real length of the data.
    AppendInt(bytes, totalSize - kUncountedSize);
    AppendWord(bytes, kind);
    // The format version. Banks are written as version 1 too, so ApplyBank takes no current
    // program from them.
    AppendInt(bytes, 1);
    AppendInt(bytes, plugin.GetUniqueID());
    AppendInt(bytes, plugin.GetPluginVersion());
    AppendInt(bytes, count);
}

// A program record inside bytes of size n: "CcnK", "FxCk", and values that lie inside the data.
bool CheckProgramRecord(const std::string& bytes, std::int64_t at, std::string& error)
{
    const auto n = static_cast<std::int64_t>(bytes.size());
    // The header must be complete before its fields are read below; this order keeps ReadWord
    // within the data.
    if (at + kProgramHeaderSize > n) {
        error = "a program header is cut off";
        return false;
    }
    if (!IsMagic(ReadWord(bytes, at), kChunkMagic) || !IsMagic(ReadWord(bytes, at + kKindAt), kProgramValues)) {
        error = "a program record is no parameter program (CcnK, FxCk)";
        return false;
    }
    const std::int64_t count = ReadInt(bytes, at + kCountAt);
    if (count < 0) {
        error = "a program has a negative parameter count (" + std::to_string(count) + ")";
        return false;
    }
    // Computed in 64 bits, because 4 * count can pass the 32-bit range for a large count from the
    // file. A record at 0 with 3 parameters needs 56 + 12 = 68 bytes; bytes beyond that are
    // accepted.
    if (at + kProgramHeaderSize + 4 * count > n) {
        error = "a program's " + std::to_string(count) + " parameter values run past the end of the file";
        return false;
    }
    return true;
}

// A record that CheckProgramRecord accepted: its name, and its values up to the plug-in's count.
void ApplyProgramRecord(IVST2PresetPlugin& plugin, const std::string& bytes, std::int64_t at)
{
    plugin.SetProgramName(ReadName(bytes, at + kNameAt).c_str());
    // When the counts differ the smaller one wins: surplus values in the record are ignored, and
    // parameters the record does not cover are not set.
    const std::int64_t count = std::min<std::int64_t>(ReadInt(bytes, at + kCountAt), plugin.GetParameterCount());
    for (std::int64_t i = 0; i < count; ++i)
        plugin.SetParameter(static_cast<int>(i), ReadFloat(bytes, at + kProgramHeaderSize + 4 * i));
}

// The opaque chunk after a header of headerSize bytes, whose last word is the chunk's size.
bool FindChunk(const std::string& bytes, int headerSize, std::int64_t& size, std::string& error)
{
    const auto n = static_cast<std::int64_t>(bytes.size());
    if (n < headerSize) {
        error = "the header is cut off before the chunk size";
        return false;
    }
    // The chunk size sits at byte 56 of a program file and byte 156 of a bank file, right before
    // the chunk.
    size = ReadInt(bytes, headerSize - 4);
    if (size < 0) {
        error = "the chunk size is negative (" + std::to_string(size) + ")";
        return false;
    }
    // Bytes left over after the chunk are tolerated; only a chunk longer than the data is refused.
    if (headerSize + size > n) {
        error = "the chunk of " + std::to_string(size) + " bytes runs past the end of the file";
        return false;
    }
    return true;
}

// Works in two passes over the records, first checking, then applying, so that a damaged later
// record cannot leave the plug-in with half a bank.
bool ApplyBank(IVST2PresetPlugin& plugin, const std::string& bytes, std::int32_t version, std::string& error)
{
    if (static_cast<std::int64_t>(bytes.size()) < kBankHeaderSize) {
        error = "the bank header is cut off";
        return false;
    }
    const std::int64_t fileCount = ReadInt(bytes, kCountAt);
    if (fileCount < 0) {
        error = "the bank has a negative program count (" + std::to_string(fileCount) + ")";
        return false;
    }
    const int pluginCount = std::max(plugin.GetProgramCount(), 0);
    // A file of 128 programs for a plug-in of 16 has just its first 16 records checked and
    // applied.
    const auto count = static_cast<int>(std::min<std::int64_t>(fileCount, pluginCount));
    // An empty bank, or a plug-in without programs, counts as success and changes nothing.
    if (count == 0)
        return true;

    // Every record is as long as the first; all are checked before the plug-in hears of any.
    if (!CheckProgramRecord(bytes, kBankHeaderSize, error))
        return false;
    // With 2 parameters in the first record a record takes 56 + 8 = 64 bytes, so program 0 starts
    // at byte 156 and program 1 at 220.
    const std::int64_t recordSize = kProgramHeaderSize + 4 * std::int64_t(ReadInt(bytes, kBankHeaderSize + kCountAt));
    const auto recordAt = [&](int program) { return kBankHeaderSize + program * recordSize; };
    for (int i = 1; i < count; ++i) {
        if (!CheckProgramRecord(bytes, recordAt(i), error)) {
            error = "program " + std::to_string(i) + ": " + error;
            return false;
        }
    }

    // A bank of format version 2 says which program is current; an older one leaves the
    // plug-in's own.
    int current = plugin.GetProgram();
    if (version >= 2) {
        const std::int32_t stored = ReadInt(bytes, kBankCurrentProgramAt);
        // An index outside the programs being applied is ignored, and the plug-in's own current
        // program stays the choice.
        if (stored >= 0 && stored < count)
            current = stored;
    }
    for (int i = 0; i < count; ++i) {
        // The current program is held back for the end, so that the last SetProgram is the one
        // that selects it.
        if (i == current)
            continue;
        plugin.SetProgram(i);
        ApplyProgramRecord(plugin, bytes, recordAt(i));
    }
    // The current program may lie beyond the records of a short file. It is then selected again,
    // since the loop moved away from it, but receives no name or values.
    if (current >= 0 && current < pluginCount) {
        plugin.SetProgram(current);
        if (current < count)
            ApplyProgramRecord(plugin, bytes, recordAt(current));
    }
    return true;
}

// The plug-in's current program as a record of the bank's and the program file's layout.
void AppendProgramRecord(IVST2PresetPlugin& plugin, int parameterCount, std::string& bytes)
{
    // The size in the header covers this record alone, also when the record goes into a bank.
    AppendHeader(bytes, kProgramHeaderSize + 4 * std::int64_t(parameterCount), kProgramValues, plugin, parameterCount);
    AppendProgramName(plugin, bytes);
    for (int i = 0; i < parameterCount; ++i)
        AppendWord(bytes, std::bit_cast<std::uint32_t>(plugin.GetParameter(i)));
}

// The plug-in's chunk, when it gives one that fits a file after a header of headerSize bytes.
bool TakeChunk(IVST2PresetPlugin& plugin, bool program, int headerSize, std::string& chunk, std::string& error)
{
    const void* data = nullptr;
    const std::int64_t size = plugin.GetChunk(program, data);
    const char* what = program ? "program" : "bank";
    // A size of zero passes even without data and yields an empty chunk; a negative size or a
    // missing pointer is a failure.
    if (size < 0 || (size > 0 && !data)) {
        error = std::string("the plug-in gives no ") + what + " chunk";
        return false;
    }
    // The header is subtracted from the limit instead of added to size, so a huge size from the
    // plug-in cannot overflow the sum.
    if (size > kMaxFileSize - headerSize) {
        error = std::string("the plug-in's ") + what + " chunk of " + std::to_string(size) + " bytes is too large for a file";
        return false;
    }
    // The bytes are copied at once because they belong to the plug-in only until its next call,
    // and the writers query it again for the header.
    if (size > 0)
        chunk.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
    else
        chunk.clear();
    return true;
}

// Tests that a header and count items stay within kMaxFileSize. For 4-byte values after a 56-byte
// header the largest count that passes is 67108850.
bool CheckedCount(int count, std::int64_t itemSize, std::int64_t headerSize, const char* what, std::string& error)
{
    // itemSize is 64 bits wide, so the product is formed in 64 bits although count is an int.
    if (count < 0 || headerSize + count * itemSize > kMaxFileSize) {
        error = std::string("the plug-in's ") + what + " count (" + std::to_string(count) + ") does not fit a file";
        return false;
    }
    return true;
}

} // namespace

bool Apply(IVST2PresetPlugin& plugin, const std::string& bytes, std::string& error)
{
    // 28 bytes reach up to the name field, which puts the magic, kind and version read below
    // inside the data. Longer headers are checked again in the branch that needs them.
    if (bytes.size() < 28) {
        error = "the file is too short for a preset (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    if (static_cast<std::int64_t>(bytes.size()) > kMaxFileSize) {
        error = "the file is too large for a preset";
        return false;
    }
    if (!IsMagic(ReadWord(bytes, 0), kChunkMagic)) {
        error = "the file is no VST2 preset (no CcnK)";
        return false;
    }
    const std::uint32_t kind = ReadWord(bytes, kKindAt);
    const bool bank = IsMagic(kind, kBankPrograms) || IsMagic(kind, kBankChunk);
    const std::int32_t version = ReadInt(bytes, kFormatVersionAt);
    // Banks are read up to version 2 and programs up to 1. A kind that is not recognised is held
    // to the program limit here and refused at the end.
    if (version > (bank ? 2 : 1)) {
        error = "format version " + std::to_string(version) + " is not supported";
        return false;
    }

    if (IsMagic(kind, kProgramValues)) {
        if (!CheckProgramRecord(bytes, 0, error))
            return false;
        ApplyProgramRecord(plugin, bytes, 0);
        return true;
    }
    if (IsMagic(kind, kProgramChunk) || IsMagic(kind, kBankChunk)) {
        const bool program = IsMagic(kind, kProgramChunk);
        const int headerSize = program ? kProgramChunkHeaderSize : kBankChunkHeaderSize;
        std::int64_t size = 0;
        if (!FindChunk(bytes, headerSize, size, error))
            return false;
        // The plug-in gets a pointer into bytes, not a copy of its own, and the size from the
        // file, which FindChunk has held to the data present.
        plugin.SetChunk(program, bytes.data() + headerSize, size);
        // The name follows the chunk, so the header's name is the last one the plug-in is given. A
        // bank chunk's header has no name.
        if (program)
            plugin.SetProgramName(ReadName(bytes, kNameAt).c_str());
        return true;
    }
    if (IsMagic(kind, kBankPrograms))
        return ApplyBank(plugin, bytes, version, error);
    error = "the preset is of an unknown kind";
    return false;
}

// The failing paths return before the first append, so bytes is empty when this gives false.
bool WriteProgram(IVST2PresetPlugin& plugin, std::string& bytes, std::string& error)
{
    bytes.clear();
    if (plugin.HasProgramChunks()) {
        std::string chunk;
        if (!TakeChunk(plugin, true, kProgramChunkHeaderSize, chunk, error))
            return false;
        // The parameter count of a chunk file is not consulted when Apply reads it back; a
        // negative count from the plug-in is written as 0.
        AppendHeader(bytes, kProgramChunkHeaderSize + std::int64_t(chunk.size()), kProgramChunk, plugin,
                     std::max(plugin.GetParameterCount(), 0));
        AppendProgramName(plugin, bytes);
        AppendInt(bytes, static_cast<std::int64_t>(chunk.size()));
        bytes += chunk;
        return true;
    }
    const int parameterCount = plugin.GetParameterCount();
    // This has to precede AppendProgramRecord, which appends without checking the count or the
    // size.
    if (!CheckedCount(parameterCount, 4, kProgramHeaderSize, "parameter", error))
        return false;
    AppendProgramRecord(plugin, parameterCount, bytes);
    return true;
}

bool WriteBank(IVST2PresetPlugin& plugin, std::string& bytes, std::string& error)
{
    bytes.clear();
    const int programCount = std::max(plugin.GetProgramCount(), 0);
    if (plugin.HasProgramChunks()) {
        std::string chunk;
        if (!TakeChunk(plugin, false, kBankChunkHeaderSize, chunk, error))
            return false;
        AppendHeader(bytes, kBankChunkHeaderSize + std::int64_t(chunk.size()), kBankChunk, plugin, programCount);
        // 156 - 28 = 128 zero bytes, which put the chunk size at byte 156 and the chunk at 160,
        // where FindChunk and Apply expect them.
        bytes.append(kBankHeaderSize - kNameAt, '\0');
        AppendInt(bytes, static_cast<std::int64_t>(chunk.size()));
        bytes += chunk;
        return true;
    }
    const int parameterCount = plugin.GetParameterCount();
    if (!CheckedCount(parameterCount, 4, kProgramHeaderSize, "parameter", error))
        return false;
    const std::int64_t recordSize = kProgramHeaderSize + 4 * std::int64_t(parameterCount);
    // Relies on the parameter check above, which keeps recordSize positive and within the limit.
    // 128 programs of 100 parameters take 156 + 128 * 456 = 58524 bytes.
    if (!CheckedCount(programCount, recordSize, kBankHeaderSize, "program", error))
        return false;

    AppendHeader(bytes, kBankHeaderSize + programCount * recordSize, kBankPrograms, plugin, programCount);
    bytes.append(kBankHeaderSize - kNameAt, '\0');
    // The current program is written as it stands, unsaved edits included, and given back to the
    // plug-in afterwards: selecting the others would otherwise lose those edits.
    std::string current;
    // Must be taken before the loop, whose first SetProgram may already discard the unsaved edits.
    AppendProgramRecord(plugin, parameterCount, current);
    const int currentProgram = plugin.GetProgram();
    for (int i = 0; i < programCount; ++i) {
        if (i == currentProgram) {
            // The saved record goes in at its own index, so the programs stay in order without
            // selecting this one again.
            bytes += current;
            continue;
        }
        plugin.SetProgram(i);
        AppendProgramRecord(plugin, parameterCount, bytes);
    }
    if (currentProgram >= 0 && currentProgram < programCount) {
        plugin.SetProgram(currentProgram);
        // The saved copy has the layout of a program record at offset 0, so the reading code
        // restores its name and values; the values keep their exact bits.
        ApplyProgramRecord(plugin, current, 0);
    }
    return true;
}

} // namespace Corvel::Audio::VSTHost::PresetFormat
