/*
 * Records timed numbers or timed curves in a ring and reads them back at an offset from the newest
 * entry, interpolating between neighbours. SetCapacity has to come first, since adding is refused
 * while there are no slots. Adding advances the current slot and refreshes the average point rate,
 * which evaluation passes to CRing::FindSegment as a first guess at the right pair of points. Both
 * classes store the ring with its bookkeeping, and loading runs IsConsistent over the result and
 * empties a ring that fails it. The curve variant also owns its curves, so replacing, clearing,
 * copying and loading all have to settle who deletes what.
 */
#include "math/SweptValues.h"

#include "math/Constants.h"
#include "math/FunctionReading.h"
#include "math/VectorSerializers.h"
#include "serialization/TypeSerializers.h"

#include <cstdint>

namespace Corvel::Math {

using Serialization::IReadDataStream;
using Serialization::IWriteDataStream;

namespace {

constexpr unsigned kMaxCapacity = 1u << 30;

// The power of two a capacity request gives: 2^(significant bits of count), counts that are
// already a power of two of at least 2 staying as they are.
int RoundCapacity(unsigned count)
{
    // The cap keeps the result within int: a count with 31 significant bits would otherwise give
    // 2^31, and one with 32 bits would shift the single bit out and give 0.
    if (count > kMaxCapacity)
        return static_cast<int>(kMaxCapacity);
    if (count >= 2 && (count & (count - 1)) == 0)
        return static_cast<int>(count);
    unsigned capacity = 1;
    // One shift per significant bit: 5 (binary 101) gives 8 and 1 gives 2, while 0 skips the loop
    // and gives 1.
    while (count) {
        capacity <<= 1;
        count >>= 1;
    }
    return static_cast<int>(capacity > kMaxCapacity ? kMaxCapacity : capacity);
}

// The ring's bookkeeping, shared by the two buffers.
struct CRing {
    // Held by reference, so a CRing must not outlive the buffer it was built from; each Evaluate
    // builds its own.
    const CDoubleVector& times;
    int currentIndex;
    int mask;
    int pointsCount;

    // Logical indexes may be negative, and the mask wraps them: with mask 3, index -1 reads slot 3
    // and index -2 reads slot 2.
    double Time(std::int64_t logical) const { return times[static_cast<int>(logical & mask)]; }

    // Slot of the latest valid point at or before time target, and of the point after it; false
    // when target is earlier than every valid point. Needs pointsCount >= 2 and offset < 0.
    bool FindSegment(double offset, double pointsPerSecond, double target, int& slotA, int& slotB) const
    {
        const std::int64_t n = currentIndex;
        // Valid points have the logical indexes lowest + 1 to n. With currentIndex 1 and four
        // points, lowest is -3 and the points -2, -1, 0, 1 sit in slots 2, 3, 0, 1.
        const std::int64_t lowest = n - pointsCount;
        // Start where evenly spaced points would put the target; the walk below corrects it.
        std::int64_t i = lowest + 1;
        const double step = offset * pointsPerSecond + 0.5;
        // Converting a double outside the int range is undefined, so such a step, or a NaN one,
        // leaves the guess at the oldest point. Otherwise an offset of -0.25 at 10 points per
        // second gives -2.5 + 0.5 = -2, a start two points back.
        if (step > -2147483649.0 && step < 2147483648.0)
            i = n + static_cast<std::int32_t>(step);
        if (i < lowest + 1)
            i = lowest + 1;
        // The segment needs a point after i, so i stops one short of the newest.
        if (i > n - 1)
            i = n - 1;
        // Uneven spacing can put the guess on either side. This loop moves up to the first point
        // not earlier than target, and the next one moves back to a point at or before it.
        // Reaching lowest means that no valid point is early enough.
        while (target > Time(i) && i < n - 1)
            ++i;
        while (target < Time(i) && i > lowest)
            --i;
        if (i <= lowest)
            return false;
        slotA = static_cast<int>(i & mask);
        slotB = static_cast<int>((i + 1) & mask);
        return true;
    }
};

// Stored bookkeeping must describe a usable ring before anything indexes with it.
bool IsConsistent(int valuesCount, int timesCount, int mask, int currentIndex, int pointsCount)
{
    // Computed in 64 bits, because adding 1 to the largest int mask would overflow.
    const std::int64_t capacity = static_cast<std::int64_t>(mask) + 1;
    if (valuesCount != timesCount || capacity != timesCount || capacity < 2 || (capacity & (capacity - 1)) != 0)
        return false;
    if (pointsCount < 0 || pointsCount > capacity)
        return false;
    if (currentIndex < -1 || currentIndex > mask)
        return false;
    // An index of -1 stands for a ring without points, so it is accepted only when pointsCount is
    // 0.
    return pointsCount == 0 || currentIndex >= 0;
}

// Overwrites every slot, including those that held values before. A vector of owned pointers must
// therefore have its objects deleted first.
template <class Vector, class Value>
void ResizeVector(Vector& vector, int count, Value initial)
{
    vector.Resize(count, true);
    for (int i = 0; i < count; ++i)
        vector[i] = initial;
}

// Returns false for a missing value in both modes, but only a full read zeroes it; an incremental
// read keeps the current value.
bool ReadIntOrZero(const IReadDataStream& stream, const char* name, int& value)
{
    if (stream.ReadInt(name, value))
        return true;
    if (!stream.IsIncremental())
        value = 0;
    return false;
}

bool ReadDoubleOrZero(const IReadDataStream& stream, const char* name, double& value)
{
    if (stream.ReadDouble(name, value))
        return true;
    if (!stream.IsIncremental())
        value = 0.0;
    return false;
}

// One slot of the stored ring of curves: a typed curve or null.
class CCurveWriter : public Serialization::ISerialize {
public:
    // Borrowed from the ring; the writer does not delete it.
    const Serialization::ITypeSerializable* curve = nullptr;

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        return Serialization::CTypeSerializer(curve).SerializeTo(stream);
    }
};

class CCurveReader : public Serialization::IDeSerialize {
public:
    // Input and output at once: the slot's present curve before the read, the resulting curve
    // after it. The reader deletes nothing, so CSweptCurvesFunction::DeSerializeFrom has to settle
    // ownership.
    IFunction* target = nullptr;

    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        return Serialization::TRuntimeDeSerializer<IFunction>(&target).DeSerializeFrom(stream);
    }
};

} // namespace

// --- CSweptValues ---

void CSweptValues::SetCapacity(unsigned count)
{
    const int capacity = RoundCapacity(count);
    ResizeVector(m_values, 0, 0.0);
    ResizeVector(m_times, 0, 0.0);
    ResizeVector(m_values, capacity, 0.0);
    ResizeVector(m_times, capacity, 0.0);
    m_pointsCount = 0;
    m_mask = capacity - 1;
    // With -1 the first added point goes to slot 0. The old point rate may stay, since it is not
    // read before two points exist and AddValue has recomputed it by then.
    m_currentIndex = -1;
}

bool CSweptValues::AddValue(double time, double value)
{
    const int capacity = m_times.GetSize();
    // The size test must come before m_times is indexed, because a rejected load leaves index 0
    // with no slots. The self-comparison is true only for NaN.
    if (capacity == 0 || time != time)
        return false;
    // Equal times are refused too. Strictly rising times keep the divisors in the rate below and
    // in Evaluate from being zero.
    if (m_currentIndex != -1 && !(time > m_times[m_currentIndex]))
        return false;
    // The count stops at the capacity; from then on each new point overwrites the oldest.
    m_pointsCount = m_pointsCount + 1 < capacity ? m_pointsCount + 1 : capacity;
    m_currentIndex = (m_currentIndex + 1) & m_mask;
    m_values[m_currentIndex] = value;
    m_times[m_currentIndex] = time;
    if (m_pointsCount > 1) {
        // With four slots, all filled, and current slot 1, this is (1 - 4 + 1) & 3 = 2, the slot
        // that will be overwritten next.
        const int oldest = (m_currentIndex - m_pointsCount + 1) & m_mask;
        // Intervals over elapsed time: points at 1.0, 1.5 and 2.0 give 2 / 1.0 = 2 per second.
        m_pointsPerSecond = (m_pointsCount - 1) / (m_times[m_currentIndex] - m_times[oldest]);
    }
    return true;
}

void CSweptValues::SetDuration(double seconds)
{
    if (seconds != m_duration)
        m_duration = seconds;
}

// Offsets of zero or more give the newest value, and offsets before the oldest point give the
// default. With values 10, 20, 40 at times 1.0, 1.5, 2.0, an x of -0.25 targets 1.75, halfway
// through the last segment, and returns 0.5 * 20 + 20 = 30.
double CSweptValues::Evaluate(double x) const
{
    if (m_pointsCount == 0 || m_times.GetSize() == 0 || x != x)
        return m_defaultValue;
    if (x >= 0.0)
        return m_values[m_currentIndex];
    // Any negative offset lies before a lone point, and FindSegment needs two.
    if (m_pointsCount == 1)
        return m_defaultValue;
    const CRing ring{m_times, m_currentIndex, m_mask, m_pointsCount};
    const double target = x + m_times[m_currentIndex];
    int a = 0;
    int b = 0;
    if (!ring.FindSegment(x, m_pointsPerSecond, target, a, b))
        return m_defaultValue;
    const double ta = m_times[a];
    const double ya = m_values[a];
    return (target - ta) / (m_times[b] - ta) * (m_values[b] - ya) + ya;
}

const char* CSweptValues::GetTypeID() const
{
    return Guids::kCSweptValues;
}

bool CSweptValues::SerializeTo(IWriteDataStream& stream) const
{
    bool ok = stream.WriteInt("version", 1);
    // The call stands left of && so that it still runs after an earlier failure; one failed write
    // does not skip the remaining fields.
    ok = stream.WriteObject("values", Serialization::TVectorSerializer<CDoubleVector>(&m_values, "value")) && ok;
    ok = stream.WriteObject("times", Serialization::TVectorSerializer<CDoubleVector>(&m_times, "time")) && ok;
    ok = stream.WriteInt("currentIndex", m_currentIndex) && ok;
    ok = stream.WriteInt("mask", m_mask) && ok;
    ok = stream.WriteInt("pointsCount", m_pointsCount) && ok;
    ok = stream.WriteDouble("duration", m_duration) && ok;
    ok = stream.WriteDouble("pointsPerSecond", m_pointsPerSecond) && ok;
    ok = stream.WriteDouble("defaultValue", m_defaultValue) && ok;
    return ok;
}

// Reads straight into the members, so the old content is not restored on failure. A missing entry
// fails a full read, while an incremental read returns true regardless.
bool CSweptValues::DeSerializeFrom(const IReadDataStream& stream)
{
    int version = 0;
    bool ok = stream.ReadInt("version", version);
    Serialization::TDynamicVectorDeSerializer<CDoubleVector> values(&m_values, "value");
    ok = stream.ReadObject("values", values) && ok;
    Serialization::TDynamicVectorDeSerializer<CDoubleVector> times(&m_times, "time");
    ok = stream.ReadObject("times", times) && ok;
    ok = ReadIntOrZero(stream, "currentIndex", m_currentIndex) && ok;
    ok = ReadIntOrZero(stream, "mask", m_mask) && ok;
    ok = ReadIntOrZero(stream, "pointsCount", m_pointsCount) && ok;
    ok = ReadDoubleOrZero(stream, "duration", m_duration) && ok;
    ok = ReadDoubleOrZero(stream, "pointsPerSecond", m_pointsPerSecond) && ok;
    ok = ReadDoubleOrZero(stream, "defaultValue", m_defaultValue) && ok;

    if (!IsConsistent(m_values.GetSize(), m_times.GetSize(), m_mask, m_currentIndex, m_pointsCount)) {
        ResizeVector(m_values, 0, 0.0);
        ResizeVector(m_times, 0, 0.0);
        // Index 0 is not used while the vectors are empty, and SetCapacity sets it back to -1.
        m_currentIndex = 0;
        m_mask = 0;
        m_pointsCount = 0;
        m_defaultValue = 0.0;
        return stream.IsIncremental();
    }
    return ok || stream.IsIncremental();
}

// --- CSweptCurvesFunction ---

CSweptCurvesFunction::CSweptCurvesFunction() : m_defaultValue(new CConstantFunction(0.0)) {}

// The curve pointers are not copied with the other members: two objects sharing them would both
// delete them.
CSweptCurvesFunction::CSweptCurvesFunction(const CSweptCurvesFunction& other)
    : IBinaryFunction(other),
      m_defaultValue(Detail::CloneOrNull(other.m_defaultValue)),
      m_times(other.m_times),
      m_currentIndex(other.m_currentIndex),
      m_mask(other.m_mask),
      m_pointsCount(other.m_pointsCount),
      m_duration(other.m_duration),
      m_pointsPerSecond(other.m_pointsPerSecond)
{
    const int count = other.m_values.GetSize();
    ResizeVector(m_values, count, static_cast<IFunction*>(nullptr));
    for (int i = 0; i < count; ++i)
        m_values[i] = Detail::CloneOrNull(other.m_values[i]);
}

CSweptCurvesFunction::~CSweptCurvesFunction()
{
    Clear();
    delete m_defaultValue;
}

// Leaves the default curve and the bookkeeping alone. Evaluate and AddCurve test the size of
// m_times before indexing, so a cleared object gives the default curve and refuses new ones until
// SetCapacity.
void CSweptCurvesFunction::Clear()
{
    for (int i = 0; i < m_values.GetSize(); ++i) {
        delete m_values[i];
        m_values[i] = nullptr;
    }
    ResizeVector(m_values, 0, static_cast<IFunction*>(nullptr));
    ResizeVector(m_times, 0, 0.0);
}

void CSweptCurvesFunction::SetCapacity(unsigned count)
{
    // Has to come first, because ResizeVector overwrites the curve pointers without deleting them.
    Clear();
    const int capacity = RoundCapacity(count);
    ResizeVector(m_values, capacity, static_cast<IFunction*>(nullptr));
    ResizeVector(m_times, capacity, 0.0);
    m_pointsCount = 0;
    m_mask = capacity - 1;
    m_currentIndex = -1;
}

bool CSweptCurvesFunction::AddCurve(double time, const IFunction& curve)
{
    const int capacity = m_times.GetSize();
    if (capacity == 0 || time != time)
        return false;
    if (m_currentIndex != -1 && !(time > m_times[m_currentIndex]))
        return false;
    m_pointsCount = m_pointsCount + 1 < capacity ? m_pointsCount + 1 : capacity;
    m_currentIndex = (m_currentIndex + 1) & m_mask;
    // In a full ring this is the oldest curve; in an unused slot it is null and the delete does
    // nothing.
    delete m_values[m_currentIndex];
    m_values[m_currentIndex] = curve.Clone();
    m_times[m_currentIndex] = time;
    if (m_pointsCount > 1) {
        const int oldest = (m_currentIndex - m_pointsCount + 1) & m_mask;
        m_pointsPerSecond = (m_pointsCount - 1) / (m_times[m_currentIndex] - m_times[oldest]);
    }
    return true;
}

void CSweptCurvesFunction::SetDefaultFunction(const IFunction& curve)
{
    // Cloned before the delete, so the old default survives if Clone throws.
    IFunction* copy = curve.Clone();
    delete m_defaultValue;
    m_defaultValue = copy;
}

// Here t selects the moment and x is handed to the curves, so the result blends two curve values
// at the same x. If the curves at times 1.0 and 2.0 give 3 and 5 at x, a t of -0.25 returns 0.75 *
// 2 + 3 = 4.5.
double CSweptCurvesFunction::Evaluate(double t, double x) const
{
    // A slot without a curve reads as the default curve.
    auto valueAt = [this, x](int slot) {
        const IFunction* curve = m_values[slot];
        return curve ? curve->Evaluate(x) : m_defaultValue->Evaluate(x);
    };
    if (m_pointsCount == 0 || m_times.GetSize() == 0 || t != t)
        return m_defaultValue->Evaluate(x);
    if (t >= 0.0)
        return valueAt(m_currentIndex);
    if (m_pointsCount == 1)
        return m_defaultValue->Evaluate(x);
    const CRing ring{m_times, m_currentIndex, m_mask, m_pointsCount};
    const double target = t + m_times[m_currentIndex];
    int a = 0;
    int b = 0;
    if (!ring.FindSegment(t, m_pointsPerSecond, target, a, b))
        return m_defaultValue->Evaluate(x);
    const double ta = m_times[a];
    const double ya = valueAt(a);
    return (target - ta) / (m_times[b] - ta) * (valueAt(b) - ya) + ya;
}

const char* CSweptCurvesFunction::GetTypeID() const
{
    return Guids::kCSweptCurvesFunction;
}

bool CSweptCurvesFunction::SerializeTo(IWriteDataStream& stream) const
{
    using CWriters = Core::TDynamicVector<CCurveWriter>;
    const int count = m_values.GetSize();
    // These wrappers route each pointer through CTypeSerializer. They only borrow the curves, so
    // dropping them at the end of the method frees none.
    CWriters curves;
    curves.Resize(count);
    for (int i = 0; i < count; ++i)
        curves[i].curve = m_values[i];

    bool ok = stream.WriteInt("version", 1);
    ok = stream.WriteObject("values", Serialization::TVectorSerializer<CWriters>(&curves, "value")) && ok;
    ok = stream.WriteObject("times", Serialization::TVectorSerializer<CDoubleVector>(&m_times, "time")) && ok;
    ok = stream.WriteInt("currentIndex", m_currentIndex) && ok;
    ok = stream.WriteInt("mask", m_mask) && ok;
    ok = stream.WriteInt("pointsCount", m_pointsCount) && ok;
    ok = stream.WriteDouble("duration", m_duration) && ok;
    ok = stream.WriteDouble("pointsPerSecond", m_pointsPerSecond) && ok;
    ok = stream.WriteObject("defaultValue", Serialization::CTypeSerializer(m_defaultValue)) && ok;
    return ok;
}

bool CSweptCurvesFunction::DeSerializeFrom(const IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    int version = 0;
    bool ok = stream.ReadInt("version", version);

    // Curves: one reader per slot, starting at the slot's curve so that a curve of the same type
    // is updated in place.
    using CReaders = Core::TDynamicVector<CCurveReader>;
    const int oldCount = m_values.GetSize();
    CReaders readers;
    readers.Resize(oldCount);
    for (int i = 0; i < oldCount; ++i)
        readers[i].target = m_values[i];
    Serialization::TDynamicVectorDeSerializer<CReaders> curvesReader(&readers, "value");
    const bool curvesRead = stream.ReadObject("values", curvesReader);
    const int readCount = readers.GetSize();
    if (curvesRead) {
        // When fewer curves were read than held, the surplus is deleted before the resize drops
        // its pointers.
        for (int i = readCount; i < oldCount; ++i) {
            delete m_values[i];
            m_values[i] = nullptr;
        }
        // Not ResizeVector, which would null the slots whose curves are still in use.
        m_values.Resize(readCount, true);
        for (int i = oldCount; i < readCount; ++i)
            m_values[i] = nullptr;
        for (int i = 0; i < readCount; ++i) {
            IFunction* result = readers[i].target;
            // The same pointer means the curve was updated in place, and deleting it would leave
            // the slot dangling. A different one replaces the old curve, and a null result leaves
            // the slot as it is.
            if (result && result != m_values[i]) {
                delete m_values[i];
                m_values[i] = result;
            }
        }
    } else {
        // The slots keep their curves after a failed read. Curves created along the way have no
        // other owner and are deleted here; the index test comes first because there may be more
        // readers than slots.
        for (int i = 0; i < readCount; ++i) {
            IFunction* created = readers[i].target;
            if (created && (i >= oldCount || created != m_values[i]))
                delete created;
        }
        ok = false;
    }

    Serialization::TDynamicVectorDeSerializer<CDoubleVector> times(&m_times, "time");
    if (!stream.ReadObject("times", times)) {
        ok = false;
        if (!incremental)
            ResizeVector(m_times, 0, 0.0);
    }
    ok = ReadIntOrZero(stream, "currentIndex", m_currentIndex) && ok;
    ok = ReadIntOrZero(stream, "mask", m_mask) && ok;
    ok = ReadIntOrZero(stream, "pointsCount", m_pointsCount) && ok;
    ok = ReadDoubleOrZero(stream, "duration", m_duration) && ok;
    ok = ReadDoubleOrZero(stream, "pointsPerSecond", m_pointsPerSecond) && ok;

    // Reads through a local copy, so m_defaultValue still points to the old curve when it has to
    // be deleted.
    IFunction* defaultCurve = m_defaultValue;
    if (Detail::ReadTyped(stream, "defaultValue", defaultCurve)) {
        // A stored null keeps the current default curve.
        if (defaultCurve && defaultCurve != m_defaultValue) {
            delete m_defaultValue;
            m_defaultValue = defaultCurve;
        }
    } else {
        ok = false;
        if (!incremental) {
            delete m_defaultValue;
            m_defaultValue = new CConstantFunction(0.0);
        }
    }

    // Runs after all entries are read, as it compares them with each other. It also catches a full
    // read without times: the emptied vector makes the check fail.
    if (!IsConsistent(m_values.GetSize(), m_times.GetSize(), m_mask, m_currentIndex, m_pointsCount)) {
        Clear();
        m_currentIndex = 0;
        m_mask = 0;
        m_pointsCount = 0;
        delete m_defaultValue;
        m_defaultValue = new CConstantFunction(0.0);
        return incremental;
    }
    return ok || incremental;
}

} // namespace Corvel::Math

// Each class is registered with the interface it implements, which differs between the two.
CORVEL_REGISTER_CLASS(Corvel::Math::CSweptValues, Corvel::Math::IFunction);
CORVEL_REGISTER_CLASS(Corvel::Math::CSweptCurvesFunction, Corvel::Math::IBinaryFunction);
