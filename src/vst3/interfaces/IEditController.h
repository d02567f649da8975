/*
 * Declares both directions of parameter traffic: the host queries and sets values through
 * IEditController, and the controller reports the user's edits through the IComponentHandler it
 * was given. Values cross as normalized numbers from 0 to 1, and the controller converts them to
 * plain values and text. The interfaces ending in 2 derive from FUnknown directly, so each is
 * reached through queryInterface and may be absent.
 */
#pragma once

// The edit controller with its parameter descriptions, and the host's component handler
// through which it reports edits.

#include "vst3/interfaces/IBStream.h"
#include "vst3/interfaces/IPlugView.h"
#include "vst3/interfaces/IPluginFactory.h"

namespace CorvelExt::VST3Interfaces {

struct ParameterInfo {
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };

    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // Counts steps, not values: 1 is a switch, and 3 gives four values at 0, 1/3, 2/3 and 1.
    int32 stepCount; // 0: continuous
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// Bits that can go in one restartComponent call: changed values and latency together are 4 | 8 =
// 12.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
};

enum KnobModes : KnobMode {
    kCircularMode = 0,
    kRelativCircularMode = 1, // the interface's spelling
    kLinearMode = 2,
};

class IComponentHandler : public FUnknown {
public:
    // An edit runs beginEdit, any number of performEdit, endEdit, all with the same id, so the
    // host can record one gesture; a missing endEdit leaves it open.
    virtual tresult CORVEL_VST3_API beginEdit(ParamID id) = 0;
    virtual tresult CORVEL_VST3_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult CORVEL_VST3_API endEdit(ParamID id) = 0;
    virtual tresult CORVEL_VST3_API restartComponent(int32 flags) = 0;

    CORVEL_VST3_DECLARE_IID(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

class IComponentHandler2 : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API setDirty(TBool state) = 0;
    virtual tresult CORVEL_VST3_API requestOpenEditor(FIDString name) = 0;
    // Must be paired with finishGroupEdit; the parameter edits between them count as one.
    virtual tresult CORVEL_VST3_API startGroupEdit() = 0;
    virtual tresult CORVEL_VST3_API finishGroupEdit() = 0;

    CORVEL_VST3_DECLARE_IID(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
};

class IEditController : public IPluginBase {
public:
    // Receives the state the component wrote, to bring the parameters in line with it; setState
    // and getState below carry the controller's own data.
    virtual tresult CORVEL_VST3_API setComponentState(IBStream* state) = 0;
    virtual tresult CORVEL_VST3_API setState(IBStream* state) = 0;
    virtual tresult CORVEL_VST3_API getState(IBStream* state) = 0;
    virtual int32 CORVEL_VST3_API getParameterCount() = 0;
    virtual tresult CORVEL_VST3_API getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    virtual tresult CORVEL_VST3_API getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                          String128 string) = 0;
    virtual tresult CORVEL_VST3_API getParamValueByString(ParamID id, TChar* string,
                                                          ParamValue& valueNormalized) = 0;
    virtual ParamValue CORVEL_VST3_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue CORVEL_VST3_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue CORVEL_VST3_API getParamNormalized(ParamID id) = 0;
    virtual tresult CORVEL_VST3_API setParamNormalized(ParamID id, ParamValue value) = 0;
    // The handler stays the host's: a controller that keeps it needs its own reference, as the
    // TInterfacePtr constructor adds, not Adopt.
    virtual tresult CORVEL_VST3_API setComponentHandler(IComponentHandler* handler) = 0;
    // The caller owns the reference that comes with the view, so it fits TInterfacePtr::Adopt; the
    // adding constructor would leak one.
    virtual IPlugView* CORVEL_VST3_API createView(FIDString name) = 0;

    CORVEL_VST3_DECLARE_IID(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

class IEditController2 : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API setKnobMode(KnobMode mode) = 0;
    // With onlyCheck set, the call only answers whether help exists and opens nothing;
    // openAboutBox works alike.
    virtual tresult CORVEL_VST3_API openHelp(TBool onlyCheck) = 0;
    virtual tresult CORVEL_VST3_API openAboutBox(TBool onlyCheck) = 0;

    CORVEL_VST3_DECLARE_IID(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
};

} // namespace CorvelExt::VST3Interfaces
