/*
 * Describes fonts and turns the descriptions into native handles on demand. A description notifies
 * its listeners of real changes, and both font classes rebuild their handle in GetHandle only when
 * it is marked dirty. CFont owns its native font and deletes it, whereas CSharedFont borrows one
 * from a CFontManager, which keeps one counted entry per distinct description. Each successful
 * acquire must be matched by a release under the same description. The functions at the end
 * convert between descriptions and the platform's font records in both directions.
 */
#include "graphics/Font.h"

#include "core/text/Hash.h"
#include "graphics/SharedHandle.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Corvel::Graphics {

// Face names are compared byte for byte, so a difference in case counts as a different font. Both
// names must be non-null.
bool AreFontDescriptionsEqual(const IFontDescription& a, const IFontDescription& b)
{
    return std::strcmp(a.GetFaceName(), b.GetFaceName()) == 0 && a.GetSize() == b.GetSize() &&
           a.GetSizeUnit() == b.GetSizeUnit() && a.GetWeight() == b.GetWeight() &&
           a.GetAntialiasMode() == b.GetAntialiasMode() && a.IsStrikeOut() == b.IsStrikeOut() &&
           a.IsUnderline() == b.IsUnderline() && a.IsItalic() == b.IsItalic();
}

// ---------------------------------------------------------------------------------------------
// CFontDescription

void CFontDescription::SetFaceName(const char* utf8)
{
    const char* name = utf8 ? utf8 : "";
    // Like the other setters, this returns without a notification when nothing changes, which
    // spares listeners needless work such as rebuilding a font.
    if (std::strcmp(m_faceName.GetString(), name) == 0)
        return;
    m_faceName.Assign(name);
    m_changed.Notify();
}

void CFontDescription::SetSize(int size, int unit)
{
    // Size and unit are set together so that a change of both sends one notification and listeners
    // don't see a new size with the old unit.
    if (m_size == size && m_sizeUnit == unit)
        return;
    m_size = size;
    m_sizeUnit = unit;
    m_changed.Notify();
}

void CFontDescription::SetAntialiasMode(int mode)
{
    if (m_antialiasMode == mode)
        return;
    m_antialiasMode = mode;
    m_changed.Notify();
}

void CFontDescription::SetWeight(int weight)
{
    if (m_weight == weight)
        return;
    m_weight = weight;
    m_changed.Notify();
}

void CFontDescription::SetItalic(bool italic)
{
    if (m_italic == italic)
        return;
    m_italic = italic;
    m_changed.Notify();
}

void CFontDescription::SetUnderline(bool underline)
{
    if (m_underline == underline)
        return;
    m_underline = underline;
    m_changed.Notify();
}

void CFontDescription::SetStrikeOut(bool strikeOut)
{
    if (m_strikeOut == strikeOut)
        return;
    m_strikeOut = strikeOut;
    m_changed.Notify();
}

void CFontDescription::Assign(const CFontDescription& other)
{
    // The cast selects the interface overload; without it this call would resolve to itself and
    // recurse without end.
    Assign(static_cast<const IFontDescription&>(other));
}

void CFontDescription::Assign(const IFontDescription& other)
{
    if (&other == this || AreFontDescriptionsEqual(*this, other))
        return;
    // Writes the fields directly instead of calling the setters, so listeners are notified once,
    // after all values are in place.
    m_faceName.Assign(other.GetFaceName());
    m_size = other.GetSize();
    m_sizeUnit = other.GetSizeUnit();
    m_antialiasMode = other.GetAntialiasMode();
    m_weight = other.GetWeight();
    m_italic = other.IsItalic();
    m_underline = other.IsUnderline();
    m_strikeOut = other.IsStrikeOut();
    m_changed.Notify();
}

// ---------------------------------------------------------------------------------------------
// CFont

CFont::CFont()
{
    m_description.GetChangedEventProvider().AddListener(m_changeListener);
}

CFont::CFont(const CFont& other) : IFont()
{
    // Only the description is copied, not the native handle: two owners of one handle would both
    // delete it. The copy registers its own listener with its own description.
    m_description.Assign(other.m_description);
    m_description.GetChangedEventProvider().AddListener(m_changeListener);
}

CFont::CFont(const IFontDescription& description)
{
    m_description.Assign(description);
    m_description.GetChangedEventProvider().AddListener(m_changeListener);
}

// Takes ownership of the handle, which the destructor or a later rebuild will delete.
CFont::CFont(NativeFont handle)
{
    Attach(handle);
    m_description.GetChangedEventProvider().AddListener(m_changeListener);
}

CFont::~CFont()
{
    Platform::DeleteNativeFont(m_native);
    m_description.GetChangedEventProvider().RemoveListener(&m_changeListener);
}

double CFont::GetPixelSize(Platform::CDeviceContext* dc) const
{
    return GetFontPixelSize(GetHandle(), dc);
}

IFont* CFont::Clone() const
{
    // The caller owns the new font, which creates its own native handle.
    return new CFont(m_description);
}

NativeFont CFont::GetHandle()
{
    // The cast picks the const overload, which does the work; a plain call would come straight
    // back here.
    return static_cast<const CFont*>(this)->GetHandle();
}

NativeFont CFont::GetHandle() const
{
    if (!m_dirty)
        return m_native;
    // The old handle is deleted before the new one is made, so a handle fetched earlier must not
    // be used once the description has changed. If creation fails, null is kept and returned until
    // the font is marked dirty again.
    Platform::DeleteNativeFont(m_native);
    m_native = CreateNativeFont(m_description);
    m_dirty = false;
    return m_native;
}

void CFont::Assign(const CFont& other)
{
    m_description.Assign(other.m_description);
}

void CFont::Assign(const IFont& other)
{
    m_description.Assign(other.GetDescription());
}

void CFont::Attach(NativeFont handle)
{
    Platform::DeleteNativeFont(m_native);
    m_native = handle;
    if (handle != nullptr) {
        ReadFontDescription(handle, m_description);
    } else {
        // A null handle resets the description to its default values.
        const CFontDescription fresh;
        m_description.Assign(fresh);
    }
    // Cleared last, after the description has been filled in, so that the attached handle counts
    // as current and isn't replaced by a newly created one on the next GetHandle.
    m_dirty = false;
}

NativeFont CFont::Detach()
{
    // Goes through GetHandle so that a pending change is built first. The caller then owns the
    // handle, and this font returns null until it is marked dirty again.
    NativeFont handle = GetHandle();
    m_native = nullptr;
    m_dirty = false;
    return handle;
}

// ---------------------------------------------------------------------------------------------
// CSharedFont

CSharedFont::CSharedFont(CFontManager& manager) : m_manager(&manager)
{
    m_description.GetChangedEventProvider().AddListener(m_changeListener);
}

CSharedFont::CSharedFont(CFontManager& manager, const IFontDescription& description) : m_manager(&manager)
{
    m_description.Assign(description);
    m_description.GetChangedEventProvider().AddListener(m_changeListener);
}

CSharedFont::CSharedFont(const CSharedFont& other) : IFont(), m_manager(other.m_manager)
{
    // The copy takes the manager and the description but not the borrowed handle, since that share
    // is counted for the other font alone.
    m_description.Assign(other.m_description);
    m_description.GetChangedEventProvider().AddListener(m_changeListener);
}

CSharedFont::~CSharedFont()
{
    ReleaseBorrowed();
    m_description.GetChangedEventProvider().RemoveListener(&m_changeListener);
}

void CSharedFont::ReleaseBorrowed() const
{
    if (m_native == nullptr)
        return;
    // Releases under the description used for acquiring, because m_description may have changed
    // since and would then name another entry, leaving this share counted for good.
    m_manager->ReleaseFont(m_acquiredUnder);
    m_native = nullptr;
}

double CSharedFont::GetPixelSize(Platform::CDeviceContext* dc) const
{
    return GetFontPixelSize(GetHandle(), dc);
}

IFont* CSharedFont::Clone() const
{
    return new CSharedFont(*this);
}

NativeFont CSharedFont::GetHandle()
{
    return static_cast<const CSharedFont*>(this)->GetHandle();
}

NativeFont CSharedFont::GetHandle() const
{
    if (!m_dirty)
        return m_native;
    // The old share is given back before the new one is taken. If it was the last, the native font
    // is destroyed here, so handles fetched earlier become invalid.
    ReleaseBorrowed();
    m_native = m_manager->AcquireFont(m_description);
    // The key is recorded only on success, as ReleaseBorrowed does nothing for a null handle.
    if (m_native != nullptr)
        m_acquiredUnder.Assign(m_description);
    m_dirty = false;
    return m_native;
}

void CSharedFont::Assign(const IFont& other)
{
    m_description.Assign(other.GetDescription());
}

void CSharedFont::Assign(const IFontDescription& other)
{
    m_description.Assign(other);
}

void CSharedFont::Assign(const CSharedFont& other)
{
    m_description.Assign(other.m_description);
}

// ---------------------------------------------------------------------------------------------
// CFontManager

namespace {

void DeleteNativeFontHandle(void* handle)
{
    Platform::DeleteNativeFont(static_cast<NativeFont>(handle));
}

} // namespace

CFontManager::CKey::CKey(const IFontDescription& description)
    : faceName(description.GetFaceName()), size(description.GetSize()), sizeUnit(description.GetSizeUnit()),
      weight(description.GetWeight()), antialiasMode(description.GetAntialiasMode()), italic(description.IsItalic()),
      underline(description.IsUnderline()), strikeOut(description.IsStrikeOut())
{
}

// Hashes the face name alone. Equal keys still hash equally, while fonts that differ only in size
// or style share a hash value and are told apart by comparing keys.
std::size_t CFontManager::CKeyHash::operator()(const CKey& key) const
{
    return static_cast<std::size_t>(Core::Fnv1a64(key.faceName.data(), key.faceName.size()));
}

CFontManager::~CFontManager()
{
    // Entries still held belong to fonts that outlive the manager (process exit): their native
    // fonts go with the entries.
    for (auto& entry : m_fonts) {
        // Drops the shares that are still out until one is left, which the Release after the loop
        // gives up: a count of 3 means two rounds here and then the last.
        while (entry.second->GetShareCount() > 1)
            entry.second->Release();
        entry.second->Release();
    }
}

NativeFont CFontManager::AcquireFont(const IFontDescription& description)
{
    // Held while the font is created too, so two threads asking for the same description can't
    // both add an entry.
    System::CScopedLock lock(m_lock);
    CKey key(description);
    auto found = m_fonts.find(key);
    if (found != m_fonts.end()) {
        found->second->AddShare();
        return static_cast<NativeFont>(found->second->GetHandle());
    }
    CFont temporary(description);
    // Detach takes the handle away from the temporary, whose destructor would otherwise delete it.
    // A failed creation adds no entry, so the next request tries again.
    NativeFont native = temporary.Detach();
    if (native == nullptr)
        return nullptr;
    m_fonts.emplace(std::move(key), new CSharedHandle(native, true, &DeleteNativeFontHandle));
    return native;
}

void CFontManager::ReleaseFont(const IFontDescription& description)
{
    System::CScopedLock lock(m_lock);
    auto found = m_fonts.find(CKey(description));
    if (found == m_fonts.end())
        return;
    // The pointer is saved first because erasing invalidates the iterator. The entry leaves the
    // map before its last share is released, so the map isn't left pointing at a released handle.
    CSharedHandle* shared = found->second;
    if (shared->GetShareCount() == 1)
        m_fonts.erase(found);
    shared->Release();
}

int CFontManager::GetShareCount(const IFontDescription& description)
{
    System::CScopedLock lock(m_lock);
    auto found = m_fonts.find(CKey(description));
    return found == m_fonts.end() ? 0 : found->second->GetShareCount();
}

int CFontManager::GetEntryCount()
{
    System::CScopedLock lock(m_lock);
    return static_cast<int>(m_fonts.size());
}

CFontManager& GetFontManager()
{
    static CFontManager manager;
    return manager;
}

namespace {

CSharedFont& DefaultSharedFont()
{
    static CSharedFont font = [] {
        CFont stock(Platform::GetDefaultGuiFont());
        // The manager is first created no later than here, before this font is complete. Statics
        // are destroyed in reverse order, so the font can still return its share to a live
        // manager.
        CSharedFont shared(GetFontManager(), stock.GetDescription());
        return shared;
    }();
    // Fetches the handle once during static initialisation, so the first acquisition is done by a
    // single thread.
    static const bool borrowed = (font.GetHandle(), true);
    (void)borrowed;
    return font;
}

} // namespace

IFont& GetDefaultFont()
{
    return DefaultSharedFont();
}

IFontDescription& GetDefaultFontDescription()
{
    return GetDefaultFont().GetDescription();
}

// ---------------------------------------------------------------------------------------------
// Bridge

namespace {

// Must mirror AntialiasModeOfQuality, so that a mode survives being written to a native font and
// read back. Unknown values fall back to the default on both sides.
int QualityOfAntialiasMode(int mode)
{
    switch (mode) {
    case kFontAntialiasGray:
        return Platform::kFontQualityAntialiased;
    case kFontAntialiasSubpixel:
        return Platform::kFontQualityClearType;
    case kFontAntialiasNone:
        return Platform::kFontQualityNonAntialiased;
    default:
        return Platform::kFontQualityDefault;
    }
}

int AntialiasModeOfQuality(int quality)
{
    switch (quality) {
    case Platform::kFontQualityNonAntialiased:
        return kFontAntialiasNone;
    case Platform::kFontQualityAntialiased:
        return kFontAntialiasGray;
    case Platform::kFontQualityClearType:
        return kFontAntialiasSubpixel;
    default:
        return kFontAntialiasDefault;
    }
}

constexpr int kMaxFontSize = 4096;

// GDI face names hold at most 31 bytes; a cut never splits a UTF-8 sequence.
std::string BoundedFaceName(const char* name)
{
    std::string face(name ? name : "");
    if (face.size() <= 31)
        return face;
    // Looks at the first byte to be dropped and steps back while it continues a sequence. With 30
    // ASCII bytes and a three-byte character, byte 31 is a continuation and byte 30 the lead, so
    // the cut falls at 30 and drops the whole character.
    std::size_t end = 31;
    while (end > 0 && (static_cast<unsigned char>(face[end]) & 0xC0) == 0x80)
        --end;
    face.resize(end);
    return face;
}

} // namespace

NativeFont CreateNativeFont(const IFontDescription& description)
{
    Platform::CNativeFontRecord record;
    record.faceName = BoundedFaceName(description.GetFaceName());
    // Sizes come from skins: beyond any screen, they are bounded.
    const int size = std::clamp(description.GetSize(), -kMaxFontSize, kMaxFontSize);
    // The sign of the height carries the unit: 12 in character units becomes -12, in cell units
    // 12. Clamping beforehand also keeps std::abs away from the smallest integer, whose absolute
    // value would overflow.
    record.height = description.GetSizeUnit() == kFontSizeUnitCharacter ? -std::abs(size) : std::abs(size);
    record.weight = description.GetWeight();
    record.italic = description.IsItalic();
    record.underline = description.IsUnderline();
    record.strikeOut = description.IsStrikeOut();
    record.quality = QualityOfAntialiasMode(description.GetAntialiasMode());
    return Platform::CreateNativeFont(record);
}

void ReadFontDescription(NativeFont font, IFontDescription& description)
{
    Platform::CNativeFontRecord record;
    // A handle whose record can't be read leaves the description as it was.
    if (!Platform::GetNativeFontRecord(font, record))
        return;
    description.SetFaceName(record.faceName.c_str());
    // Reverses the sign rule of CreateNativeFont: -12 reads back as 12 in character units. A
    // height of zero has no sign and always reads as character units.
    description.SetSize(std::abs(record.height), record.height <= 0 ? kFontSizeUnitCharacter : kFontSizeUnitCell);
    description.SetAntialiasMode(AntialiasModeOfQuality(record.quality));
    description.SetWeight(record.weight);
    description.SetItalic(record.italic);
    description.SetUnderline(record.underline);
    description.SetStrikeOut(record.strikeOut);
}

// The device context has no influence on the result, which depends on the native font alone.
double GetFontPixelSize(NativeFont font, Platform::CDeviceContext*)
{
    return Platform::GetNativeFontPixelSize(font);
}

} // namespace Corvel::Graphics
