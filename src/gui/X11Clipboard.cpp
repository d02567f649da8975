/*
 * Bridges the in-process clipboard and the X selection. Writes go into m_own and are then
 * published as X targets. Reads go through Current, which picks m_own while this program owns the
 * selection and otherwise fills m_foreign from what the owner offers, so callers see the same
 * formats either way.
 */
#include "gui/X11Clipboard.h"

#include "gui/ClipboardFormats.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Corvel::GUI {

// The block is a header, each path with its terminating zero, and one more zero that ends the
// list: "/a" and "/b" take 7 bytes after the header.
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

CX11Clipboard::CX11Clipboard(Platform::CX11Display& display) : m_display(display) {}

bool CX11Clipboard::Clear()
{
    m_own.Clear();
    Publish();
    return true;
}

bool CX11Clipboard::SetData(const void* bytes, int size, const char* type)
{
    if (!m_display.OwnsClipboard())
        m_own.Clear(); // what we held before another program took the selection is gone
    // A refused write returns before Publish, so the selection is not announced again.
    if (!m_own.SetData(bytes, size, type))
        return false;
    Publish();
    return true;
}

// Only text and a file path are offered to other programs; other types in m_own can be read just
// within this one. With nothing to offer, the empty target list is still handed over, which is how
// Clear reaches the display.
void CX11Clipboard::Publish()
{
    std::vector<std::pair<std::string, std::string>> targets;
    char* text = nullptr;
    if (System::ClipboardUtils::GetText(m_own, text)) {
        const std::string utf8 = text != nullptr ? text : "";
        delete[] text;
        targets.emplace_back("UTF8_STRING", utf8);
        targets.emplace_back("text/plain;charset=utf-8", utf8);
    }
    char* path = nullptr;
    if (System::ClipboardUtils::GetFilePath(m_own, path)) {
        targets.emplace_back("text/uri-list", Platform::EncodeFileUri(path) + "\r\n");
        delete[] path;
    }
    m_display.SetClipboard(targets);
}

System::CInProcessClipboard& CX11Clipboard::Current()
{
    if (m_display.OwnsClipboard())
        return m_own;
    // Read afresh on each call, so HasData followed by GetData asks the owner twice, and the
    // contents may differ in between.
    m_foreign.Clear();
    std::string text;
    if (m_display.GetClipboardText(text) && !text.empty())
        System::ClipboardUtils::SetText(m_foreign, text.c_str());
    std::string list;
    if (m_display.GetClipboardUriList(list)) {
        std::vector<std::string> paths = Platform::DecodeFileUriList(list);
        // Taking the smaller size means the list is only ever cut, never padded with empty paths.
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

unsigned CX11Clipboard::GetSequenceNumber() { return m_own.GetSequenceNumber(); }

Core::IConstBuffer* CX11Clipboard::GetData(const char* type) { return Current().GetData(type); }

Containers::IConstValueIterator<const char*>* CX11Clipboard::CreateFormatsIterator()
{
    return Current().CreateFormatsIterator();
}

} // namespace Corvel::GUI
