#pragma once

// Filling a custom property from a file and writing it to one. Neither side knows a file format:
// both ask the property's descriptor, by name, for a loader or saver chosen by the file's
// extension ("wav_file_loader"), with "ANY_file_loader" / "ANY_file_saver" as the fallback.

#include "core/events/Command.h"
#include "core/events/Connect.h"
#include "datamodel/values/CaptureObjects.h"

#include <functional>
#include <memory>

namespace Corvel::DataModel::Ids {
inline constexpr char kIFileLoader[] = "{8F8BF8FC-C260-4D18-9054-A725DBF8F679}";
inline constexpr char kIFileSaver[] = "{E706244D-E092-4670-BF22-3556D6B36683}";
inline constexpr char kIDynamicPropertyValueSaver[] = "{07868611-591A-4A07-8231-FCC096AFD03C}";
} // namespace Corvel::DataModel::Ids

namespace Corvel::DataModel::Objects {

// Prepares a custom property value for the property it is connected to (the plug-in gives its
// DSP context this way). Deleted through its TIConnect face.
class ICustomPropertyInit : public virtual Core::TIConnect<const IConstCustomPropertyInfo>,
                            public virtual Core::TIArgCommand<IDynamicPropertyValue*> {
};

class ICustomPropertyInitFactory {
public:
    // A new initializer owned by the caller, or null.
    virtual ICustomPropertyInit* CreateCustomPropertyInit() = 0;
    virtual ~ICustomPropertyInitFactory() = default;
};

// Created by name from a descriptor's factory; the caller deletes it after the one call.
class IDynamicPropertyValueLoader {
public:
    // A new value owned by the caller, or null.
    virtual IDynamicPropertyValue* LoadValue(const char* path) = 0;
    // The same, handed to loaded (which owns it), at once or, when the user must choose first,
    // from the thread's queue once the choice is made: never inside a loop of its own.
    virtual void LoadValueLater(const char* path, std::function<void(IDynamicPropertyValue* value)> loaded)
    {
        loaded(LoadValue(path));
    }
    virtual ~IDynamicPropertyValueLoader() = default;
};

// LoadValueLater whose value take owns, told whether it comes after the call (later); answers what
// take answered within the call, or true when the value is yet to come.
bool LoadValueThen(IDynamicPropertyValueLoader& loader, const char* path,
                   std::function<bool(IDynamicPropertyValue* value, bool later)> take);

class IDynamicPropertyValueSaver {
public:
    virtual bool SaveValue(const IDynamicPropertyValue& value, const char* path) = 0;
    virtual ~IDynamicPropertyValueSaver() = default;
};

} // namespace Corvel::DataModel::Objects

namespace Corvel::DataModel {

class IFileLoader {
public:
    virtual bool LoadFile(const char* path) = 0;
    virtual ~IFileLoader() = default;
};

class IFileSaver {
public:
    virtual bool SaveFile(const char* path) = 0;
    virtual ~IFileSaver() = default;
};

// The name asked for a path ("Impulse.WAV" gives "wav_file_loader" with suffix "_file_loader");
// false when the file has no extension of at least one character after the dot.
bool MakeFileHandlerName(const char* path, const char* suffix, Core::CCharString& name);

class CCustomPropertyFileLoader : public IFileLoader {
public:
    // The property is not owned; the initializer (may be null) is.
    CCustomPropertyFileLoader(Objects::ICaptureCustomProperty* property, Objects::ICustomPropertyInit* init)
        : m_property(property), m_init(init)
    {
    }
    ~CCustomPropertyFileLoader() override { delete static_cast<Core::TIConnect<const Objects::IConstCustomPropertyInfo>*>(m_init); }
    CCustomPropertyFileLoader(const CCustomPropertyFileLoader&) = delete;
    CCustomPropertyFileLoader& operator=(const CCustomPropertyFileLoader&) = delete;

    // False, with the property unchanged, when nothing could be loaded. A loader that must ask the
    // user first gives its value later: true then, and the property takes it when it comes.
    bool LoadFile(const char* path) override;

private:
    // Sets the loaded value (owned); false for none.
    bool TakeValue(Objects::IDynamicPropertyValue* loaded);

    Objects::ICaptureCustomProperty* m_property;
    Objects::ICustomPropertyInit* m_init;
    // A value that comes after this loader is gone is dropped.
    std::shared_ptr<CCustomPropertyFileLoader*> m_self = std::make_shared<CCustomPropertyFileLoader*>(this);
};

class CCustomPropertyFileSaver : public IFileSaver {
public:
    explicit CCustomPropertyFileSaver(const Objects::IConstCaptureCustomProperty* property) : m_property(property) {}
    bool SaveFile(const char* path) override;

private:
    const Objects::IConstCaptureCustomProperty* m_property;
};

} // namespace Corvel::DataModel

CORVEL_DECLARE_GUID(Corvel::DataModel::Ids::kIFileLoader, Corvel::DataModel::IFileLoader);
CORVEL_DECLARE_GUID(Corvel::DataModel::Ids::kIFileSaver, Corvel::DataModel::IFileSaver);
CORVEL_DECLARE_GUID(Corvel::Guids::kIDynamicPropertyValueLoader, Corvel::DataModel::Objects::IDynamicPropertyValueLoader);
CORVEL_DECLARE_GUID(Corvel::DataModel::Ids::kIDynamicPropertyValueSaver,
                    Corvel::DataModel::Objects::IDynamicPropertyValueSaver);
