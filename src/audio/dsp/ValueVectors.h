#pragma once

// The concrete value vectors of the audio framework (parameter values, strings) and the stream
// vector over a block's channel records. Plain containers without locks.

#include "audio/dsp/AudioStream.h"
#include "core/containers/Array.h"
#include "core/text/CharString.h"
#include "core/containers/DynamicVector.h"
#include "core/containers/ValueVector.h"

namespace Corvel::Audio::DSP {

// A fixed number of values; indices out of range read 0 and are ignored on write.
class CParamsValues : public Containers::IValueVector<double> {
public:
    // Values copied from source, zeros without one.
    explicit CParamsValues(int count = 0, const double* source = nullptr);
    CParamsValues(const CParamsValues& other);
    CParamsValues& operator=(const CParamsValues& other);

    int GetCount() const override { return m_values.GetSize(); }
    double GetValue(int index) const override;
    void SetValue(int index, double value) override;

    double* GetData() { return m_values.GetItems(); }
    const double* GetData() const { return m_values.GetItems(); }

private:
    Core::Array<double> m_values;
};

// A growable vector of values; no range check (the owner keeps indices below the count).
class CDynamicParamsValues : public Containers::IValueVector<double> {
public:
    using Storage = Core::TDynamicVector<double, Core::CStepGrowthStrategy, Core::TMemoryCopier>;

    // Values copied from source; zeros without one.
    explicit CDynamicParamsValues(int count = 0, const double* source = nullptr);
    CDynamicParamsValues(const CDynamicParamsValues& other) = default;
    CDynamicParamsValues& operator=(const CDynamicParamsValues& other) = default;

    int GetCount() const override { return m_values.GetSize(); }
    double GetValue(int index) const override { return m_values[index]; }
    void SetValue(int index, double value) override { m_values[index] = value; }

    // Keeps the leading values.
    void Resize(int count, bool allowShrink = false) { m_values.Resize(count, allowShrink); }
    Storage& GetStorage() { return m_values; }
    const Storage& GetStorage() const { return m_values; }
    double* GetData() { return m_values.GetData(); }
    const double* GetData() const { return m_values.GetData(); }

private:
    Storage m_values;
};

// A growable vector of UTF-8 texts; no range check.
class CDynamicStringsValues : public Containers::IValueVector<const char*> {
public:
    using Storage = Core::TDynamicVector<Core::CCharString>;

    explicit CDynamicStringsValues(int count = 0) : m_values(count > 0 ? count : 0) {}
    CDynamicStringsValues(const CDynamicStringsValues& other) = default;
    CDynamicStringsValues& operator=(const CDynamicStringsValues& other) = default;

    int GetCount() const override { return m_values.GetSize(); }
    // Valid until that string next changes.
    const char* GetValue(int index) const override { return m_values[index].GetString(); }
    // Keeps the string's buffer, so a text no longer than before does not allocate.
    void SetValue(int index, const char* text) override { m_values[index].Assign(text, false); }

    void Resize(int count, bool allowShrink = false) { m_values.Resize(count, allowShrink); }
    Storage& GetStorage() { return m_values; }
    const Storage& GetStorage() const { return m_values; }

private:
    Storage m_values;
};

// The streams of a block over stream records that already exist; with owns set, the array
// (array new) is deleted with the vector.
class CAudioStreams : public IAudioStreams {
public:
    CAudioStreams(int count, CAudioStream* streams, bool owns = false);
    CAudioStreams(const CAudioStreams&) = delete;
    CAudioStreams& operator=(const CAudioStreams&) = delete;
    ~CAudioStreams() override;

    int GetCount() const override { return m_count; }
    // No range check.
    const IAudioStream* GetItem(int index) const override { return &m_streams[index]; }
    IAudioStream* GetItem(int index) override { return &m_streams[index]; }

private:
    int m_count;
    CAudioStream* m_streams;
    bool m_owns;
};

} // namespace Corvel::Audio::DSP
