// One model's objects made visible in another on the same thread, and model files loaded alone.

#include "appengine/model/ModelObjectsExposure.h"
#include "core/diagnostics/MessageLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Corvel;
using AppEngine::CSkinModel;
using DataModel::Objects::CCaptureParam;

// Collects names into a set, so that comparisons don't depend on the dictionary's order. The
// iterator belongs to the caller, and First has to come before the first IsDone.
std::set<std::string> NamesOf(const AppEngine::IConstAppObjectsDictionary& dictionary)
{
    std::set<std::string> names;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> it{dictionary.CreateNamesIterator()};
    for (it->First(); !it->IsDone(); it->Next())
        names.insert(it->GetValue());
    return names;
}

// A source model holding "a" (exposed), "b" (not exposed) and "alive".
struct CSource {
    explicit CSource(const char* id) : model(nullptr, nullptr, nullptr, nullptr)
    {
        // The id becomes the prefix of the names in the target: "shared" turns "a" into
        // "shared.a", while an empty id adds neither prefix nor dot.
        model.SetId(id);
        for (const char* name : {"a", "b", "alive"})
            model.AddObject(name, new CCaptureParam(), nullptr, 1);
        // Exposing just one of three objects lets the tests tell exposure by mark from exposure of
        // everything.
        model.ExposeObject("a", nullptr);
    }
    CSkinModel model;
};

TEST(ModelObjectsExposure, ExposedObjectsAppearUnderTheSourcesName)
{
    struct Case {
        const char* sourceId;
        const char* accepted; // null: no filter
        std::set<std::string> expected;
    } cases[] = {
        {"shared", nullptr, {"shared.a"}},
        {"", nullptr, {"a"}},
        {"shared", "shared.b", {}},
    };
    // The third case accepts "shared.b", which the source does not expose. The filter can narrow
    // the exposed set but not widen it, so the target stays empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceId);
        CSource source(c.sourceId);
        CSkinModel target(nullptr, nullptr, nullptr, nullptr);
        AppEngine::CSkinModelExposure filter;
        if (c.accepted)
            filter.AddExposedObject(c.accepted);
        // Exposing nothing still counts as success: the third case expects true as well.
        EXPECT_TRUE(AppEngine::ExposeModelObjects(target, source.model, c.accepted ? &filter : nullptr));
        // The whole set is compared, so a stray "b" or "alive" in the target would fail the case
        // too.
        EXPECT_EQ(NamesOf(target.GetObjects()), c.expected);
        if (!c.expected.empty()) {
            EXPECT_EQ(target.GetObjects().GetObject(c.expected.begin()->c_str()), source.model.GetObjects().GetObject("a"))
                << "the source's own object, not a copy";
        }
    }
}

TEST(ModelObjectsExposure, AllObjectsButTheExcludedOnes)
{
    CSource source("sub");
    CSkinModel target(nullptr, nullptr, nullptr, nullptr);
    AppEngine::CSkinModelExposure exclusions;
    // Exclusions are written as the target sees them, with the source's id in front.
    exclusions.AddExposedObject("sub.alive");
    // Here "b" arrives although it was never marked as exposed: this call starts from all objects
    // and takes away the excluded ones.
    EXPECT_TRUE(AppEngine::ExposeModelObjectsExcept(target, source.model, nullptr, &exclusions));
    // Keeps names with exactly one dot, the objects themselves. A name such as "sub.a.x" belongs
    // to a part of an object and is left out, so the check doesn't depend on which parts a
    // parameter has.
    std::set<std::string> names;
    for (const std::string& name : NamesOf(target.GetObjects()))
        if (name.rfind("sub.", 0) == 0 && std::count(name.begin(), name.end(), '.') == 1)
            names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"sub.a", "sub.b"}));
}

TEST(ModelObjectsExposure, AModelFileLoadsAloneOrFailsWithItsMessages)
{
    // The process id in the name keeps test processes running side by side out of each other's
    // files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("corvel-modelfile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything loads it.
    std::ofstream(folder / "good.model") << R"(<MODEL id="m"><PARAM id="p" max="10" default="3" exposed="true"/></MODEL>)";
    // The text stops inside the PARAM tag, so it is not well-formed XML and parsing has to fail.
    std::ofstream(folder / "bad.model") << R"(<MODEL><PARAM id="p" max="10")";
    {
        CSkinModel model(nullptr, nullptr, nullptr, nullptr);
        CoreUtilities::CMemMessageLog log;
        int calls = 0;
        // A lambda can use a static local without capturing it, and without captures it still
        // converts to a plain function pointer. The address is assigned separately because a
        // static's initialiser runs just once.
        static int* seen = nullptr;
        seen = &calls;
        EXPECT_TRUE(AppEngine::LoadModelFile((folder / "good.model").c_str(), model, log,
                                             [](AppEngine::ICustomAppModel&, const char*) { ++*seen; }));
        EXPECT_EQ(calls, 1) << "the callback sees the factory before the file is read";
        EXPECT_NE(model.GetObjects().GetObject("p"), nullptr);
    }
    {
        CSkinModel model(nullptr, nullptr, nullptr, nullptr);
        CoreUtilities::CMemMessageLog log;
        // The callback is optional: null is passed here.
        EXPECT_FALSE(AppEngine::LoadModelFile((folder / "bad.model").c_str(), model, log, nullptr));
        EXPECT_GT(log.GetMessagesCount(0), 0);
    }
    // The checks above are EXPECTs, which carry on after a failure. An ASSERT would return from
    // the test and leave the folder behind.
    std::filesystem::remove_all(folder);
}

} // namespace

namespace {

// Walks a fixed list of names. It stores the pointers and not the text, so the strings must
// outlive it; the literals passed here last for the whole program. GetValue does no bounds check
// and may be called only while IsDone is false.
class CNameList : public Containers::IConstValueIterator<const char*> {
public:
    explicit CNameList(std::vector<const char*> names) : m_names(std::move(names)) {}
    bool IsDone() const override { return m_at >= m_names.size(); }
    void MoveToEnd() override { m_at = m_names.size(); }
    void First() override { m_at = 0; }
    void Next() override { ++m_at; }
    const char* GetValue() const override { return m_names[m_at]; }

private:
    std::vector<const char*> m_names;
    std::size_t m_at = 0;
};

// A value sub-object: a provider that the test notifies.
class CValueObject : public virtual Core::IValueChangedEventProvider {
public:
    // The interface hands out a modifiable provider from a const method, hence the mutable member.
    Core::IEventProvider& GetValueChangedEventProvider() const override { return provider; }
    mutable Core::CEventProvider provider;
};

class CDescriptor;

// Named objects of a descriptor: "value" is a value, "nested" a descriptor holding "inner", "other"
// is neither. Every object it makes is counted until it is given back.
class CNamedValues : public virtual Runtime::IClonableNamedObjectsFactory {
public:
    // The flag picks the set of names: true for the outer descriptor, false for the nested one. It
    // also ends the recursion, since a factory made with false doesn't list "nested".
    explicit CNamedValues(bool nested) : m_nested(nested) {}
    // Both bodies stand after CDescriptor because they create and delete one, which needs the
    // complete type.
    void* CreateObject(const char* name, const char* interfaceId, void* extra) override;
    bool DestroyObject(void* object, const char* interfaceId) override;
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override
    {
        return m_nested ? new CNameList({"value", "nested", "other"}) : new CNameList({"inner"});
    }
    // A clone has the same names, and its objects enter the same static counts.
    IClonableNamedObjectsFactory* Clone() const override { return new CNamedValues(m_nested); }

    // Static, because the nested descriptor has a factory of its own and the test needs one total
    // across all factories.
    static inline int live = 0;
    // Holds the value objects now alive, so that the test can notify them; the probes are not
    // entered here.
    static inline std::vector<CValueObject*> values;

private:
    bool m_nested;
};

class CDescriptor : public virtual DataModel::IConstObjectInfo {
public:
    explicit CDescriptor(bool nested) : m_factory(nested) {}
    const char* GetName() const override { return "d"; }
    const char* GetComment() const override { return ""; }
    const Runtime::IClonableNamedObjectsFactory* GetNamedObjectsFactory() const override { return &m_factory; }
    Core::IEventProvider& GetInfoChangedEventProvider() const override { return m_changed; }

private:
    // Held by value, so the nested descriptor's factory dies with it. Whoever holds "inner" must
    // give it back before the nested descriptor.
    CNamedValues m_factory;
    mutable Core::CEventProvider m_changed;
};

void* CNamedValues::CreateObject(const char* name, const char* interfaceId, void*)
{
    const std::string id(interfaceId), n(name);
    const bool isValue = n == "value" || n == "inner";
    // Only objects that have a stored value are looked at further, descriptors included.
    if ((isValue || n == "nested") && id == "{4D6801CB-A793-4C49-ABD4-A1DC158287FA}") {
        ++live;
        return new CValueObject(); // the probe: any object serves
    }
    if (isValue && id == "{DC3A7CEB-F679-4717-9E05-43AA308C0208}") {
        ++live;
        values.push_back(new CValueObject());
        // The pointer is turned into the interface before it becomes a void pointer. With virtual
        // inheritance the interface may lie at another address than the object, and DestroyObject
        // casts back to this same interface.
        return static_cast<Core::IValueChangedEventProvider*>(values.back());
    }
    if (n == "nested" && id == Guids::kIConstObjectInfo) {
        ++live;
        return static_cast<DataModel::IConstObjectInfo*>(new CDescriptor(false));
    }
    return nullptr;
}

// The void pointer carries no type, so interfaceId must be the one the object was created with: it
// decides which cast, and so which destructor, is used.
bool CNamedValues::DestroyObject(void* object, const char* interfaceId)
{
    const std::string id(interfaceId);
    if (id == Guids::kIConstObjectInfo)
        delete dynamic_cast<CDescriptor*>(static_cast<DataModel::IConstObjectInfo*>(object));
    else if (id == "{DC3A7CEB-F679-4717-9E05-43AA308C0208}") {
        // The interface is a virtual base, and static_cast cannot go from such a base down to the
        // class; dynamic_cast can.
        auto* value = dynamic_cast<CValueObject*>(static_cast<Core::IValueChangedEventProvider*>(object));
        // The entry is erased before the delete, so the list holds no pointer to a dead object.
        values.erase(std::remove(values.begin(), values.end(), value), values.end());
        delete value;
    } else
        delete static_cast<CValueObject*>(object);
    --live;
    return true;
}

class CCounter : public Core::ICommand {
public:
    void Execute() override { ++count; }
    int count = 0;
};

TEST(ModelObjectsExposure, ValueSubObjectsOfADescriptorAreHeardDownTheTree)
{
    CDescriptor descriptor(true);
    // The counters and the descriptor are declared outside the inner scope so that they outlive
    // the model, which listens and returns its objects through them.
    CCounter first, second;
    {
        CSkinModel model(nullptr, nullptr, nullptr, nullptr);
        AppEngine::ConnectNamedObjectListeners(model, descriptor, &first, &second);
        ASSERT_EQ(CNamedValues::values.size(), 2u) << "\"value\" and the nested \"inner\"";
        // The probes are given back at once; the nested descriptor stays while its value is listened to.
        EXPECT_EQ(CNamedValues::live, 3);
        // The loop runs over a copy, so a listener that changed the static list would not upset
        // the iteration.
        for (CValueObject* value : std::vector<CValueObject*>(CNamedValues::values))
            value->provider.Notify();
        // Two values notify once each, and each notification runs both commands.
        EXPECT_EQ(first.count, 2);
        EXPECT_EQ(second.count, 2);
        // The count of 2 below is still that of the first call.
        AppEngine::ConnectNamedObjectListeners(model, descriptor, nullptr, nullptr);
        EXPECT_EQ(CNamedValues::values.size(), 2u) << "nothing to listen with: nothing made";
    }
    EXPECT_EQ(CNamedValues::live, 0) << "the model gives its value objects back";
}

} // namespace
