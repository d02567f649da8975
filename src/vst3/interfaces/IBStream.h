/*
 * Declares the stream calls by which component and controller save and restore their state, with
 * the size calls kept in a separate interface.
 */
#pragma once

// Byte streams through which state chunks and preset data travel.

#include "vst3/interfaces/FUnknown.h"

namespace CorvelExt::VST3Interfaces {

class IBStream : public FUnknown {
public:
    enum IStreamSeekMode : int32 {
        kIBSeekSet = 0,
        kIBSeekCur = 1,
        kIBSeekEnd = 2,
    };

    // numBytesRead / numBytesWritten may be null.
    virtual tresult CORVEL_VST3_API read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    // The buffer is only a source here although it is not const; the signature has to match the
    // interface.
    virtual tresult CORVEL_VST3_API write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult CORVEL_VST3_API seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult CORVEL_VST3_API tell(int64* pos) = 0;

    CORVEL_VST3_DECLARE_IID(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
};

// Not derived from IBStream, so it must be asked for through queryInterface, and a stream may lack
// it.
class ISizeableStream : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API getStreamSize(int64& size) = 0;
    virtual tresult CORVEL_VST3_API setStreamSize(int64 size) = 0;

    CORVEL_VST3_DECLARE_IID(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);
};

} // namespace CorvelExt::VST3Interfaces
