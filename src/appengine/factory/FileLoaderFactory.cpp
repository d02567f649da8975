/*
 * Publishes one registered loader class under a chosen name: creation and destruction answer only
 * for the loader interface, and the names iterator yields that single name.
 */
#include "appengine/factory/FileLoaderFactory.h"

#include "core/objects/ObjectRegistry.h"
#include "datamodel/values/CustomPropertyFile.h"

namespace Corvel::AppEngine {

namespace {

class CSingleName : public Containers::IConstValueIterator<const char*> {
public:
    explicit CSingleName(const char* name) : m_name(name) {}
    bool IsDone() const override { return m_done; }
    void MoveToEnd() override { m_done = true; }
    void First() override { m_done = false; }
    void Next() override { m_done = true; }
    const char* GetValue() const override { return m_name; }

private:
    // Not a copy: the text belongs to the factory, so the iterator must not outlive it.
    const char* m_name;
    // Starts finished, so First has to be called before the name is visited.
    bool m_done = true;
};

} // namespace

void* CFileLoaderFactory::CreateObject(const char* name, const char* interfaceId, void*)
{
    if (!name || !Runtime::Detail::SameGuid(interfaceId, Guids::kIDynamicPropertyValueLoader) || m_name != name)
        return nullptr;
    return Runtime::CreateObject(m_classId.GetString(), Guids::kIDynamicPropertyValueLoader);
}

bool CFileLoaderFactory::DestroyObject(void* object, const char* interfaceId)
{
    // The interface is checked before the cast, since the untyped pointer is valid only as the
    // loader interface that CreateObject returned.
    if (!Runtime::Detail::SameGuid(interfaceId, Guids::kIDynamicPropertyValueLoader))
        return false;
    delete static_cast<DataModel::Objects::IDynamicPropertyValueLoader*>(object);
    return true;
}

Containers::IConstValueIterator<const char*>* CFileLoaderFactory::CreateNamesIterator() const
{
    return new CSingleName(m_name.GetString());
}

} // namespace Corvel::AppEngine
