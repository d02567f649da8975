#pragma once

// A ring of samples whose size is a power of two, so that positions wrap with a mask.

#include "core/containers/Containers.h"

#include <algorithm>
#include <cstdint>

namespace Corvel::Core {

template <class T>
class TCircularBuffer : public virtual Containers::ICount {
public:
    explicit TCircularBuffer(int size = 0) { SetCount(size); }
    TCircularBuffer(const TCircularBuffer& other) : Containers::IConstCount(), Containers::ICount()
    {
        CopyFrom(other);
    }
    TCircularBuffer& operator=(const TCircularBuffer& other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }
    ~TCircularBuffer() override { delete[] m_samples; }

    int GetCount() const override { return m_size; }

    // Rounds n up to a power of two (at least 2, except that 0 gives 1). A new size reallocates
    // and leaves the samples unset; the same size keeps them.
    void SetCount(int n) override
    {
        Allocate(RoundSize(n));
    }

    static int RoundSize(int n)
    {
        if (n >= 2 && (n & (n - 1)) == 0)
            return n;
        if (n <= 0)
            return 1;
        int bits = 0;
        for (std::uint32_t v = static_cast<std::uint32_t>(n); v != 0; v >>= 1)
            ++bits;
        return bits >= 31 ? (1 << 30) : (1 << bits);
    }

    void Fill(T value)
    {
        std::fill(m_samples, m_samples + m_size, value);
    }

private:
    void Allocate(int size)
    {
        if (size == m_size && m_samples)
            return;
        // Allocated first: a failure leaves the ring as it was.
        T* samples = new T[static_cast<std::size_t>(size)];
        delete[] m_samples;
        m_samples = samples;
        m_size = size;
        m_mask = size - 1;
    }
    // The same size (1 included) and contents.
    void CopyFrom(const TCircularBuffer& other)
    {
        Allocate(other.m_size > 0 ? other.m_size : 1);
        m_writePosition = other.m_writePosition;
        if (other.m_samples)
            std::copy(other.m_samples, other.m_samples + m_size, m_samples);
    }

public:
    // The ring, indexed through the mask by the delay lines.
    T* m_samples = nullptr;
    std::int32_t m_mask = 0;
    // The most recently written sample.
    std::int32_t m_writePosition = 0;
    std::int32_t m_size = 0;
};

} // namespace Corvel::Core
