/*
 * Counts shares atomically; the last Release destroys the record, and its destructor skips the
 * deleter if the handle was taken or disowned.
 */
#include "graphics/SharedHandle.h"

namespace Corvel::Graphics {

CSharedHandle::CSharedHandle(void* handle, bool owning, Deleter deleter)
    : m_owning(owning), m_handle(handle), m_deleter(deleter)
{
}

CSharedHandle::~CSharedHandle()
{
    if (m_owning && m_handle != nullptr && m_deleter != nullptr)
        m_deleter(m_handle);
}

CSharedHandle* CSharedHandle::AddShare()
{
    m_count.fetch_add(1, std::memory_order_relaxed);
    m_shared.Notify();
    return this;
}

void CSharedHandle::Release()
{
    // fetch_sub returns the count before the drop, so 1 means the last share; acq_rel makes other
    // holders' earlier writes visible before deletion.
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void* CSharedHandle::TakeHandle()
{
    void* handle = m_handle;
    m_handle = nullptr;
    return handle;
}

} // namespace Corvel::Graphics
