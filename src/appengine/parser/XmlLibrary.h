#pragma once

// The XML library that reads skins, set up while anything needs it. The library counts a set-up
// before it makes anything and cannot undo one that failed part way (its clean-up runs into what
// was never made), so a set-up must not fail: the library allocates through an allocator of ours
// that, while it sets up, takes what the system refuses from a reserve kept for that, and its
// panics come out as exceptions instead of ending the process. A set-up is started only when the
// system has headroom, and the first editor that opens sets the library up for the module's life,
// so that later opens find it ready (an instance that never opens one sets up nothing).

namespace Corvel::AppEngine {

// Keeps the XML library set up while any holder lives; balanced and thread-safe, so that another
// module of the process using the same library is not disturbed.
class CXercesGuard {
public:
    CXercesGuard();
    ~CXercesGuard();
    CXercesGuard(const CXercesGuard&) = delete;
    CXercesGuard& operator=(const CXercesGuard&) = delete;
    bool IsInitialized() const { return m_initialized; }
    // Whether the library is set up now, setting it up when the holder's own try found no
    // headroom.
    bool Ensure();
    // Whether a set-up failed part way despite the reserve (an allocation outside the library's
    // allocator refused): the library is half made, and no document can be read in this process.
    static bool IsBroken();

private:
    bool m_initialized = false;
};

// Sets the library up for the rest of the module's life (as an editor first opens); later calls
// cost nothing. Without headroom now, the next holder tries.
void PrepareSkinReader() noexcept;

// For tests: runs right before each set-up of the library (a test makes some of its allocations
// fail there); null for none.
void SetXercesSetUpHook(void (*hook)());

} // namespace Corvel::AppEngine
