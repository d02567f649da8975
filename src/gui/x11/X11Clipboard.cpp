/*
 * Bridges the framework's clipboard and the X selection. Data set here is stored in m_own and
 * published whole as a list of named targets; reads come from m_own while this process owns the
 * selection, and otherwise from m_foreign, which is refilled from the current owner at each read.
 * File lists are converted both ways between the framework's block, a header followed by
 * zero-terminated names, and a list of file URIs. The display must outlive the clipboard object,
 * which stays registered with it as a listener until destroyed.
 */
#include "gui/x11/X11Clipboard.h"

#include "gui/dragdrop/ClipboardFormats.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Corvel::GUI {

namespace {
constexpr const char* kExportedTextTypes[] = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"};

// The blocks of the framework's own formats (a preset, an object), under their type names as they
// are: another program of ours, or a user's xclip, sees what the clipboard holds. Text and file
// lists went already in the forms every program reads.
void AppendOwnFormats(System::IClipboard& data, std::vector<std::pair<std::string, std::string>>& targets)
{
    // The iterator and the buffers from GetData belong to the caller, hence the unique_ptr around
    // each.
    const std::unique_ptr<Containers::IConstValueIterator<const char*>> formats{data.CreateFormatsIterator()};
    for (formats->First(); !formats->IsDone(); formats->Next()) {
        const std::string type = formats->GetValue();
        if (type.empty() || type == System::kClipboardTextType || type == System::kClipboardFileListType)
            continue;
        const std::unique_ptr<Core::IConstBuffer> block{data.GetData(type.c_str())};
        // Copied by size, not as a C string, so zero bytes inside a block are kept.
        if (block && block->GetData() != nullptr)
            targets.emplace_back(type, std::string(static_cast<const char*>(block->GetData()), block->GetSize()));
    }
}

} // namespace

// Every name of the framework's file list (the first only of a list of UTF-16 names).
std::vector<std::string> ReadFileListPaths(System::IClipboard& data)
{
    std::vector<std::string> paths;
    const std::unique_ptr<Core::IConstBuffer> block{data.GetData(System::kClipboardFileListType)};
    const char* bytes = block ? static_cast<const char*>(block->GetData()) : nullptr;
    const std::size_t size = bytes != nullptr ? block->GetSize() : 0;
    System::CFileListHeader header;
    // A missing block has size 0 and leaves here too, before bytes is read.
    if (size < sizeof header)
        return paths;
    // Copied out because the block's bytes need not be aligned for the header type.
    std::memcpy(&header, bytes, sizeof header);
    if (header.wide != 0) {
        char* first = nullptr;
        if (System::ClipboardUtils::GetFilePath(data, first) && first != nullptr)
            paths.emplace_back(first);
        delete[] first;
        return paths;
    }
    // Each step goes past a name and its zero; an empty name ends the list. For "/a" and "/bc"
    // starting at offset H, the names are read at H and H + 3, and the zero at H + 7 stops the
    // loop. The bounds keep a bad offset from reading the header as names or running past the
    // block.
    for (std::size_t at = header.filesOffset; at >= sizeof header && at < size && bytes[at] != '\0';) {
        const void* end = std::memchr(bytes + at, 0, size - at);
        if (end == nullptr)
            break; // a name without its end is no name
        paths.emplace_back(bytes + at, static_cast<const char*>(end) - (bytes + at));
        at += paths.back().size() + 1;
    }
    return paths;
}

std::vector<std::pair<std::string, std::string>> ExportClipboardTargets(System::IClipboard& data)
{
    std::vector<std::pair<std::string, std::string>> targets;
    if (data.HasData(System::kClipboardFileListType)) {
        std::string list;
        // Only absolute paths can become file URIs. If none is left, the target is not offered at
        // all.
        for (const std::string& path : ReadFileListPaths(data))
            if (!path.empty() && path.front() == '/')
                list += Platform::EncodeFileUri(path) + "\r\n";
        if (!list.empty())
            targets.emplace_back("text/uri-list", std::move(list));
    }
    char* text = nullptr;
    if (data.HasData(System::kClipboardTextType) && System::ClipboardUtils::GetText(data, text)) {
        // Text that is present but null is exported as an empty string under each text type.
        const std::string utf8 = text != nullptr ? text : "";
        delete[] text;
        for (const char* type : kExportedTextTypes)
            targets.emplace_back(type, utf8);
    }
    return targets;
}

// The result is the header, each path with its zero, then one more zero that ends the list. An
// empty path would read back as that end and hide the paths after it.
std::vector<char> MakeFileListBlock(const std::vector<std::string>& paths)
{
    const System::CFileListHeader header;
    std::vector<char> block(sizeof header);
    std::memcpy(block.data(), &header, sizeof header);
    for (const std::string& path : paths) {
        block.insert(block.end(), path.begin(), path.end());
        block.push_back('\0');
    }
    block.push_back('\0');
    return block;
}

CX11Clipboard::CX11Clipboard(Platform::CX11Display& display) : m_display(display)
{
    m_display.AddClipboardListener(this);
}

CX11Clipboard::~CX11Clipboard() { m_display.RemoveClipboardListener(this); }

void CX11Clipboard::OnClipboardChanged() { System::NotifyClipboardChanged(); }

bool CX11Clipboard::Clear()
{
    // Publishing the emptied store replaces the targets offered earlier.
    m_own.Clear();
    Publish();
    return true;
}

bool CX11Clipboard::SetData(const void* bytes, int size, const char* type)
{
    // Checked before storing; otherwise old text of ours would be published again beside a newly
    // set file list. While we still own the selection, calls with different types add up.
    if (!m_display.OwnsClipboard())
        m_own.Clear(); // what we held before another program took the selection is gone
    if (!m_own.SetData(bytes, size, type))
        return false;
    Publish();
    return true;
}

// The target list is rebuilt from all of m_own each time, because SetClipboard is given the full
// set and not just the latest change.
void CX11Clipboard::Publish()
{
    std::vector<std::pair<std::string, std::string>> targets = ExportClipboardTargets(m_own);
    AppendOwnFormats(m_own, targets);
    m_display.SetClipboard(targets);
}

// Without ownership every call asks the other program again, so HasData followed by GetData reads
// the selection twice and may see different contents.
System::CInProcessClipboard& CX11Clipboard::Current()
{
    if (m_display.OwnsClipboard())
        return m_own;
    m_foreign.Clear();
    std::string text;
    if (m_display.GetClipboardText(text) && !text.empty())
        System::ClipboardUtils::SetText(m_foreign, text.c_str());
    std::string list;
    if (m_display.GetClipboardUriList(list)) {
        std::vector<std::string> paths = Platform::DecodeFileUriList(list);
        // Cuts a longer list and leaves a shorter one alone: 10001 paths become 10000, 3 stay 3.
        paths.resize(std::min(paths.size(), kMaxFileListPaths));
        if (!paths.empty()) {
            // Every file of the list, not only the first.
            const std::vector<char> block = MakeFileListBlock(paths);
            m_foreign.SetData(block.data(), static_cast<int>(block.size()), System::kClipboardFileListType);
        }
    }
    return m_foreign;
}

bool CX11Clipboard::HasData(const char* type) { return Current().HasData(type); }

// The sum moves when either counter does, so callers should compare it for change only.
unsigned CX11Clipboard::GetSequenceNumber() { return m_own.GetSequenceNumber() + m_display.GetClipboardChanges(); }

Core::IConstBuffer* CX11Clipboard::GetData(const char* type) { return Current().GetData(type); }

Containers::IConstValueIterator<const char*>* CX11Clipboard::CreateFormatsIterator()
{
    return Current().CreateFormatsIterator();
}

} // namespace Corvel::GUI
