/*
 * Describes how parameters are grouped into a tree of units and which program lists those units
 * use. Units and lists are enumerated by index, and the records returned carry the ids that the
 * other calls expect. UnitInfo ties the parts together: parentUnitId links to another unit and
 * programListId to a ProgramListInfo. IUnitHandler reports selection and list changes in the other
 * direction, while IProgramListData and IUnitData move whole program or unit states through an
 * IBStream.
 */
#pragma once

// Units (parameter groups) and program lists of an edit controller, the host's unit handler,
// and the program and unit data a preset file may carry.

#include "vst3/interfaces/IBStream.h"

namespace CorvelExt::VST3Interfaces {

inline constexpr UnitID kRootUnitId = 0;
// The markers for "none" are -1 because 0 is a real id: it names the root unit.
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
// Stands in for a program index when a change concerns the whole list and not one program.
inline constexpr int32 kAllProgramInvalid = -1;

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

class IUnitHandler : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API notifyUnitSelection(UnitID unitId) = 0;
    virtual tresult CORVEL_VST3_API notifyProgramListChange(ProgramListID listId, int32 programIndex) = 0;

    CORVEL_VST3_DECLARE_IID(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);
};

class IUnitInfo : public FUnknown {
public:
    virtual int32 CORVEL_VST3_API getUnitCount() = 0;
    // unitIndex runs from 0 to getUnitCount() - 1 and is not a UnitID; the id comes back in info.
    virtual tresult CORVEL_VST3_API getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 CORVEL_VST3_API getProgramListCount() = 0;
    virtual tresult CORVEL_VST3_API getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    // Takes the list's id, not its index, with programIndex below that list's programCount. As a
    // parameter, String128 is only a pointer, so the caller must provide room for all 128 code
    // units.
    virtual tresult CORVEL_VST3_API getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult CORVEL_VST3_API getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                                   String128 attributeValue) = 0;
    virtual tresult CORVEL_VST3_API hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult CORVEL_VST3_API getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                                        String128 name) = 0;
    virtual UnitID CORVEL_VST3_API getSelectedUnit() = 0;
    virtual tresult CORVEL_VST3_API selectUnit(UnitID unitId) = 0;
    virtual tresult CORVEL_VST3_API getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                                 UnitID& unitId) = 0;
    // The first argument is a program list id when programIndex names a program, and a unit id
    // when programIndex is negative.
    virtual tresult CORVEL_VST3_API setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;

    CORVEL_VST3_DECLARE_IID(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
};

class IProgramListData : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API programDataSupported(ProgramListID listId) = 0;
    virtual tresult CORVEL_VST3_API getProgramData(ProgramListID listId, int32 programIndex, IBStream* data) = 0;
    virtual tresult CORVEL_VST3_API setProgramData(ProgramListID listId, int32 programIndex, IBStream* data) = 0;

    CORVEL_VST3_DECLARE_IID(0x8683B01F, 0x7B354F70, 0xA2651DEC, 0x353AF4FF);
};

class IUnitData : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API unitDataSupported(UnitID unitId) = 0;
    virtual tresult CORVEL_VST3_API getUnitData(UnitID unitId, IBStream* data) = 0;
    virtual tresult CORVEL_VST3_API setUnitData(UnitID unitId, IBStream* data) = 0;

    CORVEL_VST3_DECLARE_IID(0x6C389611, 0xD391455D, 0xB870B833, 0x94A0EFDD);
};

} // namespace CorvelExt::VST3Interfaces
