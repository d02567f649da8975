#pragma once

// The saved values of a data model: parameters, curves, surfaces, strings and custom properties
// of a dictionary of model objects, the sizes of its collections, each object's metadata values
// and, recursively, the same for every group of objects. Filled from a live model (Capture),
// saved in a versioned layout (version 5), and applied back (Apply). The persistence policy
// decides, under the state's applicative context, which objects take part.

#include "core/text/CharString.h"
#include "core/containers/NamedAttributes.h"
#include "core/objects/ObjectsDictionary.h"
#include "datamodel/values/CustomPropertyFile.h"
#include "datamodel/descriptors/PersistencyPolicy.h"
#include "math/Function.h"
#include "serialization/NamedValueSerializers.h"

#include <list>
#include <string>
#include <unordered_map>

namespace Corvel::DataModel::Persistence {

class CModelState : public virtual Serialization::ISerializable {
public:
    using CPropertyInitFactory = DataModel::Objects::ICustomPropertyInitFactory;
    using CParamEntry = Serialization::TSerializableNamedValue<double>;
    using CCurveEntry = Serialization::TSerializableNamedTypedPointer<Math::IFunction>;
    using CSurfaceEntry = Serialization::TSerializableNamedTypedPointer<Math::IBinaryFunction>;
    using CStringEntry = Serialization::TSerializableNamedValue<char*>;
    using CPropertyEntry = Serialization::TSerializableNamedTypedPointer<DataModel::Objects::IDynamicPropertyValue>;
    using CCountEntry = Serialization::TSerializableNamedValue<int>;
    using CStateEntry = Serialization::TSerializableNamedValue<CModelState>;

    static constexpr int kVersion = 5;
    // Counts read from a stored state are applied only up to this; larger ones are ignored.
    static constexpr int kMaxCollectionCount = 4096;
    // Nested states (groups, metadata) read deeper than this are refused.
    static constexpr int kMaxNesting = 32;

    explicit CModelState(CPropertyInitFactory* factory = nullptr) : m_factory(factory) {}
    CModelState(const CModelState& other);
    CModelState& operator=(const CModelState& other);
    ~CModelState() override;

    void Clear();
    // Returns the previous factory; hands the new one to every nested state.
    CPropertyInitFactory* SetPropertyInitializer(CPropertyInitFactory* factory);
    CPropertyInitFactory* GetPropertyInitializer() const { return m_factory; }
    void ResetPropertyInitializers();

    // Both return the initialized flag.
    bool Capture(const Runtime::IConstDynamicObjectsDictionary& objects, const Containers::IConstNamedAttributes* context,
                 bool incremental);
    bool Apply(const Runtime::IConstDynamicObjectsDictionary& objects);

    void SortByName();

    // A complete stream that fails to read leaves the state as it was.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    bool IsIncremental() const { return m_incremental; }
    bool IsInitialized() const { return m_initialized; }
    const Containers::CNamedAttributes& GetContext() const { return m_context; }
    const std::list<CParamEntry>& GetParams() const { return m_params; }
    const std::list<CCurveEntry>& GetCurves() const { return m_curves; }
    const std::list<CSurfaceEntry>& GetSurfaces() const { return m_surfaces; }
    const std::list<CStringEntry>& GetStrings() const { return m_strings; }
    const std::list<CPropertyEntry>& GetProperties() const { return m_properties; }
    const std::list<CCountEntry>& GetCollectionCounts() const { return m_collectionCounts; }
    const std::list<CStateEntry>& GetGroups() const { return m_groups; }
    const std::list<CStateEntry>& GetMetadata() const { return m_metadata; }

private:
    void Swap(CModelState& other);
    bool ReadLists(const Serialization::IReadDataStream& stream, int version);
    void ApplyCollectionCounts(const Runtime::IConstDynamicObjectsDictionary& objects);
    void ResetMissing(const Runtime::IConstDynamicObjectsDictionary& objects);
    DataModel::Objects::ICustomPropertyInit* NewInit() const;

    std::list<CParamEntry> m_params;
    std::list<CCurveEntry> m_curves;
    std::list<CSurfaceEntry> m_surfaces;
    std::list<CStringEntry> m_strings;
    std::list<CPropertyEntry> m_properties;
    std::list<CCountEntry> m_collectionCounts;
    std::list<CStateEntry> m_groups;
    std::list<CStateEntry> m_metadata;
    CPropertyInitFactory* m_factory;
    bool m_initialized = false;
    Containers::CNamedAttributes m_context;
    bool m_incremental = false;
};

// One metadata item of a model object standing as a dynamic object: asked for an interface, it
// has the metadata create (once) the item's object of that interface, and gives it back at the end.
class CMetadataItemPersistentProxy : public Runtime::IDynamicObject {
public:
    CMetadataItemPersistentProxy(Runtime::INamedObjectsFactory* container, const char* name)
        : m_container(container), m_name(name)
    {
    }
    ~CMetadataItemPersistentProxy() override;
    CMetadataItemPersistentProxy(const CMetadataItemPersistentProxy&) = delete;
    CMetadataItemPersistentProxy& operator=(const CMetadataItemPersistentProxy&) = delete;

    const void* GetInterface(const char* interfaceId) const override;
    void* GetInterface(const char* interfaceId) override;

private:
    mutable std::unordered_map<std::string, void*> m_cache;
    Runtime::INamedObjectsFactory* m_container;
    Core::CCharString m_name;
};

// Fill objects with proxies of the container's items that take part in a capture (apply);
// true when one was added.
bool CollectMetadataItemsForCapture(Runtime::INamedObjectsFactory* container, Runtime::IDynamicObjectsDictionary& objects,
                                    const Containers::IConstNamedAttributes* context,
                                    const DataModel::IDataModelPersistencyPolicy* policy);
bool CollectMetadataItemsForApply(Runtime::INamedObjectsFactory* container, Runtime::IDynamicObjectsDictionary& objects,
                                  const Containers::IConstNamedAttributes* context,
                                  const DataModel::IDataModelPersistencyPolicy* policy);

// Element init commands of the list readers.
class CPropNameValueInit : public Core::TIArgCommand<CModelState::CPropertyEntry&> {
public:
    explicit CPropNameValueInit(CModelState::CPropertyInitFactory* factory) : m_factory(factory) {}
    void Execute(CModelState::CPropertyEntry& entry) override;

private:
    CModelState::CPropertyInitFactory* m_factory;
};

class CModelStateNameValueInit : public Core::TIArgCommand<CModelState::CStateEntry&> {
public:
    explicit CModelStateNameValueInit(CModelState::CPropertyInitFactory* factory) : m_factory(factory) {}
    void Execute(CModelState::CStateEntry& entry) override;

private:
    CModelState::CPropertyInitFactory* m_factory;
};

} // namespace Corvel::DataModel::Persistence
