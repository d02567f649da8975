#pragma once

// Fonts: an editable description plus a native font made from it on demand. CFont owns its native
// font; CSharedFont borrows one from a CFontManager, which keeps one native font per distinct
// description, shared by reference count.

#include "core/text/CharString.h"
#include "core/events/Command.h"
#include "core/threads/CriticalSection.h"
#include "core/events/Events.h"
#include "platform/windowing/NativeFonts.h"

#include <boost/unordered_map.hpp>

#include <cstddef>
#include <string>

namespace Corvel::Platform {
class CDeviceContext;
}

namespace Corvel::Graphics {

using Platform::NativeFont;

class CSharedHandle;

// Size units: the character (em) height, or the cell height (character plus internal leading).
enum : int { kFontSizeUnitCell = 0, kFontSizeUnitCharacter = 1 };
// Antialias modes.
enum : int { kFontAntialiasDefault = 0, kFontAntialiasGray = 1, kFontAntialiasSubpixel = 2, kFontAntialiasNone = 3 };

class IFontDescription {
public:
    virtual void SetFaceName(const char* utf8) = 0;
    virtual const char* GetFaceName() const = 0;
    virtual void SetSize(int size, int unit) = 0;
    virtual int GetSize() const = 0;
    virtual int GetSizeUnit() const = 0;
    virtual void SetAntialiasMode(int mode) = 0;
    virtual int GetAntialiasMode() const = 0;
    virtual void SetWeight(int weight) = 0;
    virtual int GetWeight() const = 0;
    virtual void SetItalic(bool italic) = 0;
    virtual bool IsItalic() const = 0;
    virtual void SetUnderline(bool underline) = 0;
    virtual bool IsUnderline() const = 0;
    virtual void SetStrikeOut(bool strikeOut) = 0;
    virtual bool IsStrikeOut() const = 0;
    virtual ~IFontDescription() = default;
};

// Equal face names (bytes, case counts) and equal values.
bool AreFontDescriptionsEqual(const IFontDescription& a, const IFontDescription& b);

// Each setter notifies the changed event once when the value changes, never otherwise.
class CFontDescription : public virtual IFontDescription {
public:
    CFontDescription() = default;
    CFontDescription(const CFontDescription&) = delete;
    CFontDescription& operator=(const CFontDescription&) = delete;

    void SetFaceName(const char* utf8) override;
    const char* GetFaceName() const override { return m_faceName.GetString(); }
    void SetSize(int size, int unit) override;
    int GetSize() const override { return m_size; }
    int GetSizeUnit() const override { return m_sizeUnit; }
    void SetAntialiasMode(int mode) override;
    int GetAntialiasMode() const override { return m_antialiasMode; }
    void SetWeight(int weight) override;
    int GetWeight() const override { return m_weight; }
    void SetItalic(bool italic) override;
    bool IsItalic() const override { return m_italic; }
    void SetUnderline(bool underline) override;
    bool IsUnderline() const override { return m_underline; }
    void SetStrikeOut(bool strikeOut) override;
    bool IsStrikeOut() const override { return m_strikeOut; }

    // Copies all values and notifies once, unless the descriptions are already equal.
    virtual void Assign(const CFontDescription& other);
    virtual void Assign(const IFontDescription& other);

    Core::CEventProvider& GetChangedEventProvider() { return m_changed; }

private:
    Core::CCharString m_faceName;
    int m_size = 0;
    int m_antialiasMode = kFontAntialiasGray;
    int m_weight = 400;
    bool m_italic = false;
    bool m_underline = false;
    bool m_strikeOut = false;
    int m_sizeUnit = kFontSizeUnitCharacter;
    Core::CEventProvider m_changed;
};

class IFont {
public:
    virtual IFontDescription& GetDescription() = 0;
    virtual const IFontDescription& GetDescription() const = 0;
    // The character height in pixels; dc may be null (the screen). 0 without a native font.
    virtual double GetPixelSize(Platform::CDeviceContext* dc) const = 0;
    // A new font of the same description, for the caller.
    virtual IFont* Clone() const = 0;
    virtual NativeFont GetHandle() = 0;
    virtual NativeFont GetHandle() const = 0;
    virtual ~IFont() = default;
};

class CFont : public virtual IFont {
public:
    CFont();
    CFont(const CFont& other);
    explicit CFont(const IFontDescription& description);
    // Owns handle; the description is read from it.
    explicit CFont(NativeFont handle);
    ~CFont() override;
    CFont& operator=(const CFont&) = delete;

    IFontDescription& GetDescription() override { return m_description; }
    const IFontDescription& GetDescription() const override { return m_description; }
    double GetPixelSize(Platform::CDeviceContext* dc) const override;
    IFont* Clone() const override;
    NativeFont GetHandle() override;
    NativeFont GetHandle() const override;

    virtual void Assign(const CFont& other);
    virtual void Assign(const IFont& other);
    // Deletes the current native font and owns handle (may be null) from now on: the description
    // is read from it, or reset to a new description's values for null. Not dirty afterwards.
    virtual void Attach(NativeFont handle);
    // The native font (made when dirty) for the caller; this font keeps none and is clean.
    virtual NativeFont Detach();

private:
    void SetDirty() { m_dirty = true; }
    // The native font is made lazily, also from const callers.
    mutable NativeFont m_native = nullptr;
    mutable bool m_dirty = true;
    Core::TCommand<CFont> m_changeListener{this, &CFont::SetDirty};
    CFontDescription m_description;
};

class CFontManager;

class CSharedFont : public virtual IFont {
public:
    explicit CSharedFont(CFontManager& manager);
    CSharedFont(CFontManager& manager, const IFontDescription& description);
    CSharedFont(const CSharedFont& other);
    ~CSharedFont() override;
    CSharedFont& operator=(const CSharedFont&) = delete;

    IFontDescription& GetDescription() override { return m_description; }
    const IFontDescription& GetDescription() const override { return m_description; }
    double GetPixelSize(Platform::CDeviceContext* dc) const override;
    IFont* Clone() const override;
    NativeFont GetHandle() override;
    NativeFont GetHandle() const override;

    virtual void Assign(const IFont& other);
    virtual void Assign(const IFontDescription& other);
    virtual void Assign(const CSharedFont& other);

private:
    void SetDirty() { m_dirty = true; }
    void ReleaseBorrowed() const;

    CFontDescription m_description;
    CFontManager* m_manager;
    mutable NativeFont m_native = nullptr;
    mutable bool m_dirty = true;
    Core::TCommand<CSharedFont> m_changeListener{this, &CSharedFont::SetDirty};
    // The description the native font was acquired under: the manager's entry to give it back to
    // once the description has changed.
    mutable CFontDescription m_acquiredUnder;
};

class CFontManager {
public:
    CFontManager() = default;
    virtual ~CFontManager();
    CFontManager(const CFontManager&) = delete;
    CFontManager& operator=(const CFontManager&) = delete;

    // One share of the native font of the description (made on the first request); null when no
    // native font can be made.
    virtual NativeFont AcquireFont(const IFontDescription& description);
    // Gives one share back; the last one deletes the native font. Nothing for an unknown description.
    virtual void ReleaseFont(const IFontDescription& description);

    // The shares of the description's native font, 0 without an entry.
    int GetShareCount(const IFontDescription& description);
    int GetEntryCount();

private:
    struct CKey {
        std::string faceName;
        int size;
        int sizeUnit;
        int weight;
        int antialiasMode;
        bool italic;
        bool underline;
        bool strikeOut;

        explicit CKey(const IFontDescription& description);
        bool operator==(const CKey& other) const = default;
    };
    struct CKeyHash {
        std::size_t operator()(const CKey& key) const;
    };

    System::CCriticalSection m_lock;
    boost::unordered_map<CKey, CSharedHandle*, CKeyHash> m_fonts;
};

CFontManager& GetFontManager();
// The default GUI font, shared through the process-wide manager.
IFont& GetDefaultFont();
IFontDescription& GetDefaultFontDescription();

// The bridge between descriptions and native fonts.
NativeFont CreateNativeFont(const IFontDescription& description);
// The setters in order: face name, size with unit, antialias mode, weight, italic, underline,
// strike-out. Nothing for null.
void ReadFontDescription(NativeFont font, IFontDescription& description);
// The character height in pixels of a native font; 0 for null.
double GetFontPixelSize(NativeFont font, Platform::CDeviceContext* dc);

} // namespace Corvel::Graphics
