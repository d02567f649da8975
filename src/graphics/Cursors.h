#pragma once

// Cursors and the resources manager: the front door to the graphic caches and the cache of cursors
// loaded from files. Cursor files are Windows cursors and icons (.cur, .ico), animated cursors
// (.ani) and X cursor files; every file is untrusted.

#include "core/threads/CriticalSection.h"
#include "graphics/GraphicResources.h"
#include "platform/windowing/NativeCursors.h"

#include <boost/unordered_map.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace Corvel::Graphics {

using Platform::NativeCursor;

class CSharedHandle;

class ICursor {
public:
    virtual NativeCursor GetHandle() const = 0;
    virtual NativeCursor GetHandle() = 0;
    // A new cursor sharing the native cursor, for the caller.
    virtual ICursor* Clone() const = 0;
    virtual ICursor* Clone() = 0;
    virtual ~ICursor() = default;
};

class CCursor : public virtual ICursor {
public:
    // Owns cursor (may be null).
    explicit CCursor(NativeCursor cursor = nullptr);
    // A new share of shared.
    explicit CCursor(CSharedHandle* shared);
    ~CCursor() override;
    CCursor(const CCursor&) = delete;
    CCursor& operator=(const CCursor&) = delete;

    NativeCursor GetHandle() const override;
    NativeCursor GetHandle() override;
    ICursor* Clone() const override;
    ICursor* Clone() override;
    // Releases the current share and owns cursor from now on.
    virtual void Attach(NativeCursor cursor);
    int GetShareCount() const;

private:
    CSharedHandle* m_shared;
};

// The frames of a cursor file in memory: the picture nearest the default cursor size of a .cur or
// .ico file, or the steps of an .ani file. False (logged) for anything malformed.
bool ReadCursorData(const unsigned char* data, std::size_t size, std::vector<Platform::CCursorFrame>& frames,
                    const char* name);
// A native cursor from a file, null (logged) when it cannot be read.
NativeCursor LoadCursorFromFile(const char* path);
// A new cursor on the system cursor of a kind (Platform kCursor...), null for an unknown kind.
ICursor* CreateSystemCursor(int kind);

class IResourcesManager {
public:
    virtual ~IResourcesManager() = default;
    virtual IGraphicResourcesManager& GetGraphicResourcesManager() = 0;
    // A new cursor for the caller, or null.
    virtual ICursor* GetCursor(const char* path) = 0;
    virtual void Purge(bool all) = 0;
    virtual void PurgeIfOverLimit() = 0;
};

class CResourcesManager : public IResourcesManager {
public:
    CResourcesManager() = default;
    ~CResourcesManager() override;
    CResourcesManager(const CResourcesManager&) = delete;
    CResourcesManager& operator=(const CResourcesManager&) = delete;

    IGraphicResourcesManager& GetGraphicResourcesManager() override { return m_graphics; }
    ICursor* GetCursor(const char* path) override;
    void Purge(bool all) override;
    void PurgeIfOverLimit() override;

    int GetCursorCount();

private:
    void DropCursors();

    boost::unordered_map<std::string, ICursor*> m_cursors;
    CGraphicResourcesManager m_graphics;
    System::CCriticalSection m_lock;
};

class CResourcesManagerProxy : public IResourcesManager {
public:
    explicit CResourcesManagerProxy(IResourcesManager& target);
    ~CResourcesManagerProxy() override;

    IGraphicResourcesManager& GetGraphicResourcesManager() override { return m_graphics; }
    ICursor* GetCursor(const char* path) override { return m_target->GetCursor(path); }
    void Purge(bool all) override;
    void PurgeIfOverLimit() override;

private:
    IResourcesManager* m_target;
    CGraphicResourcesManagerProxy m_graphics;
};

// The process-wide manager, made on first use.
IResourcesManager& GetResourcesManager();

} // namespace Corvel::Graphics
