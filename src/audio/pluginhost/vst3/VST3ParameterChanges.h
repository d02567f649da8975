#pragma once

// Parameter changes of one processing block: a queue of (sample offset, normalized value) points
// per parameter. Storage is reserved up front so that filling and clearing between blocks does
// not allocate.

#include "vst3/interfaces/IParameterChanges.h"
#include "audio/pluginhost/vst3/VST3RefCounted.h"

#include <vector>

namespace Corvel::Audio::VST3Host {

class CParamValueQueue : public TRefCounted<CorvelExt::VST3Interfaces::IParamValueQueue> {
public:
    using ParamID = CorvelExt::VST3Interfaces::ParamID;
    using ParamValue = CorvelExt::VST3Interfaces::ParamValue;
    using int32 = CorvelExt::VST3Interfaces::int32;

    static CParamValueQueue* Create(int32 maxPoints) { return new CParamValueQueue(maxPoints); }

    void Reset(ParamID id);

    ParamID getParameterId() override { return m_id; }
    int32 getPointCount() override { return static_cast<int32>(m_points.size()); }
    CorvelExt::VST3Interfaces::tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    // Points stay in offset order; a point at an offset already present replaces it.
    CorvelExt::VST3Interfaces::tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

private:
    struct SPoint {
        int32 offset;
        ParamValue value;
    };

    explicit CParamValueQueue(int32 maxPoints);
    ~CParamValueQueue() override = default;

    ParamID m_id = CorvelExt::VST3Interfaces::kNoParamId;
    std::vector<SPoint> m_points;
    std::size_t m_maxPoints;
};

class CParameterChanges : public TRefCounted<CorvelExt::VST3Interfaces::IParameterChanges> {
public:
    using int32 = CorvelExt::VST3Interfaces::int32;

    // Room for maxParameters queues of maxPoints points each; more are refused.
    static CParameterChanges* Create(int32 maxParameters, int32 maxPoints)
    {
        return new CParameterChanges(maxParameters, maxPoints);
    }

    // Empties every queue for the next block.
    void Clear() { m_used = 0; }

    int32 getParameterCount() override { return m_used; }
    CorvelExt::VST3Interfaces::IParamValueQueue* getParameterData(int32 index) override;
    // The queue of id, added when the block has none yet.
    CorvelExt::VST3Interfaces::IParamValueQueue* addParameterData(const CorvelExt::VST3Interfaces::ParamID& id,
                                                                  int32& index) override;

private:
    CParameterChanges(int32 maxParameters, int32 maxPoints);
    ~CParameterChanges() override;

    std::vector<CParamValueQueue*> m_queues;
    int32 m_used = 0;
};

} // namespace Corvel::Audio::VST3Host
