/*
 * Declares how a host enumerates a component's buses, switches them and the component on, and
 * moves its state through an IBStream. The enums name values for the integer typedefs used in the
 * signatures, so what crosses the interface is the plain integer.
 */
#pragma once

// The processing component: buses, activation and state.

#include "vst3/interfaces/IBStream.h"
#include "vst3/interfaces/IPluginFactory.h"

namespace CorvelExt::VST3Interfaces {

enum MediaTypes : MediaType {
    kAudio = 0,
    kEvent = 1,
    kNumMediaTypes = 2,
};

enum BusDirections : BusDirection {
    kInput = 0,
    kOutput = 1,
};

enum BusTypes : BusType {
    kMain = 0,
    kAux = 1,
};

enum IoModes : IoMode {
    kSimple = 0,
    kAdvanced = 1,
    kOfflineProcessing = 2,
};

struct BusInfo {
    // Bits to be combined, unlike busType, which holds one value.
    enum BusFlags : uint32 {
        kDefaultActive = 1 << 0,
        kIsControlVoltage = 1 << 1,
    };

    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

class IComponent : public IPluginBase {
public:
    // An array parameter is a pointer in C++, so the id is written into the caller's buffer.
    virtual tresult CORVEL_VST3_API getControllerClassId(TUID classId) = 0;
    virtual tresult CORVEL_VST3_API setIoMode(IoMode mode) = 0;
    virtual int32 CORVEL_VST3_API getBusCount(MediaType type, BusDirection dir) = 0;
    // The index counts within one media type and direction, from 0 to getBusCount(type, dir) - 1;
    // audio input 0 and event input 0 are different buses.
    virtual tresult CORVEL_VST3_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult CORVEL_VST3_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult CORVEL_VST3_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult CORVEL_VST3_API setActive(TBool state) = 0;
    virtual tresult CORVEL_VST3_API setState(IBStream* state) = 0;
    virtual tresult CORVEL_VST3_API getState(IBStream* state) = 0;

    CORVEL_VST3_DECLARE_IID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

} // namespace CorvelExt::VST3Interfaces
