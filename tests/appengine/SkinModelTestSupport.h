#pragma once

// Helpers of the skin model tests.

#include "core/containers/Containers.h"

#include <initializer_list>
#include <vector>

namespace SkinModelTest {

// The names of a metadata factory, in the order given; the texts must outlive the iterator.
class CFixedNames : public Corvel::Containers::IConstValueIterator<const char*> {
public:
    CFixedNames(std::initializer_list<const char*> names) : m_names(names), m_index(m_names.size()) {}
    bool IsDone() const override { return m_index >= m_names.size(); }
    void MoveToEnd() override { m_index = m_names.size(); }
    void First() override { m_index = 0; }
    void Next() override { ++m_index; }
    const char* GetValue() const override { return m_names[m_index]; }

private:
    std::vector<const char*> m_names;
    std::size_t m_index;
};

} // namespace SkinModelTest
