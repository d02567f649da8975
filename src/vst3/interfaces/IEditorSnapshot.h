#pragma once

// An extension of our own beside the VST3 interfaces: a view of ours answers it, so that the
// command-line host can save a picture of the editor without a display.

#include "vst3/interfaces/FUnknown.h"

namespace CorvelExt::VST3Interfaces {

class IEditorSnapshot : public FUnknown {
public:
    // Draws the editor at its current size (opening it offscreen when it is not attached) and
    // writes a PNG file, once the instance has run on the values it has at the call (its outputs
    // and texts made of them) and the editor shows what it made. Meanwhile it serves the editor's
    // own events, and nothing of the host's. kResultFalse when there is no editor or the file
    // cannot be written; kNotCaughtUp, and no file, when that did not come within kWaitLimitMs.
    virtual tresult CORVEL_VST3_API saveSnapshot(const char* pngPath) = 0;

    static constexpr tresult kNotCaughtUp = 100;
    // Only a hang takes this long, on any machine however busy.
    static constexpr int kWaitLimitMs = 120000;

    CORVEL_VST3_DECLARE_IID(0x7A3C1E52, 0x4B6D4F09, 0x9E2A61C4, 0xD05B8F37);
};

// Beside it: what the editor logged, so that the command-line host fails a picture of a skin
// that did not load as the skin renderer fails one.
class IEditorErrors : public FUnknown {
public:
    // The errors the editor logged since the view was made: its skin's (one that did not load, a
    // script of it that failed) and the refusals of what a state or preset held.
    virtual int32 CORVEL_VST3_API getLoggedErrorCount() = 0;

    CORVEL_VST3_DECLARE_IID(0x9CE9F7C5, 0x450B451A, 0x8399A07B, 0x3E74664D);
};

} // namespace CorvelExt::VST3Interfaces
