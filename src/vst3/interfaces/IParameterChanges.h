/*
 * Carries parameter automation as lists of (sampleOffset, value) points. A reader walks the queues
 * by index, asks each for its ParamID and then walks its points. A writer first obtains a queue
 * with addParameterData and then calls addPoint on it; both calls report the index through their
 * last argument.
 */
#pragma once

// Sample-accurate parameter changes of one processing block: one queue of points per parameter.

#include "vst3/interfaces/FUnknown.h"

namespace CorvelExt::VST3Interfaces {

class IParamValueQueue : public FUnknown {
public:
    virtual ParamID CORVEL_VST3_API getParameterId() = 0;
    virtual int32 CORVEL_VST3_API getPointCount() = 0;
    virtual tresult CORVEL_VST3_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult CORVEL_VST3_API addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

    CORVEL_VST3_DECLARE_IID(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
};

class IParameterChanges : public FUnknown {
public:
    virtual int32 CORVEL_VST3_API getParameterCount() = 0;
    virtual IParamValueQueue* CORVEL_VST3_API getParameterData(int32 index) = 0;
    virtual IParamValueQueue* CORVEL_VST3_API addParameterData(const ParamID& id, int32& index) = 0;

    CORVEL_VST3_DECLARE_IID(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
};

} // namespace CorvelExt::VST3Interfaces
