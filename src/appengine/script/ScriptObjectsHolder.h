#pragma once

// Script proxies of model objects and the holder that owns them. A skin script never sees a model
// object itself: it holds a handle to a proxy, which forwards to the object while the object lives
// and raises "Dead object access" once the link was cut, so that a handle kept past the model's
// life never touches freed memory.
//
// How the engine makes proxies. The proxies of one subtree (the whole model, or one collection
// item) go into one holder: `new CASObjectsHolder(blockCapacity)` (count 1, owned by the creator),
// then per model object `holder->CreateProxy<CASCaptureParamProxy>(trailingBytes, param)`, which
// places the proxy at the start of a zeroed block of sizeof(proxy) + trailingBytes that the holder
// owns; the trailing bytes are the member handle slots the engine lays out behind the proxy (at
// GetProxySize(kind) from the block's start). SetRoot/SetInitialized mark the subtree built. On
// disconnect the engine calls DetachAll (before it shuts its AngelScript engine down: event proxies
// hold script functions until then), then Release for its own reference. Script handles count
// on the holder, never per proxy: the holder and every block live until the last handle goes.
// Member handles the engine registers on these types should be "Type@ const", so that no script
// can release through them a reference that was never added.

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace Corvel::AppEngine {

// Which model interface a proxy forwards to; the order is the order in which GetScriptObjectKind
// probes an object (writable before read-only).
enum class ScriptObjectKind : int {
    Object = 0,
    Param = 1,
    ConstParam = 2,
    String = 3,
    ConstString = 4,
    Curve = 5,
    ConstCurve = 6,
    Surface = 7,
    ConstSurface = 8,
    Property = 9,
    ConstProperty = 10,
    Group = 11,
    ConstGroup = 12,
    Action = 13,
    Collection = 14,
    Event = 15,
};

// The exception every proxy raises on a model access after its link was cut.
inline constexpr char kDeadObjectAccess[] = "Dead object access";

// Raises text as a catchable script exception on the context running on this thread; nothing
// without one (a call from C++ outside any script).
void RaiseScriptException(const char* text);
inline void RaiseDeadObjectAccess() { RaiseScriptException(kDeadObjectAccess); }

class CASObjectsHolder;

// The root of every proxy, and the proxy of a plain object (kind Object): no model operation, only
// the member handles the engine places behind it.
class CASProxyBase {
public:
    // Registers the proxy with holder, which calls Detach and the destructor; never deleted alone.
    explicit CASProxyBase(CASObjectsHolder* holder);
    CASProxyBase(const CASProxyBase&) = delete;
    CASProxyBase& operator=(const CASProxyBase&) = delete;

    // Forgets the model object and any listener registration; later calls do nothing.
    virtual void Detach() {}
    // Never frees the proxy's memory: the holder frees the blocks.
    virtual ~CASProxyBase() = default;

    ScriptObjectKind GetKind() const { return m_kind; }
    CASObjectsHolder* GetHolder() const { return m_holder; }

    // The script's ADDREF and RELEASE: the holder's count.
    void AddRef();
    void Release();

protected:
    ScriptObjectKind m_kind = ScriptObjectKind::Object;

private:
    CASObjectsHolder* m_holder;
};

// Owner of the proxies of one subtree and of their memory, with the one reference count they
// share. Used only on the thread that runs the scripts: the count is a plain integer.
class CASObjectsHolder {
public:
    explicit CASObjectsHolder(int blockCapacity = 0);
    CASObjectsHolder(const CASObjectsHolder&) = delete;
    CASObjectsHolder& operator=(const CASObjectsHolder&) = delete;

    // Frees the blocks held so far (only before any proxy was built into them) and reserves room.
    void ReserveBlocks(int capacity);
    // Takes a block allocated with ::operator new(size); freed with the holder.
    void AddBlock(void* block);
    // A zeroed block of size bytes owned by the holder.
    void* AllocateBlock(std::size_t size);

    // Places a Proxy(this, args...) at the start of a new block with trailingBytes of zeroed room
    // behind it.
    template <class Proxy, class... Args>
    Proxy* CreateProxy(std::size_t trailingBytes, Args&&... args)
    {
        void* block = AllocateBlock(sizeof(Proxy) + trailingBytes);
        return new (block) Proxy(this, std::forward<Args>(args)...);
    }

    void SetRoot(void* root) { m_root = root; }
    void* GetRoot() const { return m_root; }
    void SetInitialized() { m_initialized = true; }
    bool IsInitialized() const { return m_initialized; }

    void AddRef();
    // At zero, detaches and destroys every proxy, frees the blocks and deletes the holder.
    void Release();
    int GetReferenceCount() const { return m_references; }

    // Cuts every proxy's link to its model object, in registration order.
    void DetachAll();

    int GetProxyCount() const { return static_cast<int>(m_proxies.size()); }

private:
    friend class CASProxyBase;
    ~CASObjectsHolder();
    void Register(CASProxyBase* proxy) { m_proxies.push_back(proxy); }

    std::vector<CASProxyBase*> m_proxies;
    int m_references = 1;
    // Set once the count reached zero: a proxy's teardown that lets go of a script object which
    // itself holds a handle into this holder must not destroy it a second time.
    bool m_destroying = false;
    std::vector<void*> m_blocks;
    void* m_root = nullptr;
    bool m_initialized = false;
};

} // namespace Corvel::AppEngine
