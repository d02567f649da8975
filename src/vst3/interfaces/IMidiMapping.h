#pragma once

// Assignment of MIDI controllers to parameters, asked by the host of an edit controller.

#include "vst3/interfaces/FUnknown.h"

namespace CorvelExt::VST3Interfaces {

// MIDI controller numbers 0 to 127, then pseudo controllers for the other channel messages.
enum ControllerNumbers : int32 {
    kCtrlBankSelectMSB = 0,
    kCtrlModWheel = 1,
    kCtrlVolume = 7,
    kCtrlPan = 10,
    kCtrlExpression = 11,
    kCtrlSustainOnOff = 64,
    kCtrlAllSoundsOff = 120,
    kCtrlResetAllCtrlers = 121,
    kCtrlAllNotesOff = 123,

    kAfterTouch = 128,
    kPitchBend = 129,
    kCountCtrlNumber = 130, // controllers a mapping may be asked for: 0 to 129

    // Only in LegacyMIDICCOutEvent.
    kCtrlProgramChange = 130,
    kCtrlPolyPressure = 131,
    kCtrlQuarterFrame = 132,
};

class IMidiMapping : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                                CtrlNumber midiControllerNumber, ParamID& id) = 0;

    CORVEL_VST3_DECLARE_IID(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
};

} // namespace CorvelExt::VST3Interfaces
