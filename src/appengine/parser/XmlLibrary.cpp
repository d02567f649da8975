#include "appengine/parser/XmlLibrary.h"

#include "platform/memory/ReservedMemory.h"

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PanicHandler.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

namespace Corvel::AppEngine {

namespace xc = XERCES_CPP_NAMESPACE;

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace XmlLibrary {

// The library's allocator: the system's, and while the library sets up or cleans up, a reserve for
// what the system refuses. A set-up takes about 0.7 MB through it; what the reserve gave is given
// back only with the whole library, which frees it all when it terminates.
class CXercesMemory final : public xc::MemoryManager {
public:
    xc::MemoryManager* getExceptionMemoryManager() override { return this; }
    void* allocate(XMLSize_t size) override
    {
        try {
            return ::operator new(size);
        } catch (const std::bad_alloc&) {
        }
        if (void* memory = m_settingUp ? TakeFromReserve(size) : nullptr)
            return memory;
        throw xc::OutOfMemoryException();
    }
    void deallocate(void* memory) override
    {
        if (!InReserve(memory))
            ::operator delete(memory);
    }
    // Under the library's lock: the library sets up or cleans up.
    void SetSettingUp(bool settingUp) { m_settingUp = settingUp; }
    // Under the library's lock, once the library is gone.
    void ForgetReserve() { m_reserveUsed = 0; }

private:
    static constexpr std::size_t kReserveBytes = std::size_t{2} << 20;
    static constexpr std::size_t kAlignment = alignof(std::max_align_t);

    void* TakeFromReserve(std::size_t size)
    {
        const std::size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
        if (rounded < size || rounded > kReserveBytes - m_reserveUsed)
            return nullptr;
        void* memory = m_reserve + m_reserveUsed;
        m_reserveUsed += rounded;
        return memory;
    }
    bool InReserve(const void* memory) const
    {
        const auto address = reinterpret_cast<std::uintptr_t>(memory);
        const auto start = reinterpret_cast<std::uintptr_t>(m_reserve);
        return address >= start && address < start + kReserveBytes;
    }

    // Untouched pages of a zeroed block cost no memory until the reserve is needed.
    alignas(kAlignment) unsigned char m_reserve[kReserveBytes];
    std::size_t m_reserveUsed = 0;
    bool m_settingUp = false;
};

// The library's panics come out as this exception instead of the library's default, which ends
// the process.
class CXercesPanic : public std::exception {
public:
    const char* what() const noexcept override { return "the XML library could not go on (out of memory)"; }
};

class CPanicAsException final : public xc::PanicHandler {
public:
    void panic(const PanicReasons) override { throw CXercesPanic(); }
};

// Headroom a set-up is started with: it needs about 0.7 MB, and the system should not be near
// its end for the parse that follows either.
constexpr std::size_t kSetUpHeadroomBytes = std::size_t{16} << 20;

std::mutex g_lock;
CXercesMemory g_memory;
CPanicAsException g_panicHandler;
std::atomic<void (*)()> g_setUpHook{nullptr};
int g_users = 0;
bool g_ready = false;
// A set-up failed part way: the library is counted as set up, half made, and any later set-up
// would return at once over it.
bool g_broken = false;
bool g_moduleHold = false;

// Under the lock; true when the library is set up.
bool SetUpLocked()
{
    if (g_ready || g_broken)
        return g_ready;
    // Without headroom the set-up is not started: the next holder tries.
    if (!Platform::CReservedMemory::CanReserve(kSetUpHeadroomBytes))
        return false;
    if (void (*hook)() = g_setUpHook.load())
        hook();
    g_memory.SetSettingUp(true);
    try {
        xc::XMLPlatformUtils::Initialize(xc::XMLUni::fgXercescDefaultLocale, nullptr, &g_panicHandler, &g_memory);
        g_ready = true;
    } catch (...) {
        g_broken = true;
    }
    g_memory.SetSettingUp(false);
    return g_ready;
}

// Under the lock. The library's clean-up allocates too, and what it throws would leave it half
// cleaned: it takes from the reserve as the set-up does.
void ReleaseLocked()
{
    if (--g_users != 0 || !g_ready)
        return;
    g_memory.SetSettingUp(true);
    try {
        xc::XMLPlatformUtils::Terminate();
    } catch (...) {
    }
    g_memory.SetSettingUp(false);
    g_ready = false;
    g_memory.ForgetReserve();
}

// The module's own hold goes as the module unloads.
struct CModuleHoldRelease {
    ~CModuleHoldRelease()
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (std::exchange(g_moduleHold, false))
            ReleaseLocked();
    }
} g_moduleHoldRelease;

} // namespace XmlLibrary
using namespace XmlLibrary;

CXercesGuard::CXercesGuard()
{
    std::lock_guard<std::mutex> lock(g_lock);
    ++g_users;
    m_initialized = SetUpLocked();
}

CXercesGuard::~CXercesGuard()
{
    std::lock_guard<std::mutex> lock(g_lock);
    ReleaseLocked();
}

bool CXercesGuard::Ensure()
{
    if (!m_initialized) {
        std::lock_guard<std::mutex> lock(g_lock);
        m_initialized = SetUpLocked();
    }
    return m_initialized;
}

bool CXercesGuard::IsBroken()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_broken;
}

void PrepareSkinReader() noexcept
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_moduleHold || !SetUpLocked())
        return;
    ++g_users;
    g_moduleHold = true;
}

void SetXercesSetUpHook(void (*hook)())
{
    g_setUpHook = hook;
}

} // namespace Corvel::AppEngine
