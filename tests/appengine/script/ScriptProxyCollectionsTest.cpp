/*
 * Checks the script proxies for collections and events, each against a live model object. A
 * collection's count events reach the fixture through two commands, and the fixture then resizes
 * the list and builds the missing items, the part the engine plays outside the tests. Event
 * proxies keep the callbacks a script adds and run them inside the script that fires the event, or
 * pass them to a runner when no script is running. Both suites also detach a proxy and check that
 * it stops listening and that scripts get an exception instead of reaching the model.
 */
#include "ScriptProxyFixture.h"

#include "appengine/script/ScriptProxiesCollections.h"
#include "appengine/script/ScriptProxiesValues.h"
#include "datamodel/objects/Collection.h"

#include <deque>
#include <string>

using namespace Corvel::AppEngine;
using namespace Corvel::DataModel::Objects;
using ScriptProxyTest::ScriptProxyFixture;

namespace {

// A collection of parameters whose count the test sets, notifying as a skin collection does.
class CScriptParamCollection : public Corvel::DataModel::IConstCollection {
public:
    // A deque because resizing at the end leaves the remaining elements where they are: the item
    // proxies keep pointers to them, which a growing vector would break.
    std::deque<CCaptureParam> params;
    // Raised by the fixture's CountChanging command and not by SetCount, so it counts the
    // notifications that got through the proxy's subscription.
    int changing = 0;

    int GetCount() const override { return static_cast<int>(params.size()); }
    // The order matters: listeners of the first event get the new count while the old params still
    // exist, and listeners of the second already see the new size, which BuildItems reads through
    // GetCount.
    void SetCount(int count)
    {
        m_countChanging.Notify(count);
        params.resize(static_cast<std::size_t>(count));
        m_countChanged.Notify();
    }
    Corvel::Core::TIArgEventProvider<int>& GetCountChangingEventProvider() override { return m_countChanging; }
    Corvel::Core::IEventProvider& GetCountChangedEventProvider() override { return m_countChanged; }
    // Nothing is handed out here, since BuildItems takes the params directly.
    Corvel::DataModel::ICollectionItem* GetItem(int) override { return nullptr; }
    bool PreCompile() override { return true; }
    void Disconnect() override {}
    // Sums both events, so a proxy listening to each of them counts as 2.
    int GetListenersCount() const { return m_countChanging.GetListenersCount() + m_countChanged.GetListenersCount(); }

private:
    Corvel::Core::TArgEventProvider<int> m_countChanging;
    Corvel::Core::CEventProvider m_countChanged;
};

class ScriptCollectionProxyTest : public ScriptProxyFixture {
protected:
    void SetUp() override
    {
        // Has to come first: it sets up the engine and the holder and registers Zq::Param, which
        // ParamList names as its item type.
        ScriptProxyFixture::SetUp();
        RegisterCollectionProxyType(Engine(), "ParamList", "Zq::Param", "");
        // An empty item type registers a collection without an index operator.
        RegisterCollectionProxyType(Engine(), "Unindexed", "", "");
        list = holder->CreateProxy<CASCollectionProxy>(0, &collection, 2, &countChanging, &countChanged);
        Expose("ParamList@ const list", list);
        // Set after the proxy has subscribed, so this notification builds items 0 to 4 and leaves
        // changing at 1.
        collection.SetCount(5);
        // Script globals outlive a single Run, so a test can hold item handles across a change of
        // the count.
        ASSERT_TRUE(host.AddScriptSection("kept", "Zq::Param@ third; Zq::Param@ fourth;"));
        ASSERT_TRUE(host.Build()) << Logged();
    }

    // The engine's part: size the items and build the proxies of those not built yet.
    void BuildItems()
    {
        list->Resize(collection.GetCount());
        for (int index = 0; index < list->GetItemCount(); ++index) {
            CASObjectsHolder* item = list->GetItemHolder(index);
            // Items already built are skipped, so values written by a script survive a later
            // resize.
            if (item->IsInitialized() || index == unbuiltItem)
                continue;
            auto& param = collection.params[static_cast<std::size_t>(index)];
            param.GetWritableInfo().SetMax(100.0);
            // Each item starts with its own index as value, which the tests rely on when they read
            // an item.
            param.SetValue(index);
            item->SetRoot(item->CreateProxy<CASCaptureParamProxy>(0, &param));
            // Comes last, once the root proxy is in place; until then a script that indexes the
            // item gets an exception.
            item->SetInitialized();
        }
    }

    void CountChanging() { ++collection.changing; }

    // TearDown detaches the proxies before the members are destroyed, so the collection and the
    // commands outlive their subscriptions.
    CScriptParamCollection collection;
    // Index that BuildItems leaves unbuilt; -1 matches none. Set it before SetCount, which runs
    // BuildItems.
    int unbuiltItem = -1;
    Corvel::Core::TCommand<ScriptCollectionProxyTest> countChanging{this, &ScriptCollectionProxyTest::CountChanging};
    Corvel::Core::TCommand<ScriptCollectionProxyTest> countChanged{this, &ScriptCollectionProxyTest::BuildItems};
    CASCollectionProxy* list = nullptr;
};

TEST_P(ScriptCollectionProxyTest, ItemsAreIndexedWithinBoundsOnceBuilt)
{
    // Item 4 goes from 4 to 5, and 40 + 5 gives 45. The sum is read through a const handle, so the
    // index operator must work there too.
    ASSERT_TRUE(Run("list[1] = 40; list[4]++; const ParamList@ c = list; print(\"\" + (c[1] + c[4]));")) << Logged();
    EXPECT_EQ(Printed(), "45\n");
    EXPECT_DOUBLE_EQ(collection.params[1].GetValue(), 40.0);

    // With five items, index 5 is the first one outside. 4294967295 would be -1 as a signed int
    // and must not slip under the upper bound.
    ASSERT_TRUE(Run("try { list[5] = 1; } catch { print(getExceptionInfo()); }\n"
                    "try { list[4294967295] = 1; } catch { print(getExceptionInfo()); }"))
        << Logged();
    EXPECT_EQ(Printed(), "Index out of bounds\nIndex out of bounds\n");

    unbuiltItem = 6;
    collection.SetCount(7);
    ASSERT_TRUE(Run("list[5] = 2; try { list[6] = 1; } catch { print(getExceptionInfo()); }")) << Logged();
    EXPECT_EQ(Printed(), "Uninitialized element at Index\n");
    // One notification from SetUp and one from the change to 7.
    EXPECT_EQ(collection.changing, 2);
}

TEST_P(ScriptCollectionProxyTest, ItemsThatGoAreDetachedAndTheOthersStay)
{
    // Handles to the last two items, which the smaller count below removes.
    ASSERT_TRUE(Run("@third = list[3]; @fourth = list[4];")) << Logged();
    CASObjectsHolder* gone = list->GetItemHolder(3);
    collection.SetCount(3);
    EXPECT_EQ(list->GetItemCount(), 3);
    // The list has given up its reference; the one left belongs to the script's handle, which also
    // keeps this pointer valid.
    EXPECT_EQ(gone->GetReferenceCount(), 1);
    ASSERT_TRUE(Run("try { third = 1; } catch { print(getExceptionInfo()); }\n"
                    "try { fourth++; } catch { print(getExceptionInfo()); }\n"
                    "list[2] = 9; print(\"\" + (third is null) + list[0]);"))
        << Logged();
    // A handle to a removed item stays non-null but raises on use, hence "false", followed by the
    // untouched value 0 of item 0.
    EXPECT_EQ(Printed(), "Dead object access\nDead object access\nfalse0\n");
    EXPECT_DOUBLE_EQ(collection.params[2].GetValue(), 9.0);
    ASSERT_TRUE(Run("@third = null; @fourth = null;")) << Logged();
}

TEST_P(ScriptCollectionProxyTest, DetachStopsListeningAndDropsEveryItem)
{
    EXPECT_EQ(collection.GetListenersCount(), 2);
    EXPECT_EQ(Engine()->GetTypeInfoByDecl("Unindexed")->GetMethodCount(), 1u);
    list->Detach();
    EXPECT_EQ(collection.GetListenersCount(), 0);
    EXPECT_EQ(list->GetItemCount(), 0);
    collection.SetCount(2);
    // Still the single notification from SetUp: the detached proxy passes nothing on, so the list
    // stays empty although the collection now has two params.
    EXPECT_EQ(collection.changing, 1);
    ASSERT_TRUE(Run("try { list[0] = 1; } catch { print(getExceptionInfo()); }")) << Logged();
    EXPECT_EQ(Printed(), "Index out of bounds\n");
}

INSTANTIATE_TEST_SUITE_P(CallingConventions, ScriptCollectionProxyTest, ::testing::Values(false, true),
                         ScriptProxyTest::CallingConventionName);

// Counts the callbacks handed over for events fired outside any script.
class CRecordingCallbackRunner : public IScriptCallbackRunner {
public:
    std::vector<std::string> declarations;
    // Only records and never executes, so the script's trace string stays as it was.
    void RunCallback(AngelScript::asIScriptFunction* callback) override
    {
        // Null for a plain function. For a delegate it is the bound method, whose declaration
        // names the class.
        AngelScript::asIScriptFunction* function = callback->GetDelegateFunction();
        declarations.push_back((function ? function : callback)->GetDeclaration());
    }
};

class ScriptEventProxyTest : public ScriptProxyFixture {
protected:
    void SetUp() override
    {
        ScriptProxyFixture::SetUp();
        param.GetWritableInfo().SetMax(100.0);
        eventProxy = holder->CreateProxy<CASEventProviderProxy>(0, &param.GetValueChangedEventProvider(), &runner);
        Expose("Zq::Event@ const changed", eventProxy);
        Expose("Zq::Param@ const p", holder->CreateProxy<CASCaptureParamProxy>(0, &param));
        ASSERT_TRUE(host.AddScriptSection(
            "callbacks", "string trace;\n"
                         "void onA() { trace += \"a\"; }\n"
                         "void onB() { trace += \"b\"; }\n"
                         "void bump() { trace += \"+\"; p = p + 1; }\n"
                         "class Listener { string name; Listener(const string &in n) { name = n; }\n"
                         "  void on() { trace += name; } }\n"
                         "Listener x(\"x\"); Listener y(\"y\");\n"))
            << Logged();
        ASSERT_TRUE(host.Build()) << Logged();
        ASSERT_TRUE(Run("")) << Logged();
    }

    int Listeners() const
    {
        // The listener count belongs to the concrete provider and not to the interface. The
        // reference cast throws if the param ever uses another provider class.
        return dynamic_cast<const Corvel::Core::CEventProvider&>(param.GetValueChangedEventProvider())
            .GetListenersCount();
    }

    CCaptureParam param;
    CRecordingCallbackRunner runner;
    CASEventProviderProxy* eventProxy = nullptr;
};

struct ScriptEventCase {
    const char* code;
    // What the callbacks append while the case runs. Adding onA, onB, onA and removing onA gives
    // "ab", so the removal takes the entry added last.
    const char* trace;
    // Callbacks still held at the end. A delegate matches by object and method: removing y.on
    // leaves x.on, while a second delegate for x.on removes the first.
    int callbacks;
};

// Callbacks run nested in the script whose change fires the event, in the order added.
const ScriptEventCase kScriptEventCases[] = {
    {"changed += onA; changed += onB; p = 3;", "ab", 2},
    {"changed += onA; changed += onA; changed -= onA; p = 1; p = 2;", "aa", 1},
    {"changed += onA; changed += onB; changed += onA; changed -= onA; p = 4;", "ab", 2},
    {"changed += Zq::CallbackFunc(x.on); changed -= Zq::CallbackFunc(y.on); p = 5;", "x", 1},
    {"changed += Zq::CallbackFunc(x.on); changed -= Zq::CallbackFunc(x.on); p = 6;", "", 0},
    {"changed -= onA; changed += null; changed -= null; p = 7;", "", 0},
    // The provider does not re-enter a running listener: the change made inside runs nothing.
    {"changed += bump; p = 8;", "+", 1},
};

TEST_P(ScriptEventProxyTest, CallbacksRunNestedInTheScriptThatFiresTheEvent)
{
    for (const ScriptEventCase& c : kScriptEventCases) {
        eventProxy->Detach();
        // A fresh proxy per case: detached proxies stay detached.
        eventProxy = holder->CreateProxy<CASEventProviderProxy>(0, &param.GetValueChangedEventProvider(), &runner);
        // Every case gets a global of its own, changed0, changed1 and so on, because the earlier
        // names stay registered with the engine.
        Expose((std::string("Zq::Event@ const changed") + std::to_string(&c - kScriptEventCases)).c_str(), eventProxy);
        std::string code = std::string("trace = \"\";") + c.code + " print(trace);";
        const std::string name = "changed" + std::to_string(&c - kScriptEventCases);
        // Puts the numbered name into the case's code. The search includes the trailing space, so
        // a name already replaced, such as "changed0 ", doesn't match again.
        for (std::size_t at = code.find("changed "); at != std::string::npos; at = code.find("changed ", at + 1))
            code.replace(at, 7, name);
        ASSERT_TRUE(Run(code)) << c.code << "\n" << Logged();
        EXPECT_EQ(Printed(), std::string(c.trace) + "\n") << c.code;
        EXPECT_EQ(eventProxy->GetCallbackCount(), c.callbacks) << c.code;
        // The proxy listens to the param only while it has callbacks, and once however many there
        // are.
        EXPECT_EQ(Listeners(), c.callbacks > 0 ? 1 : 0) << c.code;
    }
    // All these events were fired by a running script, so none went to the runner.
    EXPECT_TRUE(runner.declarations.empty());
}

TEST_P(ScriptEventProxyTest, EventsFiredOutsideScriptsGoToTheRunner)
{
    ASSERT_TRUE(Run("changed += onA; changed += Zq::CallbackFunc(x.on);")) << Logged();
    // Set from C++ with no script running, so both callbacks go to the runner, in the order added.
    param.SetValue(12.0);
    EXPECT_EQ(runner.declarations, (std::vector<std::string>{"void onA()", "void Listener::on()"}));

    // Without a runner such an event runs nothing.
    Expose("Zq::Event@ const unrun",
           holder->CreateProxy<CASEventProviderProxy>(0, &param.GetValueChangedEventProvider(), nullptr));
    ASSERT_TRUE(Run("changed -= onA; changed -= Zq::CallbackFunc(x.on); trace = \"\"; unrun += onB;")) << Logged();
    param.SetValue(13.0);
    ASSERT_TRUE(Run("print(trace);")) << Logged();
    EXPECT_EQ(Printed(), "\n");
    // Still the two from before: the first proxy has no callbacks left, and the second has no
    // runner to hand onB to.
    EXPECT_EQ(runner.declarations.size(), 2u);
}

TEST_P(ScriptEventProxyTest, DetachedEventsRaiseAndReleaseTheirCallbacks)
{
    ASSERT_TRUE(Run("changed += onA;")) << Logged();
    eventProxy->Detach();
    EXPECT_EQ(Listeners(), 0);
    EXPECT_EQ(eventProxy->GetCallbackCount(), 0);
    ASSERT_TRUE(Run("try { changed += onB; } catch { print(getExceptionInfo()); }\n"
                    "try { changed -= onB; } catch { print(getExceptionInfo()); } p = 3; print(trace);"))
        << Logged();
    // Adding and removing both raise. The last line is the empty trace: onA was released by the
    // detach and doesn't run when p changes.
    EXPECT_EQ(Printed(), "Dead object access\nDead object access\n\n");
    EXPECT_EQ(Listeners(), 0);
}

INSTANTIATE_TEST_SUITE_P(CallingConventions, ScriptEventProxyTest, ::testing::Values(false, true),
                         ScriptProxyTest::CallingConventionName);

} // namespace
