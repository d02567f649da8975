#pragma once

// The host context handed to initialize(): its name, the objects it creates for plug-ins
// (messages, attribute lists) and the interfaces of plug-ins it supports.

#include "vst3/interfaces/FUnknown.h"

namespace CorvelExt::VST3Interfaces {

class IHostApplication : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API getName(String128 name) = 0;
    virtual tresult CORVEL_VST3_API createInstance(TUID cid, TUID _iid, void** obj) = 0;

    CORVEL_VST3_DECLARE_IID(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
};

class IPlugInterfaceSupport : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API isPlugInterfaceSupported(const TUID _iid) = 0;

    CORVEL_VST3_DECLARE_IID(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA);
};

} // namespace CorvelExt::VST3Interfaces
