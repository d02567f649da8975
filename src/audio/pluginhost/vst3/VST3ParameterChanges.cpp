/*
 * Keeps the parameter changes of a block in queues that are made once and then reused.
 * CParameterChanges creates its queues in the constructor and hands out the first m_used of them.
 * Clearing only sets m_used back to zero, so a queue keeps its old points until addParameterData
 * takes it for a new id and resets it. Inside a queue, addPoint keeps the offsets ascending and
 * unique.
 */
#include "audio/pluginhost/vst3/VST3ParameterChanges.h"

#include <algorithm>
#include <cmath>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;

CParamValueQueue::CParamValueQueue(int32 maxPoints) : m_maxPoints(static_cast<std::size_t>(std::max(maxPoints, 1)))
{
    m_points.reserve(m_maxPoints);
}

void CParamValueQueue::Reset(ParamID id)
{
    m_id = id;
    m_points.clear();
}

tresult CParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= getPointCount())
        return kInvalidArgument;
    sampleOffset = m_points[static_cast<std::size_t>(index)].offset;
    value = m_points[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

tresult CParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    // NaN has to be refused before the clamp, whose comparisons would let it through.
    if (sampleOffset < 0 || !std::isfinite(value))
        return kInvalidArgument;
    value = std::clamp(value, 0.0, 1.0);
    auto at = std::lower_bound(m_points.begin(), m_points.end(), sampleOffset,
                               [](const SPoint& point, int32 offset) { return point.offset < offset; });
    if (at != m_points.end() && at->offset == sampleOffset) {
        at->value = value;
    } else {
        // Only a new offset needs room: replacing the value at a present offset works even in a
        // full queue. The check also keeps insert within the reserved capacity, so it does not
        // reallocate.
        if (m_points.size() >= m_maxPoints)
            return kOutOfMemory;
        at = m_points.insert(at, SPoint{sampleOffset, value});
    }
    index = static_cast<int32>(at - m_points.begin());
    return kResultOk;
}

CParameterChanges::CParameterChanges(int32 maxParameters, int32 maxPoints)
{
    m_queues.resize(static_cast<std::size_t>(std::max(maxParameters, 0)));
    for (CParamValueQueue*& queue : m_queues)
        queue = CParamValueQueue::Create(maxPoints);
}

CParameterChanges::~CParameterChanges()
{
    for (CParamValueQueue* queue : m_queues)
        queue->release();
}

IParamValueQueue* CParameterChanges::getParameterData(int32 index)
{
    return index >= 0 && index < m_used ? m_queues[static_cast<std::size_t>(index)] : nullptr;
}

IParamValueQueue* CParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    // Only the used queues are searched; those behind them may still carry ids of an earlier
    // block.
    for (int32 i = 0; i < m_used; ++i) {
        if (m_queues[static_cast<std::size_t>(i)]->getParameterId() == id) {
            index = i;
            return m_queues[static_cast<std::size_t>(i)];
        }
    }
    if (m_used >= static_cast<int32>(m_queues.size()))
        return nullptr;
    index = m_used++;
    CParamValueQueue* queue = m_queues[static_cast<std::size_t>(index)];
    queue->Reset(id);
    return queue;
}

} // namespace Corvel::Audio::VST3Host
