#pragma once

// The system clipboard on X: what the framework sets is kept in this process and published as the
// CLIPBOARD selection (text as UTF-8, a file list as a text/uri-list), so other programs can paste
// it while the connection lives; what another program owns is read on demand, each read waiting
// for the owner at most about 90 ms, and offered under the framework's text and file-list types.
// When the server has XFixes, each change of the selection's owner (another program copying, or
// we) is told to the clipboard change listeners as the connection's events are read.

#include "core/desktop/Clipboard.h"
#include "platform/windowing/X11Display.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Corvel::GUI {

// The framework's file-list block of several UTF-8 paths (narrow names).
std::vector<char> MakeFileListBlock(const std::vector<std::string>& paths);
// At most this many paths of another program's file list are taken.
inline constexpr std::size_t kMaxFileListPaths = 10000;
// Every name of the framework's file list in data (the first only of a list of UTF-16 names).
std::vector<std::string> ReadFileListPaths(System::IClipboard& data);
// What other programs are offered of data, as X selection targets and their bytes: a file list as
// a text/uri-list of file:// addresses, text as UTF-8 under the usual text targets. The clipboard
// and drags to other programs offer the same.
std::vector<std::pair<std::string, std::string>> ExportClipboardTargets(System::IClipboard& data);

class CX11Clipboard : public System::IClipboard, private Platform::IX11ClipboardListener {
public:
    // The display outlives the clipboard and is used on its thread only.
    explicit CX11Clipboard(Platform::CX11Display& display);
    ~CX11Clipboard() override;
    CX11Clipboard(const CX11Clipboard&) = delete;
    CX11Clipboard& operator=(const CX11Clipboard&) = delete;

    bool Clear() override;
    bool SetData(const void* bytes, int size, const char* type) override;
    bool HasData(const char* type) override;
    // Our own changes and, with XFixes, other programs' too.
    unsigned GetSequenceNumber() override;
    bool NotifiesChanges() override { return m_display.WatchesClipboard(); }
    Core::IConstBuffer* GetData(const char* type) override;
    Containers::IConstValueIterator<const char*>* CreateFormatsIterator() override;

private:
    void OnClipboardChanged() override;
    // The blocks to read: ours while we own the selection, else a copy of the foreign owner's.
    System::CInProcessClipboard& Current();
    void Publish();

    Platform::CX11Display& m_display;
    System::CInProcessClipboard m_own;
    System::CInProcessClipboard m_foreign;
};

} // namespace Corvel::GUI
