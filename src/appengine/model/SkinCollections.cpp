/*
 * Keeps a list of items in step with a requested count, which is either set within a range or
 * follows the smallest of several source collections. UpdateItems does the work: it announces the
 * change, has the item factory grow or shrink its slots, and announces the result. Surplus items
 * are disconnected from the model first and deleted later through its thread invoker, or at once
 * during destruction. The item factory at the end gives each item a skin model of its own, built
 * from one shared template. Precompiling puts an item without an index into slot 0, which has to
 * leave before real items are counted.
 */
#include "appengine/model/SkinCollections.h"

#include "appengine/parser/SkinParser.h"
#include "core/diagnostics/MessageLog.h"

#include <algorithm>

namespace Corvel::AppEngine {

using Containers::CNamedAttributes;
using DataModel::ICollectionItem;

// The posted command holds this only weakly: once the destructor has reset the collection's
// pointer, a command still waiting finds nothing and does not touch the dead collection.
struct CSkinCollectionBase::CRetiredItems {
    explicit CRetiredItems(CSkinCollectionBase& collection) : owner(collection) {}
    CSkinCollectionBase& owner;
    std::vector<ICollectionItem*> items;
    // True while a command is waiting. Items retired in the meantime go with it, so no second one
    // is posted.
    bool posted = false;
};

class CSkinCollectionBase::CDeleteRetiredItems : public Core::ICommand {
public:
    explicit CDeleteRetiredItems(const std::shared_ptr<CRetiredItems>& retired) : m_retired(retired) {}
    void Execute() override
    {
        if (const std::shared_ptr<CRetiredItems> retired = m_retired.lock()) {
            // Cleared first, so that items retired while the others are deleted can post a new
            // command.
            retired->posted = false;
            retired->owner.DeleteRetiredItems();
        }
    }

private:
    std::weak_ptr<CRetiredItems> m_retired;
};

CSkinCollectionBase::CSkinCollectionBase(const char* id)
    : m_id(id ? id : ""), m_retired(std::make_shared<CRetiredItems>(*this))
{
}

CSkinCollectionBase::~CSkinCollectionBase()
{
    // A count of 0 makes UpdateItems drop the remaining items, and they are deleted at once
    // because no later command could do it. Items retired earlier follow. The factory goes last,
    // since both steps return early without it.
    m_count = 0;
    m_deleteAtOnce = true;
    UpdateItems();
    DeleteRetiredItems();
    m_retired.reset();
    m_factory.reset();
}

void CSkinCollectionBase::RetireItem(ICollectionItem* item)
{
    if (!item)
        return;
    if (m_deleteAtOnce)
        delete item;
    else
        m_retired->items.push_back(item);
}

void CSkinCollectionBase::PostRetiredItemsDeletion()
{
    if (m_retired->items.empty() || m_retired->posted || !m_factory)
        return;
    ISkinModel* model = m_factory->GetParentModel();
    System::IThreadInvoker* invoker = model ? model->GetThreadInvoker() : nullptr;
    // A refused post keeps the items until the collection goes.
    m_retired->posted = invoker && invoker->InvokeAsync(new CDeleteRetiredItems(m_retired), true);
}

void CSkinCollectionBase::DeleteRetiredItems()
{
    if (!m_factory || m_retired->items.empty())
        return;
    std::vector<ICollectionItem*> items;
    // The list is emptied before the first deletion, so an item retired by a destructor does not
    // disturb the loop.
    items.swap(m_retired->items);
    for (ICollectionItem* item : items)
        delete item;
    // The cells of the items that went leave the layout only now.
    if (!m_updateOpen) {
        m_factory->BeginUpdate();
        m_factory->EndUpdate(true);
    }
}

// Takes ownership of the factory. A count requested while there was none takes effect here: with 3
// requested, three items are created now.
void CSkinCollectionBase::SetItemFactory(ISkinCollectionItemFactory* factory)
{
    m_factory.reset(factory);
    UpdateItems();
}

// With the id "list", index 2 gives "list[2]" and a negative index gives "list[]", the form used
// for the precompiled item.
std::string CSkinCollectionBase::ItemId(int index) const
{
    return m_id + "[" + (index >= 0 ? std::to_string(index) : std::string()) + "]";
}

void CSkinCollectionBase::AddItemAttributes(Containers::INamedAttributes&, int) {}

ICollectionItem* CSkinCollectionBase::GetItem(int index)
{
    if (!m_factory || index < 0 || index >= m_factory->GetCount())
        return nullptr;
    return m_factory->GetItem(index);
}

// A flag, not a counter: opening again while an update is open does nothing. Callers check for a
// factory first, as neither this nor CloseUpdate does.
void CSkinCollectionBase::OpenUpdate()
{
    if (!m_updateOpen) {
        m_updateOpen = true;
        m_factory->BeginUpdate();
    }
}

void CSkinCollectionBase::CloseUpdate(bool relayout)
{
    m_factory->EndUpdate(relayout);
    m_updateOpen = false;
}

// Going from 2 to 5 reserves three slots and creates items 2, 3 and 4; going from 5 to 2
// disconnects and detaches those three and then cuts their slots. An equal count returns without
// any notification.
void CSkinCollectionBase::UpdateItems()
{
    if (!m_factory)
        return;
    const int requested = std::max(m_count, 0);
    const int current = m_factory->GetCount();
    if (current == requested)
        return;
    // Sent while the old items still exist, so that listeners can let go of them in time.
    m_countChanging.Notify(requested);
    OpenUpdate();
    m_factory->ReserveItems(requested - current);
    for (int i = current; i < requested; ++i) {
        CNamedAttributes parameters;
        parameters.SetAttribute((m_itemName + "_id").c_str(), ItemId(i).c_str());
        parameters.SetAttribute((m_itemName + "_index").c_str(), std::to_string(i).c_str());
        AddItemAttributes(parameters, i);
        m_factory->CreateItem(i, ItemId(i).c_str(), parameters);
    }
    if (current > requested) {
        // Every surplus item lets go of the model before any is deleted.
        for (int k = requested; k < current; ++k) {
            if (ICollectionItem* item = m_factory->GetItem(k))
                item->Disconnect();
        }
        for (int j = requested; j < current; ++j)
            RetireItem(m_factory->DetachItem(j));
    }
    // ReserveItems and TrimItems get the same signed difference: the factory below ignores a
    // negative one in the first and a positive one in the second. Trimming only drops pointers, so
    // surplus items must be detached before.
    m_factory->TrimItems(requested - current);
    CloseUpdate(true);
    PostRetiredItemsDeletion();
    m_countChanged.Notify();
}

// The item built here stays in slot 0 until RemovePreCompiledItem. The flag is set before the
// work, so a repeated call returns true at once, even if the first one failed.
bool CSkinCollectionBase::PreCompile()
{
    if (m_preCompiled)
        return true;
    m_preCompiled = true;
    const bool sources = PreCompileSources();
    if (!m_factory)
        return sources;
    CNamedAttributes parameters;
    parameters.SetAttribute((m_itemName + "_id").c_str(), ItemId(-1).c_str());
    parameters.SetAttribute((m_itemName + "_index").c_str(), "-1");
    AddItemAttributes(parameters, -1);
    m_factory->BeginUpdate();
    m_factory->ReserveItems(1);
    const bool item = m_factory->PreCompileItem(0, ItemId(-1).c_str(), parameters);
    m_factory->TrimItems(1);
    m_factory->EndUpdate(false);
    return sources && item;
}

void CSkinCollectionBase::DisconnectPreCompiledItem()
{
    if (m_preCompiled && m_factory && m_factory->GetCount() != 0) {
        if (ICollectionItem* item = m_factory->GetItem(0))
            item->Disconnect();
    }
}

// Has to run before the collection is filled: UpdateItems counts the leftover slot as an item, so
// a requested count of 1 would look reached and nothing would be built.
void CSkinCollectionBase::RemovePreCompiledItem()
{
    if (m_preCompiled && m_factory && m_factory->GetCount() != 0) {
        m_factory->BeginUpdate();
        delete m_factory->DetachItem(0);
        m_factory->TrimItems(-1);
        m_factory->EndUpdate(true);
    }
    m_preCompiled = false;
}

// The items let go of the model but stay in their slots; deleting them is left to UpdateItems or
// the destructor.
void CSkinCollectionBase::Disconnect()
{
    if (!m_factory)
        return;
    OpenUpdate();
    for (int i = 0; i < m_factory->GetCount(); ++i) {
        if (ICollectionItem* item = m_factory->GetItem(i))
            item->Disconnect();
    }
    CloseUpdate(true);
}

void CSkinCollection::SetRange(int minCount, int maxCount)
{
    // The lower bound wins: within kMaxCount, a range of 5 to 2 becomes 5 to 5. The current count
    // is not adjusted until the next SetCount.
    m_min = std::clamp(minCount, 0, kMaxCount);
    m_max = std::clamp(maxCount, m_min, kMaxCount);
}

void CSkinCollection::SetCount(int count)
{
    SetRequestedCount(std::clamp(count, m_min, m_max));
    UpdateItems();
}

CForEachSkinCollection::CForEachSkinCollection(const char* id)
    : CSkinCollectionBase(id), m_changingListener(this, &CForEachSkinCollection::OnSourceCountChanging),
      m_changedListener(this, &CForEachSkinCollection::OnSourceCountChanged)
{
}

// The listeners are members of this class and must leave the sources before they are destroyed.
CForEachSkinCollection::~CForEachSkinCollection()
{
    CForEachSkinCollection::Disconnect();
}

// Only the pointer is kept, so the collection must live until Disconnect. Each call recomputes the
// count: connecting a source of 4 and then one of 2 first asks for four items and then drops two.
void CForEachSkinCollection::ConnectSource(const char* name, DataModel::IConstCollection& collection)
{
    m_sources.push_back({name ? name : "", &collection});
    collection.GetCountChangedEventProvider().AddListener(m_changedListener);
    collection.GetCountChangingEventProvider().AddListener(m_changingListener);
    SetRequestedCount(ComputeCount());
    UpdateItems();
}

// The shortest source decides, so that each item has a counterpart in all of them: counts of 4, 2
// and 3 give 2. Without sources the result is 0.
int CForEachSkinCollection::ComputeCount() const
{
    int smallest = -1;
    for (const CSource& source : m_sources) {
        const int count = source.collection->GetCount();
        smallest = smallest == -1 ? count : std::min(smallest, count);
    }
    return smallest > 0 ? smallest : 0;
}

void CForEachSkinCollection::Disconnect()
{
    CSkinCollectionBase::Disconnect();
    for (const CSource& source : m_sources) {
        source.collection->GetCountChangedEventProvider().RemoveListener(&m_changedListener);
        source.collection->GetCountChangingEventProvider().RemoveListener(&m_changingListener);
    }
    m_sources.clear();
}

// For the item name "row", a source "files" and index 2, the parameter "files_row_id" gets
// "files[2]"; the precompiled item gets "files[]".
void CForEachSkinCollection::AddItemAttributes(Containers::INamedAttributes& parameters, int index)
{
    const std::string suffix = "_" + GetItemName() + "_id";
    const std::string indexText = index >= 0 ? std::to_string(index) : std::string();
    for (const CSource& source : m_sources)
        parameters.SetAttribute((source.name + suffix).c_str(), (source.name + "[" + indexText + "]").c_str());
}

bool CForEachSkinCollection::PreCompileSources()
{
    bool result = true;
    // PreCompile comes first in the expression, so one failed source does not keep the others from
    // being precompiled.
    for (const CSource& source : m_sources)
        result = source.collection->PreCompile() && result;
    return result;
}

void CForEachSkinCollection::OnSourceCountChanging(int newCount)
{
    ISkinCollectionItemFactory* factory = GetFactory();
    if (!factory)
        return;
    OpenUpdate();
    // The items that lose their source item let go of it before the source deletes it.
    const int slots = factory->GetCount();
    // With 5 items and a source shrinking to 3, items 3 and 4 are disconnected. They keep their
    // slots until the changed event leads to UpdateItems.
    for (int i = std::max(newCount, 0); i < std::min(GetCount(), slots); ++i) {
        if (ICollectionItem* item = factory->GetItem(i))
            item->Disconnect();
    }
    CloseUpdate(false);
}

void CForEachSkinCollection::OnSourceCountChanged()
{
    SetRequestedCount(ComputeCount());
    UpdateItems();
}

// The item's model shares the parent's timers and thread invoker. Disconnect uses the parent
// pointer again, so the parent must outlive the item.
CSkinModelCollectionItem::CSkinModelCollectionItem(ISkinModel* parentModel, const char* id)
    : m_parentModel(parentModel),
      m_model(parentModel->GetTimerProvider(), parentModel->GetThreadInvoker(), parentModel->GetCustomPropertyInitFactory(),
              nullptr)
{
    m_model.SetModelPrefix(id);
}

CSkinModelCollectionItem::~CSkinModelCollectionItem()
{
    Disconnect();
}

// In an item with the prefix "list[2]", the name "title" is looked up as "list[2].title".
Runtime::IDynamicObject* CSkinModelCollectionItem::GetObject(const char* name)
{
    const std::string id = std::string(m_model.GetModelPrefix()) + "." + (name ? name : "");
    return m_model.GetObjects().GetObject(id.c_str());
}

// Runs when the item is dropped and again from the destructor, so it has to tolerate a repeated
// call.
void CSkinModelCollectionItem::Disconnect()
{
    IAppObjectsDictionary& own = m_model.GetObjects();
    IAppObjectsDictionary& parent = m_parentModel->GetObjects();
    std::vector<std::string> names;
    if (std::unique_ptr<Containers::IConstValueIterator<const char*>> it{own.CreateNamesIterator()}) {
        for (it->First(); !it->IsDone(); it->Next())
            names.emplace_back(it->GetValue());
    }
    // Another object may have taken a name since: only this item's own objects leave.
    for (const std::string& name : names) {
        if (parent.GetObject(name.c_str()) == own.GetObject(name.c_str()))
            m_parentModel->RemoveObject(name.c_str());
    }
    m_model.DisconnectAll();
}

CSkinModelCollectionItemFactory::CSkinModelCollectionItemFactory(ISkinModel* parentModel, IParsedTemplate* content,
                                                                 Serialization::ISerializable* parserState)
    : m_parentModel(parentModel), m_content(content)
{
    if (parserState)
        parserState->SerializeTo(m_parserState);
}

// The slots hold plain pointers that are not deleted here; the collection's destructor empties
// them before it releases the factory.
CSkinModelCollectionItemFactory::~CSkinModelCollectionItemFactory() = default;

void CSkinModelCollectionItemFactory::ReserveItems(int delta)
{
    if (delta > 0)
        m_items.resize(m_items.size() + static_cast<std::size_t>(delta), nullptr);
}

void CSkinModelCollectionItemFactory::TrimItems(int delta)
{
    if (delta < 0)
        m_items.resize(m_items.size() - std::min(m_items.size(), static_cast<std::size_t>(-static_cast<long long>(delta))));
}

ICollectionItem* CSkinModelCollectionItemFactory::DetachItem(int index)
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return std::exchange(m_items[static_cast<std::size_t>(index)], nullptr);
}

ICollectionItem* CSkinModelCollectionItemFactory::GetItem(int index)
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_items[static_cast<std::size_t>(index)];
}

// A failed build returns false but still leaves its item in the slot. The previous occupant is
// deleted only after the new one has taken its place.
bool CSkinModelCollectionItemFactory::BuildItem(int index, const char* id, const Containers::IConstNamedAttributes& parameters,
                                                bool preCompile)
{
    if (index < 0 || index >= GetCount() || !m_content)
        return false;
    auto* item = new CSkinModelCollectionItem(m_parentModel, id);
    // With a log of its own, an item fails on a single logged error even when StartModel and Build
    // both return true.
    CoreUtilities::CMemMessageLog log;
    bool result;
    {
        CSkinParser parser(&log);
        // The new parser is set up from the state saved in the constructor, so items can be built
        // without the parser that supplied it.
        std::unique_ptr<Serialization::ISerializable> state(parser.CreatePublicState(CSkinParser::kStateFilePaths));
        m_parserState.SetIncremental(true);
        state->DeSerializeFrom(m_parserState);
        CSkinModelFactory factory(log, parser, item->GetModel(), m_parentModel);
        const bool started = factory.StartModel(Containers::CNamedAttributes(), preCompile);
        std::unique_ptr<IParsedTemplateInstance> instance(m_content->CreateInstance(parameters, &parser));
        if (instance)
            instance->Continue();
        instance.reset();
        const bool built = factory.Build();
        result = started && built && log.GetMessagesCount(Core::IMessageLog::kError) == 0;
    }
    delete std::exchange(m_items[static_cast<std::size_t>(index)], item);
    return result;
}

} // namespace Corvel::AppEngine
