/*
 * Exercises the metadata container, which hands out named capture objects by interface id and
 * lists their names. An object is requested with CreateObject and given back with DestroyObject
 * under the same id. The names listing runs through the container's own items first and then
 * through added factories in the order they were added. The tests also cover taken names, copies
 * that share no state, and items that refuse the writable interface.
 */
#include "datamodel/descriptors/SharedMetadata.h"

#include "datamodel/values/CaptureObjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;

namespace {

using CNames = Containers::IConstValueIterator<const char*>;

// Takes ownership of the iterator, so the result of CreateNamesIterator can be passed straight in.
// The names are copied into strings because the pointers belong to the factory. A null iterator
// gives an empty list.
std::vector<std::string> Drain(CNames* iterator)
{
    std::unique_ptr<CNames> owned(iterator);
    std::vector<std::string> names;
    if (!owned)
        return names;
    for (owned->First(); !owned->IsDone(); owned->Next())
        names.emplace_back(owned->GetValue());
    return names;
}

// A factory of fixed names that creates nothing.
class CNamesFactory : public virtual Runtime::IClonableNamedObjectsFactory {
public:
    explicit CNamesFactory(std::vector<std::string> names) : m_names(std::move(names)) {}
    void* CreateObject(const char*, const char*, void*) override { return nullptr; }
    bool DestroyObject(void*, const char*) override { return false; }
    CNames* CreateNamesIterator() const override
    {
        // The iterator's values point into the strings of m_names, so this factory has to stay
        // alive and unchanged while the names are read.
        return new Containers::TStdConstValueIterator<const char*, std::vector<const char*>, CIdentity>(Pointers());
    }
    // Just the names are copied. The pointer list would lead into this object's strings, so the
    // clone builds its own on demand.
    IClonableNamedObjectsFactory* Clone() const override { return new CNamesFactory(m_names); }

private:
    struct CIdentity {
        const char* operator()(const char* text) const { return text; }
    };
    // Rebuilt on each call, and cleared first so that a second listing does not repeat names. The
    // list is mutable because CreateNamesIterator is const.
    const std::vector<const char*>& Pointers() const
    {
        m_pointers.clear();
        for (const std::string& name : m_names)
            m_pointers.push_back(name.c_str());
        return m_pointers;
    }

    std::vector<std::string> m_names;
    mutable std::vector<const char*> m_pointers;
};

// The cast from void* is valid because the id requested names the same interface. A missing item
// records a failure and returns -1 instead of dereferencing null.
double ReadParam(CMTSharedMetadata& metadata, const char* name)
{
    auto* item = static_cast<IConstCaptureParam*>(metadata.CreateObject(name, Guids::kIConstCaptureParam, nullptr));
    EXPECT_NE(item, nullptr);
    if (!item)
        return -1;
    const double value = item->GetValue();
    EXPECT_TRUE(metadata.DestroyObject(item, Guids::kIConstCaptureParam));
    return value;
}

} // namespace

TEST(SharedMetadata, NamesIteratorChainsItemsAndExtraFactories)
{
    CMTSharedMetadata onlyFactory;
    // The temporary is gone after this statement, so the names listed next have to come from a
    // copy held by the container.
    onlyFactory.AddFactory(CNamesFactory({"item_a", "item_b"}));
    EXPECT_EQ(Drain(onlyFactory.CreateNamesIterator()), (std::vector<std::string>{"item_a", "item_b"}));

    CMTSharedMetadata onlyItems;
    onlyItems.AddLockedMetadata(true);
    EXPECT_EQ(Drain(onlyItems.CreateNamesIterator()), (std::vector<std::string>{"locked"}));

    // The factory without names stands between two sources that have some, and the listing must
    // pass over it to reach "x".
    onlyItems.AddFactory(CNamesFactory({}));
    onlyItems.AddFactory(CNamesFactory({"x"}));
    EXPECT_EQ(Drain(onlyItems.CreateNamesIterator()), (std::vector<std::string>{"locked", "x"}));
}

TEST(SharedMetadata, StdMuxSkipsEmptyIterators)
{
    std::vector<const char*> empty;
    std::vector<const char*> second{"a", "b"};
    std::vector<const char*> third{"c"};
    Containers::TConstValueIteratorStdMux<const char*> mux;
    auto make = [](const std::vector<const char*>& v) {
        return new CNamesFactory(std::vector<std::string>(v.begin(), v.end()));
    };
    // Empty sources stand at the front and in the middle. The factories are kept in variables
    // because the names read below point into their strings.
    std::unique_ptr<CNamesFactory> f1(make(empty)), f2(make(second)), f3(make(empty)), f4(make(third));
    mux.Add(f1->CreateNamesIterator());
    mux.Add(f2->CreateNamesIterator());
    mux.Add(f3->CreateNamesIterator());
    mux.Add(f4->CreateNamesIterator());
    std::vector<std::string> names;
    // Adding iterators does not position the mux: it reports done until First() is called.
    EXPECT_TRUE(mux.IsDone());
    for (mux.First(); !mux.IsDone(); mux.Next())
        names.emplace_back(mux.GetValue());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
    mux.First();
    mux.MoveToEnd();
    EXPECT_TRUE(mux.IsDone());
}

TEST(SharedMetadata, AddingUnderATakenNameKeepsTheFirstItem)
{
    CMTSharedMetadata metadata;
    EXPECT_NE(metadata.AddParam("level", CParamInfo(2, 0, 10, 3)), nullptr);
    // The refused call returns null and leaves the first item as it was, so the value read next is
    // 3 and not 7.
    EXPECT_EQ(metadata.AddParam("level", CParamInfo(2, 0, 10, 7)), nullptr);
    EXPECT_EQ(ReadParam(metadata, "level"), 3);
    EXPECT_EQ(metadata.CreateObject("missing", Guids::kIConstCaptureParam, nullptr), nullptr);
    EXPECT_EQ(metadata.CreateObject("level", "{00000000-0000-0000-0000-000000000000}", nullptr), nullptr);
}

TEST(SharedMetadata, CloneIsIndependent)
{
    CMTSharedMetadata metadata;
    metadata.AddLockedMetadata(true);
    metadata.AddPersistenceContextMetadata("Preset;Init");
    std::unique_ptr<Runtime::IClonableNamedObjectsFactory> cloneFactory(metadata.Clone());
    // The cast gives a typed view, while cloneFactory keeps the ownership.
    auto* clone = dynamic_cast<CMTSharedMetadata*>(cloneFactory.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetContext(), nullptr);
    EXPECT_EQ(ReadParam(*clone, "locked"), 1);

    // A value set through the writable interface stays in the item after the object is given back,
    // so the next read of the original sees 0. The copy still holds 1.
    auto* locked = static_cast<ICaptureParam*>(metadata.CreateObject("locked", Guids::kICaptureParam, nullptr));
    ASSERT_NE(locked, nullptr);
    locked->SetValue(0);
    metadata.DestroyObject(locked, Guids::kICaptureParam);
    EXPECT_EQ(ReadParam(metadata, "locked"), 0);
    EXPECT_EQ(ReadParam(*clone, "locked"), 1);

    // A read-only item stays read-only in the copy.
    EXPECT_EQ(clone->CreateObject("persistence_context", Guids::kICaptureString, nullptr), nullptr);
    // The same item that refused the writable interface is available through the const one.
    auto* contexts = static_cast<IConstCaptureString*>(
        clone->CreateObject("persistence_context", Guids::kIConstCaptureString, nullptr));
    ASSERT_NE(contexts, nullptr);
    EXPECT_STREQ(contexts->GetValue(), "Preset;Init");
    clone->DestroyObject(contexts, Guids::kIConstCaptureString);
}

TEST(SharedMetadata, AlwaysLockedIsReadOnly)
{
    CMTSharedMetadata metadata;
    metadata.SetAlwaysLocked();
    EXPECT_EQ(ReadParam(metadata, "locked"), 1);
    // An item from AddLockedMetadata does hand out the writable interface, as the clone test
    // relies on. This one gives null for it and can just be read.
    EXPECT_EQ(metadata.CreateObject("locked", Guids::kICaptureParam, nullptr), nullptr);
}
