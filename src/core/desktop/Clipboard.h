#pragma once

// The system clipboard as the framework sees it: a store of byte blocks under type names (UTF-8),
// so that copy and paste, drag and drop and exchange with other programs share one vocabulary.
// The window system's clipboard implements it in the GUI layer; CInProcessClipboard keeps the
// blocks in this process (headless use and tests).

#include "core/containers/Containers.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Corvel::Core {

class ICommand;

class IConstBuffer {
public:
    virtual const void* GetData() const = 0;
    virtual std::size_t GetSize() const = 0;
    virtual ~IConstBuffer() = default;
};

} // namespace Corvel::Core

namespace Corvel::System {

class IClipboard {
public:
    virtual bool Clear() = 0;
    // Stores a copy of size bytes under type, beside the blocks of other types; false for null bytes,
    // a size of 0 or less or a null type.
    virtual bool SetData(const void* bytes, int size, const char* type) = 0;
    virtual bool HasData(const char* type) = 0;
    // Changes whenever the content changes.
    virtual unsigned GetSequenceNumber() = 0;
    // True when every change, other programs' included, reaches the clipboard change listeners
    // (NotifyClipboardChanged); false when callers must poll GetSequenceNumber to learn of them.
    virtual bool NotifiesChanges() { return false; }
    // A new buffer holding the block of type, owned by the caller; null when absent.
    virtual Core::IConstBuffer* GetData(const char* type) = 0;
    // A new iterator over the type names present, in the clipboard's order, owned by the caller.
    virtual Containers::IConstValueIterator<const char*>* CreateFormatsIterator() = 0;
    virtual ~IClipboard() = default;
};

// Blocks in the order their types were first set; setting a present type replaces its block in
// place. Safe to use from several threads; buffers and iterators hold copies.
class CInProcessClipboard : public IClipboard {
public:
    bool Clear() override;
    bool SetData(const void* bytes, int size, const char* type) override;
    bool HasData(const char* type) override;
    unsigned GetSequenceNumber() override;
    Core::IConstBuffer* GetData(const char* type) override;
    Containers::IConstValueIterator<const char*>* CreateFormatsIterator() override;

private:
    std::mutex m_lock;
    std::vector<std::pair<std::string, std::vector<char>>> m_blocks;
    unsigned m_sequenceNumber = 0;
};

// The process-wide clipboard: the system's while a back end has installed one (the X11 back end
// with a display), else one kept in this process (headless runs and tests).
IClipboard& GetClipboard();
// Installs the system clipboard; null goes back to the in-process one. The caller keeps the
// clipboard alive while it is installed.
void SetSystemClipboard(IClipboard* clipboard);

// Commands run on the GUI thread when the content of a clipboard that NotifiesChanges changed.
// The list outlives any clipboard, so a listener may stay registered while back ends come and go.
void AddClipboardChangeListener(Core::ICommand* listener);
void RemoveClipboardChangeListener(Core::ICommand* listener);
// Called by the clipboard's back end; a listener may add or remove listeners meanwhile.
void NotifyClipboardChanged();

} // namespace Corvel::System
