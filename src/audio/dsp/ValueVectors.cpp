/*
 * Implements the range-checked and growable parameter vectors and the stream list of a block.
 * Construction settles the counts and contents; the stream list only points at records made
 * elsewhere and frees them if told to.
 */
#include "audio/dsp/ValueVectors.h"

#include <cstring>

namespace Corvel::Audio::DSP {

CParamsValues::CParamsValues(int count, const double* source) : m_values(count, source) {}

CParamsValues::CParamsValues(const CParamsValues& other)
    : Containers::IConstCount(), Containers::IValueVector<double>(), m_values(other.m_values)
{
}

CParamsValues& CParamsValues::operator=(const CParamsValues& other)
{
    m_values = other.m_values;
    return *this;
}

double CParamsValues::GetValue(int index) const
{
    if (index < 0 || index >= m_values.GetSize())
        return 0.0;
    return m_values[index];
}

void CParamsValues::SetValue(int index, double value)
{
    if (index >= 0 && index < m_values.GetSize())
        m_values[index] = value;
}

// A negative count becomes 0, and then source is never read. Without a source the storage is
// cleared bytewise, which gives 0.0 in each element.
CDynamicParamsValues::CDynamicParamsValues(int count, const double* source) : m_values(count > 0 ? count : 0)
{
    if (m_values.GetSize() > 0) {
        const size_t bytes = sizeof(double) * static_cast<size_t>(m_values.GetSize());
        if (source)
            std::memcpy(m_values.GetData(), source, bytes);
        else
            std::memset(m_values.GetData(), 0, bytes);
    }
}

// A null array or a negative count gives 0 streams, but the pointer is kept, so an owned array is
// still deleted.
CAudioStreams::CAudioStreams(int count, CAudioStream* streams, bool owns)
    : m_count(streams && count > 0 ? count : 0), m_streams(streams), m_owns(owns)
{
}

CAudioStreams::~CAudioStreams()
{
    if (m_owns)
        delete[] m_streams;
}

} // namespace Corvel::Audio::DSP
