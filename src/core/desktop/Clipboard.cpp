/*
 * Stores clipboard blocks in a mutex-guarded list and hands out copies, so a buffer or iterator
 * stays valid after the list changes. Callers start at GetClipboard, which reads an atomic pointer
 * and falls back to the in-process store while that pointer is null. Change listeners sit in a
 * separate list with its own lock, independent of which clipboard is installed. Changing the
 * in-process store raises its sequence number but runs no listener; that takes a call to
 * NotifyClipboardChanged.
 */
#include "core/desktop/Clipboard.h"

#include "core/events/Command.h"

#include <algorithm>
#include <atomic>

namespace Corvel::System {

namespace {

class CByteBlock : public Core::IConstBuffer {
public:
    explicit CByteBlock(std::vector<char> bytes) : m_bytes(std::move(bytes)) {}
    const void* GetData() const override { return m_bytes.data(); }
    std::size_t GetSize() const override { return m_bytes.size(); }

private:
    std::vector<char> m_bytes;
};

class CTypeNamesIterator : public Containers::IConstValueIterator<const char*> {
public:
    // Starts past the end, so a caller must call First before reading; until then IsDone is true
    // and GetValue returns null.
    explicit CTypeNamesIterator(std::vector<std::string> names) : m_names(std::move(names)), m_index(m_names.size()) {}
    bool IsDone() const override { return m_index >= m_names.size(); }
    void MoveToEnd() override { m_index = m_names.size(); }
    void First() override { m_index = 0; }
    void Next() override
    {
        if (m_index < m_names.size())
            ++m_index;
    }
    const char* GetValue() const override { return IsDone() ? nullptr : m_names[m_index].c_str(); }

private:
    std::vector<std::string> m_names;
    std::size_t m_index;
};

} // namespace

bool CInProcessClipboard::Clear()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_blocks.clear();
    // Counts as a change even when the store was already empty.
    ++m_sequenceNumber;
    return true;
}

bool CInProcessClipboard::SetData(const void* bytes, int size, const char* type)
{
    if (!bytes || size <= 0 || !type)
        return false;
    // Copied before the lock is taken, so other threads do not wait for the allocation of a large
    // block.
    std::vector<char> block(static_cast<const char*>(bytes), static_cast<const char*>(bytes) + size);
    const std::lock_guard<std::mutex> lock(m_lock);
    // Raised for each accepted call, even if the same bytes are set again; a poller compares for
    // difference, not for size, as the unsigned counter wraps to 0.
    ++m_sequenceNumber;
    for (auto& entry : m_blocks) {
        if (entry.first == type) {
            entry.second = std::move(block);
            return true;
        }
    }
    m_blocks.emplace_back(type, std::move(block));
    return true;
}

bool CInProcessClipboard::HasData(const char* type)
{
    if (!type)
        return false;
    const std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& entry : m_blocks)
        if (entry.first == type)
            return true;
    return false;
}

unsigned CInProcessClipboard::GetSequenceNumber()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_sequenceNumber;
}

Core::IConstBuffer* CInProcessClipboard::GetData(const char* type)
{
    if (!type)
        return nullptr;
    const std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& entry : m_blocks)
        if (entry.first == type)
            return new CByteBlock(entry.second);
    return nullptr;
}

Containers::IConstValueIterator<const char*>* CInProcessClipboard::CreateFormatsIterator()
{
    std::vector<std::string> names;
    {
        // The names are copied under the lock and the iterator is built after it, so walking the
        // formats never blocks other users of the clipboard.
        const std::lock_guard<std::mutex> lock(m_lock);
        names.reserve(m_blocks.size());
        for (const auto& entry : m_blocks)
            names.push_back(entry.first);
    }
    return new CTypeNamesIterator(std::move(names));
}

namespace {
std::atomic<IClipboard*> g_systemClipboard{nullptr};
} // namespace

IClipboard& GetClipboard()
{
    // Lives on while a system clipboard is installed, so its blocks are there again once the
    // pointer goes back to null.
    static CInProcessClipboard inProcess;
    IClipboard* system = g_systemClipboard.load(std::memory_order_acquire);
    return system != nullptr ? *system : inProcess;
}

void SetSystemClipboard(IClipboard* clipboard) { g_systemClipboard.store(clipboard, std::memory_order_release); }

namespace {

struct CChangeListeners {
    std::recursive_mutex lock; // a listener may remove itself while it is told
    std::vector<Core::ICommand*> listeners;
};

CChangeListeners& ChangeListeners()
{
    // Built at the first call, so a listener can register even during static initialisation,
    // whatever the order of the source files.
    static CChangeListeners listeners;
    return listeners;
}

} // namespace

void AddClipboardChangeListener(Core::ICommand* listener)
{
    CChangeListeners& all = ChangeListeners();
    const std::lock_guard lock(all.lock);
    // A listener is held once however often it is added, so one removal is enough.
    if (listener != nullptr && std::find(all.listeners.begin(), all.listeners.end(), listener) == all.listeners.end())
        all.listeners.push_back(listener);
}

void RemoveClipboardChangeListener(Core::ICommand* listener)
{
    CChangeListeners& all = ChangeListeners();
    const std::lock_guard lock(all.lock);
    std::erase(all.listeners, listener);
}

void NotifyClipboardChanged()
{
    CChangeListeners& all = ChangeListeners();
    const std::lock_guard lock(all.lock);
    // Execute may change the list, which would invalidate a loop over it, so the loop runs over a
    // copy and looks each listener up again before calling it. With A, B and C registered, if A
    // removes B then C runs next; a listener added meanwhile waits for the next notification. The
    // lock is held throughout, so a removal from another thread returns only after this round has
    // ended.
    const std::vector<Core::ICommand*> listeners = all.listeners;
    for (Core::ICommand* listener : listeners)
        if (std::find(all.listeners.begin(), all.listeners.end(), listener) != all.listeners.end())
            listener->Execute();
}

} // namespace Corvel::System

