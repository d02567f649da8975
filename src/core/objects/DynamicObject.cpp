#include "core/objects/DynamicObject.h"

#include "core/text/StringFunctions.h"

#include <algorithm>
#include <memory>

namespace Corvel::Runtime {

namespace {

// Objects usually hold a handful of interfaces.
std::size_t InitialBuckets(int expectedInterfaces)
{
    std::size_t buckets = 4;
    while (buckets < static_cast<std::size_t>(std::max(expectedInterfaces, 0)) && buckets < (std::size_t(1) << 30))
        buckets *= 2;
    return buckets;
}

} // namespace

CDynamicObject::CDynamicObject() : CDynamicObject(4)
{
}

CDynamicObject::CDynamicObject(int expectedInterfaces) : m_interfaces(InitialBuckets(expectedInterfaces))
{
    m_interfaces.max_load_factor(1.0f);
}

CDynamicObject::~CDynamicObject()
{
    for (auto& entry : m_interfaces)
        delete entry.second;
    for (auto& entry : m_interfaces)
        delete[] entry.first;
    m_interfaces.clear();
}

bool CDynamicObject::AddInterface(Core::IVoid* holder, const char* interfaceId)
{
    // The holder is deleted when it is not kept, whatever refuses it.
    std::unique_ptr<Core::IVoid> owned(holder);
    if (!holder)
        return false;
    // An empty id names no interface: kept, it would answer lookups made with a missing id.
    if (!interfaceId || !*interfaceId || m_interfaces.find(interfaceId) != m_interfaces.end())
        return false;
    std::unique_ptr<char[]> key(Core::DuplicateString(interfaceId));
    m_interfaces.emplace(key.get(), holder);
    key.release();
    owned.release();
    return true;
}

const void* CDynamicObject::GetInterface(const char* interfaceId) const
{
    if (!interfaceId)
        return nullptr;
    auto found = m_interfaces.find(interfaceId);
    return found != m_interfaces.end() ? static_cast<const Core::IVoid*>(found->second)->GetVoidPointer() : nullptr;
}

void* CDynamicObject::GetInterface(const char* interfaceId)
{
    if (!interfaceId)
        return nullptr;
    auto found = m_interfaces.find(interfaceId);
    return found != m_interfaces.end() ? found->second->GetVoidPointer() : nullptr;
}

} // namespace Corvel::Runtime
