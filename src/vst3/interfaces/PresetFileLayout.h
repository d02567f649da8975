#pragma once

// Layout of a ".vstpreset" file. Integers are little-endian.
//
//   header      "VST3", version (int32), class id (32 ASCII hexadecimal digits),
//               offset of the chunk list (int64)
//   data area   the chunks' data
//   chunk list  "List", entry count (int32), then per entry:
//               chunk id (4 chars), offset of its data (int64), size of its data (int64)

#include "vst3/interfaces/VST3Types.h"

namespace CorvelExt::VST3Interfaces::PresetFile {

using ChunkID = char[4];

enum ChunkType {
    kHeader = 0,
    kComponentState,
    kControllerState,
    kProgramData,
    kMetaInfo,
    kChunkList,
    kNumPresetChunks,
};

// Indexed by ChunkType.
inline constexpr ChunkID kChunkIDs[kNumPresetChunks] = {
    {'V', 'S', 'T', '3'}, {'C', 'o', 'm', 'p'}, {'C', 'o', 'n', 't'},
    {'P', 'r', 'o', 'g'}, {'I', 'n', 'f', 'o'}, {'L', 'i', 's', 't'},
};

inline constexpr int32 kFormatVersion = 1;
inline constexpr int32 kClassIDSize = 32;
inline constexpr int32 kHeaderSize = 4 + 4 + kClassIDSize + 8;
inline constexpr int32 kListOffsetPos = kHeaderSize - 8;
inline constexpr int32 kChunkListHeaderSize = 4 + 4;
inline constexpr int32 kChunkListEntrySize = 4 + 8 + 8;
// Entries a reader accepts in one chunk list.
inline constexpr int32 kMaxEntries = 128;

inline constexpr const char* kFileExtension = ".vstpreset";

} // namespace CorvelExt::VST3Interfaces::PresetFile
