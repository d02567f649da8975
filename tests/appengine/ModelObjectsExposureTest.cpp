// One model's objects made visible in another on the same thread, and model files loaded alone.

#include "appengine/ModelObjectsExposure.h"
#include "core/MessageLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace {

using namespace Corvel;
using AppEngine::CSkinModel;
using DataModel::Objects::CCaptureParam;

// Copies the names into a set, so that comparisons depend neither on the dictionary's order nor on
// the iterator's lifetime.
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
        model.SetId(id);
        for (const char* name : {"a", "b", "alive"})
            model.AddObject(name, new CCaptureParam(), nullptr, 1);
        // Only "a" is exposed: ExposeModelObjects has this one candidate, while
        // ExposeModelObjectsExcept also takes "b" and "alive" into account.
        model.ExposeObject("a", nullptr);
    }
    CSkinModel model;
};

TEST(ModelObjectsExposure, ExposedObjectsAppearUnderTheSourcesName)
{
    // The source's id becomes the prefix: "shared" gives "shared.a", an empty id gives plain "a"
    // without a dot. In the last case the filter accepts "shared.b", which the source does not
    // expose, so nothing appears: a filter narrows the exposed objects and cannot add to them. The
    // call still returns true.
    struct Case {
        const char* sourceId;
        const char* accepted; // null: no filter
        std::set<std::string> expected;
    } cases[] = {
        {"shared", nullptr, {"shared.a"}},
        {"", nullptr, {"a"}},
        {"shared", "shared.b", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceId);
        // Declared before target, so target is destroyed first, while the source objects it refers
        // to still exist.
        CSource source(c.sourceId);
        CSkinModel target(nullptr, nullptr, nullptr, nullptr);
        AppEngine::CSkinModelExposure filter;
        if (c.accepted)
            filter.AddExposedObject(c.accepted);
        EXPECT_TRUE(AppEngine::ExposeModelObjects(target, source.model, c.accepted ? &filter : nullptr));
        EXPECT_EQ(NamesOf(target.GetObjects()), c.expected);
        // An empty set has no first name to look up.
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
    // Exclusions are given by the name the object would have in the target, with the source's id
    // in front.
    exclusions.AddExposedObject("sub.alive");
    EXPECT_TRUE(AppEngine::ExposeModelObjectsExcept(target, source.model, nullptr, &exclusions));
    std::set<std::string> names;
    // Keeps names directly under the source only: "sub.a" has one dot and stays, a member name
    // such as "sub.a.value_changed" has two and is dropped, and names outside "sub." do not count.
    for (const std::string& name : NamesOf(target.GetObjects()))
        if (name.rfind("sub.", 0) == 0 && std::count(name.begin(), name.end(), '.') == 1)
            names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"sub.a", "sub.b"}));
}

TEST(ModelObjectsExposure, AModelFileLoadsAloneOrFailsWithItsMessages)
{
    // The process id keeps test programs running at the same time out of each other's folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("corvel-modelfile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream(folder / "good.model") << R"(<MODEL id="m"><PARAM id="p" max="10" default="3" exposed="true"/></MODEL>)";
    // The markup breaks off inside the PARAM tag, which makes it malformed XML.
    std::ofstream(folder / "bad.model") << R"(<MODEL><PARAM id="p" max="10")";
    {
        CSkinModel model(nullptr, nullptr, nullptr, nullptr);
        CoreUtilities::CMemMessageLog log;
        int calls = 0;
        // The callback is a lambda without captures, and a static pointer is what it can still use
        // to reach the local counter. It is set anew on each run of the test.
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
        // The callback is optional: null is passed here. The failure must also leave at least one
        // message of type 0 in the log.
        EXPECT_FALSE(AppEngine::LoadModelFile((folder / "bad.model").c_str(), model, log, nullptr));
        EXPECT_GT(log.GetMessagesCount(0), 0);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
