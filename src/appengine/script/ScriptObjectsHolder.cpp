/*
 * Gives the proxies of a subtree one shared lifetime. Proxies register themselves on construction
 * and pass script references on to the holder, whose count decides when they and their memory
 * blocks go. Cutting the links to the model is separate from freeing: after DetachAll the proxies
 * stay in place until the last reference is released.
 */
#include "appengine/script/ScriptObjectsHolder.h"

#include <angelscript.h>

#include <cstring>

namespace Corvel::AppEngine {

void RaiseScriptException(const char* text)
{
    if (AngelScript::asIScriptContext* context = AngelScript::asGetActiveContext())
        context->SetException(text, true);
}

CASProxyBase::CASProxyBase(CASObjectsHolder* holder) : m_holder(holder)
{
    // With a null holder the proxy is in no list, and its AddRef and Release do nothing.
    if (m_holder)
        m_holder->Register(this);
}

void CASProxyBase::AddRef()
{
    if (m_holder)
        m_holder->AddRef();
}

void CASProxyBase::Release()
{
    if (m_holder)
        m_holder->Release();
}

CASObjectsHolder::CASObjectsHolder(int blockCapacity)
{
    ReserveBlocks(blockCapacity);
}

CASObjectsHolder::~CASObjectsHolder()
{
    // Detach all first, so that no proxy's destructor reaches a model object through a sibling.
    for (std::size_t index = 0; index < m_proxies.size(); ++index)
        m_proxies[index]->Detach();
    for (std::size_t index = 0; index < m_proxies.size(); ++index)
        m_proxies[index]->~CASProxyBase();
    m_proxies.clear();
    // Blocks go last, because the proxies destroyed above live inside them.
    for (void* block : m_blocks)
        ::operator delete(block);
}

void CASObjectsHolder::ReserveBlocks(int capacity)
{
    for (void* block : m_blocks)
        ::operator delete(block);
    // Drops the freed pointers, so that the destructor does not delete them again.
    m_blocks.clear();
    if (capacity > 0)
        m_blocks.reserve(static_cast<std::size_t>(capacity));
}

void CASObjectsHolder::AddBlock(void* block)
{
    if (block)
        m_blocks.push_back(block);
}

void* CASObjectsHolder::AllocateBlock(std::size_t size)
{
    void* block = ::operator new(size == 0 ? 1 : size);
    std::memset(block, 0, size);
    // A block whose entry cannot be stored is freed, not leaked.
    try {
        m_blocks.push_back(block);
    } catch (...) {
        ::operator delete(block);
        throw;
    }
    return block;
}

void CASObjectsHolder::AddRef()
{
    if (!m_destroying)
        ++m_references;
}

void CASObjectsHolder::Release()
{
    if (m_destroying)
        return;
    // With the creator's reference and one script handle the count is 2: the first Release leaves
    // 1 and returns, the second goes on to destroy.
    if (--m_references > 0)
        return;
    m_destroying = true;
    delete this;
}

void CASObjectsHolder::DetachAll()
{
    for (std::size_t index = 0; index < m_proxies.size(); ++index)
        m_proxies[index]->Detach();
}

} // namespace Corvel::AppEngine
