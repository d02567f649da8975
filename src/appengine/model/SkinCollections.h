#pragma once

// Run-time repetitions of recorded skin content: a collection keeps as many items (each a small
// model built from the content) as its count asks for, creating and deleting them when the
// count changes. A FOREACH collection follows the smallest count of the collections it iterates.
// Everything runs on the thread of the model that owns the collection.

#include "appengine/model/SkinModel.h"
#include "appengine/factory/SkinModelFactory.h"
#include "appengine/parser/TemplateParser.h"
#include "core/containers/NamedAttributes.h"
#include "datamodel/objects/Collection.h"
#include "serialization/MemDataObject.h"

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace Corvel::AppEngine {

class ISkinCollectionItemFactory : public virtual Containers::IConstCount {
public:
    virtual void BeginUpdate() = 0;
    // Adds delta empty slots when delta > 0.
    virtual void ReserveItems(int delta) = 0;
    // Builds the item of a slot; the item is stored even when its build failed.
    virtual bool CreateItem(int index, const char* id, const Containers::IConstNamedAttributes& parameters) = 0;
    virtual bool PreCompileItem(int index, const char* id, const Containers::IConstNamedAttributes& parameters) = 0;
    // The slot's item for the caller to delete (the slot becomes empty); null when none.
    virtual DataModel::ICollectionItem* DetachItem(int index) = 0;
    virtual DataModel::ICollectionItem* GetItem(int index) = 0;
    // Removes -delta slots from the end when delta < 0.
    virtual void TrimItems(int delta) = 0;
    virtual void EndUpdate(bool relayout) = 0;
    virtual ISkinModel* GetParentModel() = 0;
};

class CSkinCollectionBase : public virtual DataModel::IConstCollection, public IPreCompiledCollection {
public:
    explicit CSkinCollectionBase(const char* id);
    // Deletes every item (with both notifications), those waiting for deletion too, then the item
    // factory.
    ~CSkinCollectionBase() override;
    CSkinCollectionBase(const CSkinCollectionBase&) = delete;
    CSkinCollectionBase& operator=(const CSkinCollectionBase&) = delete;

    void SetItemName(const char* name) { m_itemName = name ? name : ""; }
    const std::string& GetId() const { return m_id; }
    // Takes the factory, then builds the items the count asks for.
    void SetItemFactory(ISkinCollectionItemFactory* factory);

    int GetCount() const override { return m_count; }
    Core::TIArgEventProvider<int>& GetCountChangingEventProvider() override { return m_countChanging; }
    Core::IEventProvider& GetCountChangedEventProvider() override { return m_countChanged; }
    DataModel::ICollectionItem* GetItem(int index) override;
    bool PreCompile() override;
    void Disconnect() override;

    void FinishPrototypeItem() override { DisconnectPreCompiledItem(); }
    void RemovePrototypeItem() override { RemovePreCompiledItem(); }
    void DisconnectPreCompiledItem();
    void RemovePreCompiledItem();

protected:
    virtual void AddItemAttributes(Containers::INamedAttributes& parameters, int index);
    virtual bool PreCompileSources() { return true; }
    void SetRequestedCount(int count) { m_count = count; }
    void UpdateItems();
    ISkinCollectionItemFactory* GetFactory() const { return m_factory.get(); }
    const std::string& GetItemName() const { return m_itemName; }
    void OpenUpdate();
    void CloseUpdate(bool relayout);

private:
    struct CRetiredItems;
    class CDeleteRetiredItems;

    std::string ItemId(int index) const;
    // Takes an item that left the model; deleted later, or at once while the collection goes.
    void RetireItem(DataModel::ICollectionItem* item);
    void PostRetiredItemsDeletion();
    void DeleteRetiredItems();

    int m_count = 0;
    std::string m_id;
    std::string m_itemName = "item";
    std::unique_ptr<ISkinCollectionItemFactory> m_factory;
    bool m_preCompiled = false;
    Core::TArgEventProvider<int> m_countChanging;
    Core::CEventProvider m_countChanged;
    bool m_updateOpen = false;
    bool m_deleteAtOnce = false;
    // Shared with the posted deletion, which does nothing once the collection is gone.
    std::shared_ptr<CRetiredItems> m_retired;
};

// COLLECTION: the count is set from outside and always kept within the element's range, as
// counts may come from presets or host state.
class CSkinCollection : public CSkinCollectionBase, public virtual DataModel::ICollection {
public:
    // Every item is a model built from markup: no range lets a preset or host state ask for more.
    static constexpr int kMaxCount = 1024;

    explicit CSkinCollection(const char* id) : CSkinCollectionBase(id) {}
    void SetRange(int minCount, int maxCount);
    int GetMinCount() const { return m_min; }
    int GetMaxCount() const { return m_max; }
    void SetCount(int count) override;
    int GetCount() const override { return CSkinCollectionBase::GetCount(); }

private:
    int m_min = 0;
    int m_max = kMaxCount;
};

// FOREACH: one item per index that every iterated collection has.
class CForEachSkinCollection : public CSkinCollectionBase {
public:
    explicit CForEachSkinCollection(const char* id);
    ~CForEachSkinCollection() override;

    void ConnectSource(const char* name, DataModel::IConstCollection& collection);
    int ComputeCount() const;
    void Disconnect() override;

protected:
    void AddItemAttributes(Containers::INamedAttributes& parameters, int index) override;
    bool PreCompileSources() override;

private:
    void OnSourceCountChanging(int newCount);
    void OnSourceCountChanged();

    struct CSource {
        std::string name;
        DataModel::IConstCollection* collection;
    };
    std::vector<CSource> m_sources;
    Core::TArgCommand<CForEachSkinCollection, int> m_changingListener;
    Core::TCommand<CForEachSkinCollection> m_changedListener;
};

// An item: a skin model of its own whose objects are also listed in the parent model.
class CSkinModelCollectionItem : public DataModel::ICollectionItem {
public:
    CSkinModelCollectionItem(ISkinModel* parentModel, const char* id);
    ~CSkinModelCollectionItem() override;
    CSkinModelCollectionItem(const CSkinModelCollectionItem&) = delete;
    CSkinModelCollectionItem& operator=(const CSkinModelCollectionItem&) = delete;

    Runtime::IDynamicObject* GetObject(const char* name) override;
    // Takes this item's objects (and only them) out of the parent model, then disconnects them.
    void Disconnect() override;
    CSkinModel& GetModel() { return m_model; }

private:
    ISkinModel* m_parentModel;
    CSkinModel m_model;
};

// Builds model items by replaying the recorded content through a fresh parser and factory.
class CSkinModelCollectionItemFactory : public ISkinCollectionItemFactory {
public:
    // Takes the content; parserState (the parser's file paths) is copied.
    CSkinModelCollectionItemFactory(ISkinModel* parentModel, IParsedTemplate* content,
                                    Serialization::ISerializable* parserState);
    ~CSkinModelCollectionItemFactory() override;
    CSkinModelCollectionItemFactory(const CSkinModelCollectionItemFactory&) = delete;
    CSkinModelCollectionItemFactory& operator=(const CSkinModelCollectionItemFactory&) = delete;

    int GetCount() const override { return static_cast<int>(m_items.size()); }
    void BeginUpdate() override {}
    void ReserveItems(int delta) override;
    bool CreateItem(int index, const char* id, const Containers::IConstNamedAttributes& parameters) override
    {
        return BuildItem(index, id, parameters, false);
    }
    bool PreCompileItem(int index, const char* id, const Containers::IConstNamedAttributes& parameters) override
    {
        return BuildItem(index, id, parameters, true);
    }
    DataModel::ICollectionItem* DetachItem(int index) override;
    DataModel::ICollectionItem* GetItem(int index) override;
    void TrimItems(int delta) override;
    void EndUpdate(bool) override {}
    ISkinModel* GetParentModel() override { return m_parentModel; }

private:
    bool BuildItem(int index, const char* id, const Containers::IConstNamedAttributes& parameters, bool preCompile);

    std::vector<DataModel::ICollectionItem*> m_items;
    ISkinModel* m_parentModel;
    std::unique_ptr<IParsedTemplate> m_content;
    Serialization::CMemDataObject m_parserState;
};

} // namespace Corvel::AppEngine
