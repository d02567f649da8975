#pragma once

// Messages between a component and its controller, their attribute lists, and the connection
// points through which they travel.

#include "vst3/interfaces/FUnknown.h"

namespace CorvelExt::VST3Interfaces {

class IAttributeList : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API setInt(AttrID id, int64 value) = 0;
    virtual tresult CORVEL_VST3_API getInt(AttrID id, int64& value) = 0;
    virtual tresult CORVEL_VST3_API setFloat(AttrID id, double value) = 0;
    virtual tresult CORVEL_VST3_API getFloat(AttrID id, double& value) = 0;
    virtual tresult CORVEL_VST3_API setString(AttrID id, const TChar* string) = 0;
    // sizeInBytes: the size of the buffer string points to.
    virtual tresult CORVEL_VST3_API getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult CORVEL_VST3_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    virtual tresult CORVEL_VST3_API getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;

    CORVEL_VST3_DECLARE_IID(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
};

class IMessage : public FUnknown {
public:
    virtual FIDString CORVEL_VST3_API getMessageID() = 0;
    virtual void CORVEL_VST3_API setMessageID(FIDString id) = 0;
    virtual IAttributeList* CORVEL_VST3_API getAttributes() = 0;

    CORVEL_VST3_DECLARE_IID(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
};

class IConnectionPoint : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API connect(IConnectionPoint* other) = 0;
    virtual tresult CORVEL_VST3_API disconnect(IConnectionPoint* other) = 0;
    virtual tresult CORVEL_VST3_API notify(IMessage* message) = 0;

    CORVEL_VST3_DECLARE_IID(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
};

// Attributes of a stream handed over with a preset (file name, meta information).
class IStreamAttributes : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API getFileName(String128 name) = 0;
    virtual IAttributeList* CORVEL_VST3_API getAttributes() = 0;

    CORVEL_VST3_DECLARE_IID(0xD6CE2FFC, 0xEFAF4B8C, 0x9E74F1BB, 0x12DA44B4);
};

} // namespace CorvelExt::VST3Interfaces
