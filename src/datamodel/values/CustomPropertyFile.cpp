/*
 * Moves a custom property's value between the property and a file through handlers created by
 * name. Loading and saving both turn the path's extension into a handler name, ask the
 * descriptor's factory for it and fall back to the catch-all. A save finishes within the call,
 * while a load may deliver its value after LoadFile has returned. LoadValueThen hides that
 * difference by turning the callback into one bool answer.
 */
#include "datamodel/values/CustomPropertyFile.h"

#include "core/files/FilePath.h"

#include <memory>

namespace Corvel::DataModel {

namespace {

// The descriptor hands out its factory as const, but CreateObject is called through a non-const
// reference, hence the cast.
Runtime::INamedObjectsFactory* GetFactory(const IConstObjectInfo& info)
{
    return const_cast<Runtime::IClonableNamedObjectsFactory*>(info.GetNamedObjectsFactory());
}

// The handler of that name, else the catch-all; the caller deletes it.
template <class T>
T* CreateHandler(Runtime::INamedObjectsFactory& factory, const char* name, const char* fallback, const char* id)
{
    if (auto* handler = static_cast<T*>(factory.CreateObject(name, id, nullptr)))
        return handler;
    return static_cast<T*>(factory.CreateObject(fallback, id, nullptr));
}

} // namespace

bool MakeFileHandlerName(const char* path, const char* suffix, Core::CCharString& name)
{
    if (!path)
        return false;
    System::CFilePath filePath(path);
    std::unique_ptr<char[]> extension(filePath.GetExtension());
    // The extension still carries its dot here: "." has length 1 and is refused, ".a" has length 2
    // and passes.
    if (!extension || Core::CCharString(extension.get()).GetLength() < 2)
        return false;
    name.Assign(extension.get() + 1);
    name.Append(suffix);
    // Lowering comes last and so covers the suffix too: ".Fxp" with "_file_saver" gives
    // "Fxp_file_saver", then "fxp_file_saver". Handlers must be registered in lower case.
    name.MakeLower();
    return true;
}

bool CCustomPropertyFileLoader::LoadFile(const char* path)
{
    if (!m_property)
        return false;
    const Objects::IConstCustomPropertyInfo& info = m_property->GetInfo();
    Runtime::INamedObjectsFactory* factory = GetFactory(info);
    Core::CCharString name;
    if (!factory || !MakeFileHandlerName(path, "_file_loader", name))
        return false;
    std::unique_ptr<Objects::IDynamicPropertyValueLoader> loader(CreateHandler<Objects::IDynamicPropertyValueLoader>(
        *factory, name.GetString(), "ANY_file_loader", Guids::kIDynamicPropertyValueLoader));
    if (!loader)
        return false;
    // The callback may run after this object is deleted, so it holds a weak reference instead of
    // this. If the lock fails, the unique_ptr in the callback deletes the value.
    const std::weak_ptr<CCustomPropertyFileLoader*> self = m_self;
    return Objects::LoadValueThen(*loader, path, [self](Objects::IDynamicPropertyValue* loaded, bool) {
        std::unique_ptr<Objects::IDynamicPropertyValue> value(loaded);
        const auto target = self.lock();
        return target && *target && (*target)->TakeValue(value.release());
    });
}

bool CCustomPropertyFileLoader::TakeValue(Objects::IDynamicPropertyValue* loaded)
{
    std::unique_ptr<Objects::IDynamicPropertyValue> value(loaded);
    if (m_init) {
        // Connecting comes first so that Execute already knows which property the value is
        // prepared for.
        m_init->Connect(&m_property->GetInfo());
        m_init->Execute(value.get());
    }
    if (!value)
        return false;
    // The loaded value is passed by reference and deleted when this method returns.
    m_property->SetValue(*value);
    return true;
}

bool CCustomPropertyFileSaver::SaveFile(const char* path)
{
    if (!m_property)
        return false;
    Runtime::INamedObjectsFactory* factory = GetFactory(m_property->GetInfo());
    Core::CCharString name;
    if (!factory || !MakeFileHandlerName(path, "_file_saver", name))
        return false;
    std::unique_ptr<Objects::IDynamicPropertyValueSaver> saver(CreateHandler<Objects::IDynamicPropertyValueSaver>(
        *factory, name.GetString(), "ANY_file_saver", Ids::kIDynamicPropertyValueSaver));
    if (!saver)
        return false;
    return saver->SaveValue(m_property->GetValue(), path);
}

namespace Objects {

bool LoadValueThen(IDynamicPropertyValueLoader& loader, const char* path,
                   std::function<bool(IDynamicPropertyValue* value, bool later)> take)
{
    // Shared between this call and the callback, because a late callback runs when this stack
    // frame no longer exists.
    struct SCall {
        bool over = false;
        bool answered = false;
        bool taken = false;
    };
    const auto call = std::make_shared<SCall>();
    loader.LoadValueLater(path, [call, take = std::move(take)](IDynamicPropertyValue* value) {
        const bool later = call->over;
        const bool taken = take(value, later);
        if (!later) {
            call->answered = true;
            call->taken = taken;
        }
    });
    call->over = true;
    // A callback within the call sees over as false and records its answer, so a take that returns
    // false gives false here. If none has come yet, answered is still false and the result is
    // true; a later answer goes nowhere.
    return call->answered ? call->taken : true;
}

} // namespace Objects

} // namespace Corvel::DataModel
