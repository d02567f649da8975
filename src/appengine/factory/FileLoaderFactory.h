#pragma once

// A file loader named in a descriptor's metadata: asked by its name for the loader interface, it
// creates an object of one registered loader class.

#include "core/text/CharString.h"
#include "core/objects/DynamicObject.h"

namespace Corvel::AppEngine {

class CFileLoaderFactory : public virtual Runtime::IClonableNamedObjectsFactory {
public:
    // name: "wav_file_loader" and the like; classId: a class registered for the loader interface.
    CFileLoaderFactory(const char* name, const char* classId) : m_name(name), m_classId(classId) {}

    void* CreateObject(const char* name, const char* interfaceId, void* extra) override;
    bool DestroyObject(void* object, const char* interfaceId) override;
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override;
    IClonableNamedObjectsFactory* Clone() const override { return new CFileLoaderFactory(*this); }

private:
    CFileLoaderFactory(const CFileLoaderFactory& other) = default;

    Core::CCharString m_name;
    Core::CCharString m_classId;
};

} // namespace Corvel::AppEngine
