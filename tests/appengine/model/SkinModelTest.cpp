// The skin model: objects by identifier, their derived sub-objects, ownership, pausing and
// teardown; and the typed lookup that actions use on it.

#include "appengine/SkinModelTestSupport.h"

#include "appengine/model/SkinModel.h"
#include "core/diagnostics/MessageLog.h"
#include "core/objects/TypedObjectLookup.h"
#include "datamodel/objects/Action.h"
#include "datamodel/values/CaptureObjects.h"
#include "support/EventWatch.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace Corvel;
using AppEngine::CSkinModel;
using AppEngine::CSkinModelExposure;
using DataModel::Objects::CAction;
using DataModel::Objects::CCaptureParam;
using DataModel::Objects::CCaptureString;
using DataModel::Objects::IConstCaptureParam;
using DataModel::Objects::IConstCaptureString;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::ICaptureString;

namespace {

// Returns the identifiers in sorted order, so that tests can compare whole lists without relying
// on the iteration order. The iterator belongs to the caller and is deleted here once the names
// are copied.
std::vector<std::string> SkinModelIds(const CSkinModel& model)
{
    std::vector<std::string> ids;
    Containers::IConstValueIterator<const char*>* names = model.GetObjects().CreateNamesIterator();
    for (names->First(); !names->IsDone(); names->Next())
        ids.emplace_back(names->GetValue());
    delete names;
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The default is set to the minimum and not to the value: with 0, 10 and 3 the parameter holds 3
// and its default is 0. The caller owns the result until a model adopts it.
CCaptureParam* NewSkinModelParam(const char* name, double min, double max, double value)
{
    auto* param = new CCaptureParam();
    param->GetWritableInfo().SetName(name);
    param->GetWritableInfo().SetMin(min);
    param->GetWritableInfo().SetMax(max);
    param->GetWritableInfo().SetDefaultValue(min);
    param->GetWritableInfo().SetUnit("dB");
    param->SetValue(value);
    return param;
}

// Null means either that the identifier is unknown or that the object does not offer the interface
// I. The cast from the untyped result is valid because the requested id is taken from the same I.
// The returned pointer is borrowed from the model.
template <class I>
I* SkinModelLookup(CSkinModel& model, const std::string& id)
{
    Runtime::IDynamicObject* object = model.GetObjects().GetObject(id.c_str());
    return object ? static_cast<I*>(object->GetInterface(Runtime::TGuidOf<I>::Get())) : nullptr;
}

// Counts its destructions, to see when the model lets go of what it owns.
class CCountedParam : public CCaptureParam {
public:
    // The counter is held by reference and is written in the destructor, so it has to outlive the
    // object and any model that adopts it.
    explicit CCountedParam(int& destroyed) : m_destroyed(destroyed) {}
    ~CCountedParam() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

class CModelConnect : public AppEngine::IAppModelConnect {
public:
    // Gives the typed lookup access to a model by forwarding each request to it. The model is
    // borrowed and must outlive this object.
    explicit CModelConnect(CSkinModel& model) : m_model(model) {}
    Runtime::IDynamicObject* GetObject(const char* id) override { return m_model.GetObjects().GetObject(id); }
    System::IThreadInvoker* GetThreadInvoker() override { return m_model.GetThreadInvoker(); }
    System::ITimerProvider* GetTimerProvider() override { return m_model.GetTimerProvider(); }

private:
    CSkinModel& m_model;
};

} // namespace

TEST(SkinModel, ParameterSubObjectsFollowTheSuffixTable)
{
    // Value sub-objects come with their own ".value_changed"; ".text_value" is a string with
    // ".length" and ".capturing" of its own; capture actions only for writable forms.
    const std::vector<std::string> values = {".default", ".min", ".max", ".unit", ".name", ".text_value", ".capturing",
                                             ".text_value.length", ".text_value.capturing"};
    // These three have no change event of their own. With the nine values and their events that
    // makes 21 identifiers, and the two capture actions bring the writable form to 23.
    const std::vector<std::string> plain = {"", ".info", ".value_changed"};
    const std::vector<std::string> actions = {".BeginCapture", ".EndCapture"};
    for (const bool writable : {true, false}) {
        std::vector<std::string> expected;
        for (const std::string& s : plain)
            expected.push_back("gain" + s);
        for (const std::string& s : values) {
            expected.push_back("gain" + s);
            expected.push_back("gain" + s + ".value_changed");
        }
        if (writable)
            for (const std::string& s : actions)
                expected.push_back("gain" + s);
        std::sort(expected.begin(), expected.end());

        // Each pass needs a new model, since "gain" would be refused as a duplicate in the old
        // one.
        CSkinModel model(nullptr, nullptr, nullptr, nullptr);
        CCaptureParam* param = NewSkinModelParam("Gain", 0, 10, 3);
        // The static type of the argument chooses the form: the same class is added as writable
        // directly, or as read-only through its const interface. The model adopts it in both
        // cases.
        const bool added = writable ? model.AddObject("gain", param, nullptr, 1)
                                    : model.AddObject("gain", static_cast<IConstCaptureParam*>(param), nullptr, 1);
        EXPECT_TRUE(added);
        // The complete lists are compared, so an unexpected extra identifier fails as well as a
        // missing one.
        EXPECT_EQ(SkinModelIds(model), expected) << (writable ? "writable" : "read-only");
    }
}

TEST(SkinModel, BoundsOfReadOnlyAndWritableParameters)
{
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    CCaptureParam* constParam = NewSkinModelParam("Level", 0, 10, 3);
    CCaptureParam* param = NewSkinModelParam("Gain", 0, 10, 3);
    ASSERT_TRUE(model.AddObject("level", static_cast<IConstCaptureParam*>(constParam), nullptr, 1));
    ASSERT_TRUE(model.AddObject("gain", param, nullptr, 1));

    auto* min = SkinModelLookup<IConstCaptureParam>(model, "level.min");
    auto* max = SkinModelLookup<IConstCaptureParam>(model, "level.max");
    ASSERT_TRUE(min && max);
    // A read-only bound is fixed, so its own range shrinks to its value: "level.min" runs from 0
    // to 0, and "level.max" has both its minimum and its default at 10.
    EXPECT_EQ(min->GetInfo().GetMin(), 0);
    EXPECT_EQ(min->GetInfo().GetMax(), 0);
    EXPECT_EQ(max->GetInfo().GetMin(), 10);
    EXPECT_EQ(max->GetInfo().GetDefaultValue(), 10);
    EXPECT_EQ(std::string(min->GetInfo().GetName()), "Level Min");
    // Read-only forms offer no writable face.
    for (const char* suffix : {".default", ".min", ".max"})
        EXPECT_EQ(SkinModelLookup<ICaptureParam>(model, std::string("level") + suffix), nullptr) << suffix;
    for (const char* suffix : {".unit", ".name"})
        EXPECT_EQ(SkinModelLookup<ICaptureString>(model, std::string("level") + suffix), nullptr) << suffix;

    const double largest = std::numeric_limits<double>::max();
    auto* writableMin = SkinModelLookup<ICaptureParam>(model, "gain.min");
    auto* writableMax = SkinModelLookup<ICaptureParam>(model, "gain.max");
    ASSERT_TRUE(writableMin && writableMax);
    // A writable bound may be moved anywhere, so its own range covers all finite doubles. Its
    // default is the bound that was in force when the object was added, 0 for the minimum and 10
    // for the maximum.
    EXPECT_EQ(writableMin->GetInfo().GetMin(), -largest);
    EXPECT_EQ(writableMin->GetInfo().GetMax(), largest);
    EXPECT_EQ(writableMin->GetInfo().GetDefaultValue(), 0);
    EXPECT_EQ(writableMax->GetInfo().GetDefaultValue(), 10);

    // The event of a sub-object is an object with an identifier of its own, and it is looked up
    // like the others.
    auto* changed = SkinModelLookup<Core::IEventProvider>(model, "gain.min.value_changed");
    ASSERT_NE(changed, nullptr);
    TestSupport::CWatch watch(*changed);
    // The sub-object keeps no separate number: writing 5 changes the descriptor of "gain" itself,
    // and reading it back gives the same 5.
    writableMin->SetValue(5);
    EXPECT_EQ(param->GetInfo().GetMin(), 5);
    EXPECT_EQ(writableMin->GetValue(), 5);
    // At least one event is required and not exactly one, so a write that notifies more than once
    // is accepted.
    EXPECT_GE(watch.Count(), 1);

    auto* unit = SkinModelLookup<ICaptureString>(model, "gain.unit");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(std::string(unit->GetValue()), "dB");
    // String sub-objects write through in the same way, here into the unit held by the descriptor.
    unit->SetValue("Hz");
    EXPECT_EQ(std::string(param->GetInfo().GetUnit()), "Hz");
}

TEST(SkinModel, CaptureSubObjectsAndTextValue)
{
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    CCaptureParam* param = NewSkinModelParam("Gain", 0, 10, 3);
    ASSERT_TRUE(model.AddObject("gain", param, nullptr, 1));

    auto* capturing = SkinModelLookup<IConstCaptureParam>(model, "gain.capturing");
    auto* begin = SkinModelLookup<DataModel::Objects::IConstAction>(model, "gain.BeginCapture");
    auto* end = SkinModelLookup<DataModel::Objects::IConstAction>(model, "gain.EndCapture");
    ASSERT_TRUE(capturing && begin && end);
    EXPECT_EQ(std::string(begin->GetInfo().GetName()), "Begin Capture");
    // The flag shows as a parameter with the values 0 and 1. Beginning and ending the capture
    // change it once each, which gives the two events expected below.
    TestSupport::CWatch watch(capturing->GetValueChangedEventProvider());
    const_cast<DataModel::Objects::IConstAction*>(begin)->Execute();
    EXPECT_TRUE(param->IsCapturing());
    EXPECT_EQ(capturing->GetValue(), 1);
    const_cast<DataModel::Objects::IConstAction*>(end)->Execute();
    EXPECT_EQ(capturing->GetValue(), 0);
    EXPECT_EQ(watch.Count(), 2);

    // The text follows the value only while the model is enabled.
    auto* text = SkinModelLookup<IConstCaptureString>(model, "gain.text_value");
    auto* length = SkinModelLookup<IConstCaptureParam>(model, "gain.text_value.length");
    ASSERT_TRUE(text && length);
    model.SetEnabled(true);
    param->SetValue(7);
    // The text is copied because the returned pointer need not survive the next change of the
    // value, and the copy is compared again after the model is disabled.
    const std::string seven = text->GetValue();
    // Only the digit is looked for, which leaves the decimals and the unit to the formatter.
    EXPECT_NE(seven.find('7'), std::string::npos) << seven;
    EXPECT_EQ(length->GetValue(), static_cast<double>(seven.size()));
    model.SetEnabled(false);
    param->SetValue(2);
    // The parameter now holds 2, but the text stays at the one made for 7, since a disabled model
    // does not pass the change on.
    EXPECT_EQ(std::string(text->GetValue()), seven);
}

TEST(SkinModel, StringLengthCountsBytes)
{
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    // The word has five letters, but the accented one takes the two bytes C3 A9 in UTF-8, so the
    // length is 6.
    auto* text = new CCaptureString("h\xC3\xA9llo");
    ASSERT_TRUE(model.AddObject("label", static_cast<ICaptureString*>(text), nullptr, 1));
    auto* length = SkinModelLookup<IConstCaptureParam>(model, "label.length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->GetValue(), 6);
    text->SetValue("");
    EXPECT_EQ(length->GetValue(), 0);
    // Strings share the capture actions with parameters but have no ".info" object.
    EXPECT_NE(model.GetObjects().GetObject("label.BeginCapture"), nullptr);
    EXPECT_EQ(model.GetObjects().GetObject("label.info"), nullptr);
}

TEST(SkinModel, ActionsPublishRunningAndNameButNoValueChanged)
{
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    auto* action = new CAction();
    action->GetActionInfo().SetName("Go");
    ASSERT_TRUE(model.AddObject("go", static_cast<DataModel::Objects::IConstAction*>(action), nullptr, 1));
    // An action has no value, so there is no "go.value_changed". Its name and its running flag are
    // values and therefore bring their own events.
    EXPECT_EQ(SkinModelIds(model),
              (std::vector<std::string>{"go", "go.name", "go.name.value_changed", "go.running", "go.running.value_changed"}));
    auto* running = SkinModelLookup<IConstCaptureParam>(model, "go.running");
    ASSERT_NE(running, nullptr);
    // ValueToText hands over an array that the caller must release with delete[]. Starting from
    // null keeps the comparison and the release valid if no text is delivered.
    char* text = nullptr;
    running->GetInfo().GetValueToText()->ValueToText(1, &text);
    EXPECT_EQ(std::string(text ? text : ""), "running");
    delete[] text;
}

TEST(SkinModel, FilterDecidesEachIdentifierOnItsOwn)
{
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    CSkinModelExposure onlyEvent;
    // The wildcard stands where the dot would be, so the set does not expose "x" as a parent. The
    // object itself stays hidden while its event is published, and AddObject still succeeds.
    onlyEvent.AddExposedObject("x?value_changed");
    ASSERT_TRUE(model.AddObject("x", NewSkinModelParam("X", 0, 1, 0), &onlyEvent, 1));
    EXPECT_EQ(SkinModelIds(model), (std::vector<std::string>{"x.value_changed"}));

    CSkinModel exact(nullptr, nullptr, nullptr, nullptr);
    CSkinModelExposure pair;
    pair.AddExposedObject("y");
    // Exposing a child does not open its siblings: "y.min" and the other derived identifiers stay
    // out because neither entry names them.
    pair.AddExposedObject("y.value_changed");
    ASSERT_TRUE(exact.AddObject("y", NewSkinModelParam("Y", 0, 1, 0), &pair, 1));
    EXPECT_EQ(SkinModelIds(exact), (std::vector<std::string>{"y", "y.value_changed"}));
}

TEST(SkinModel, DuplicateIsRefusedLoggedAndStillAdopted)
{
    CoreUtilities::CMemMessageLog log;
    // The counter is declared outside the block, so it is still alive when the model and the
    // objects in it are destroyed.
    int destroyed = 0;
    {
        CSkinModel model(nullptr, nullptr, nullptr, &log);
        ASSERT_TRUE(model.AddObject("gain", NewSkinModelParam("Gain", 0, 1, 0), nullptr, 1));
        // A refused object passes to the model all the same, so the caller must not delete it
        // after a false result. It lives on with the model and is destroyed by Clear, which takes
        // the counter from 0 to 1.
        EXPECT_FALSE(model.AddObject("gain", new CCountedParam(destroyed), nullptr, 1));
        EXPECT_NE(TestSupport::AllMessages(log).find(
                      "'gain' : this object identifier already exists, use another identifier."),
                  std::string::npos)
            << TestSupport::AllMessages(log);
        EXPECT_EQ(destroyed, 0);
        model.Clear();
        EXPECT_EQ(destroyed, 1);
        EXPECT_TRUE(SkinModelIds(model).empty());

        // Anything but 1 adopts nothing.
        CCountedParam kept(destroyed);
        // The object lives on the stack, so the model must not own it; with 2 it only refers to
        // it.
        EXPECT_TRUE(model.AddObject("kept", static_cast<CCaptureParam*>(&kept), nullptr, 2));
        // Clearing here makes the model forget the local object, which is destroyed before the
        // model when the block ends. The counter stays at 1 now and reaches 2 only at that end.
        model.Clear();
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(SkinModel, RemoveObjectLeavesSubObjects)
{
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(model.AddObject("gain", NewSkinModelParam("Gain", 0, 1, 0), nullptr, 1));
    // Exposing is a second step after adding. Repeating it succeeds without effect, while an
    // unknown identifier is refused.
    ASSERT_TRUE(model.ExposeObject("gain", nullptr));
    EXPECT_TRUE(model.ExposeObject("gain", nullptr));
    EXPECT_FALSE(model.ExposeObject("absent", nullptr));
    EXPECT_TRUE(model.RemoveObject("gain"));
    // Removal takes the identifier out of the general and the exposed collection together, so
    // neither can hand out an object that the other has dropped.
    EXPECT_EQ(model.GetObjects().GetObject("gain"), nullptr);
    EXPECT_EQ(model.GetExposedObjects().GetObject("gain"), nullptr);
    // Only the named identifier goes. The derived objects remain and still refer to the parameter,
    // so it has to stay alive after its removal.
    EXPECT_NE(model.GetObjects().GetObject("gain.value_changed"), nullptr);
    EXPECT_NE(model.GetObjects().GetObject("gain.min"), nullptr);
    // The second call finds nothing left to remove and says so.
    EXPECT_FALSE(model.RemoveObject("gain"));
}

TEST(SkinModel, PausableObjectsFollowTheEnabledFlag)
{
    class CPausable : public DataModel::IDisconnectAndPause {
    public:
        // Every call is kept in order, so the test can tell a repeated or superfluous call from a
        // single one.
        void SetPaused(bool p) override { paused.push_back(p); }
        void Disconnect() override { ++disconnected; }
        std::vector<bool> paused;
        int disconnected = 0;
    };
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    TestSupport::CWatch enabledWatch(model.GetEnabledChangedEventProvider());
    CPausable early;
    // A new model is disabled, so an object added now is paused at once.
    model.AddPausableObject(&early, 0);
    EXPECT_EQ(early.paused, std::vector<bool>{true});
    model.SetEnabled(true);
    // Setting the flag to the value it already has is no change: it raises no event and does not
    // call the pausable objects again.
    model.SetEnabled(true);
    EXPECT_EQ(enabledWatch.Count(), 1);
    CPausable late;
    model.AddPausableObject(&late, 0);
    // An object that joins an enabled model is assumed to be running and gets no call at all.
    EXPECT_TRUE(late.paused.empty());
    model.SetEnabled(false);
    // The three entries come from joining while disabled, from enabling and from disabling. The
    // later object has seen only the last of these.
    EXPECT_EQ(early.paused, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(late.paused, std::vector<bool>{true});
    model.DisconnectAll();
    EXPECT_EQ(early.disconnected, 1);
    EXPECT_EQ(late.disconnected, 1);
}

TEST(SkinModel, ScriptModelIsMadeOnlyOnRequestWithAFactory)
{
    class CScript : public Core::IDisconnect {
    public:
        void Disconnect() override {}
    };
    class CFactory : public AppEngine::ISkinScriptModelFactory {
    public:
        Core::IDisconnect* CreateScriptModel() override
        {
            // Counts the creations, so the test can tell a reused script model from a second one.
            ++made;
            return new CScript();
        }
        int made = 0;
    };
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    // Without a factory the request gives null and does not fail.
    EXPECT_EQ(model.GetScriptModel(), nullptr);
    CFactory factory;
    model.SetScriptModelFactory(&factory);
    // FindScriptModel only looks and never creates, so it still gives null although a factory is
    // set. The first GetScriptModel creates the script model and later calls return the same one.
    EXPECT_EQ(model.FindScriptModel(), nullptr);
    Core::IDisconnect* script = model.GetScriptModel();
    EXPECT_NE(script, nullptr);
    EXPECT_EQ(model.GetScriptModel(), script);
    EXPECT_EQ(factory.made, 1);
    model.Clear();
    // Clear drops the script model, and FindScriptModel can confirm this without causing a new one
    // to be made.
    EXPECT_EQ(model.FindScriptModel(), nullptr);
}

TEST(TypedObjectLookup, AnswersOrExplainsWhyNot)
{
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    // Added through the const interface, so a later request for the writable one finds the
    // identifier but not the type.
    ASSERT_TRUE(model.AddObject("dsp.sample_rate", static_cast<IConstCaptureParam*>(NewSkinModelParam("Rate", 0, 1e6, 48000)),
                                nullptr, 1));
    CModelConnect connect(model);
    struct LookupCase {
        const char* id;
        bool writable;
        const char* typeWord;
        bool found;
        const char* message;
    };
    // The rows separate an existing object of the wrong type from an identifier that does not
    // exist, and each has its own message. An empty identifier counts as one that does not exist,
    // which leaves nothing before the colon.
    const LookupCase cases[] = {
        {"dsp.sample_rate", false, "param", true, ""},
        {"dsp.sample_rate", true, "object", false, "dsp.sample_rate: Unknown object identifier (wrong object type).\n"},
        {"nothing.here", false, "string", false, "nothing.here: Unknown identifier (object does not exist).\n"},
        {"", false, "string", false, ": Unknown identifier (object does not exist).\n"},
    };
    for (const LookupCase& c : cases) {
        // The log is optional. Without one the lookup must give the same answer and simply stay
        // silent, so the local log is expected to be empty.
        for (const bool withLog : {true, false}) {
            CoreUtilities::CMemMessageLog log;
            Core::IMessageLog* target = withLog ? &log : nullptr;
            // The two lookups return different pointer types, and the cast to const void* gives
            // both branches of the conditional a common one.
            const void* found = c.writable
                                    ? static_cast<const void*>(AppEngine::GetTypedObject<ICaptureParam>(connect, c.id, target, c.typeWord))
                                    : static_cast<const void*>(
                                          AppEngine::GetTypedObject<IConstCaptureParam>(connect, c.id, target, c.typeWord));
            EXPECT_EQ(found != nullptr, c.found) << c.id;
            EXPECT_EQ(TestSupport::AllMessages(log), withLog ? c.message : "") << c.id;
            // The first message may be read only when one is expected, because the list is empty
            // after a successful lookup.
            if (withLog && *c.message) {
                EXPECT_EQ(log.GetMessages().front().type, Core::IMessageLog::kError);
            }
        }
    }
}

namespace {

// Metadata with one parameter item, "color", whose own descriptor carries the same metadata
// again when deep is set (a descriptor chain without end), and one item that is no value.
class CSkinModelTestMetadata : public Runtime::IClonableNamedObjectsFactory {
public:
    explicit CSkinModelTestMetadata(bool deep) : m_deep(deep) {}
    void* CreateObject(const char* name, const char* interfaceId, void*) override
    {
        // Just one pair of name and interface yields an object. "opaque" is listed by the iterator
        // but gets null for every interface, so the model finds no value to publish.
        if (std::string(name) != "color" || std::string(interfaceId) != Guids::kICaptureParam)
            return nullptr;
        auto* item = new CCaptureParam();
        item->GetWritableInfo().SetName("Color");
        // The new item refers back to this same factory, so every item offers another "color"
        // below it. The end of the chain must come from the model.
        if (m_deep)
            item->GetWritableInfo().SetNamedObjectsFactory(this);
        return static_cast<ICaptureParam*>(item);
    }
    bool DestroyObject(void* object, const char* interfaceId) override
    {
        if (std::string(interfaceId) != Guids::kICaptureParam)
            return false;
        // The cast has to name the same interface to which CreateObject converted the pointer
        // before it became void*.
        delete static_cast<ICaptureParam*>(object);
        return true;
    }
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override
    {
        return new SkinModelTest::CFixedNames({"color", "opaque"});
    }
    // The clone keeps the flag, so the endless nesting also shows in a model that works on copies.
    IClonableNamedObjectsFactory* Clone() const override { return new CSkinModelTestMetadata(m_deep); }

private:
    bool m_deep;
};

} // namespace

TEST(SkinModel, MetadataItemsBecomeObjectsOfTheirOwn)
{
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    CCaptureParam* param = NewSkinModelParam("Gain", 0, 1, 0);
    CSkinModelTestMetadata metadata(false);
    // The metadata is attached before AddObject, because the model derives the sub-objects from
    // the descriptor as it stands at that point.
    param->GetWritableInfo().SetNamedObjectsFactory(&metadata);
    ASSERT_TRUE(model.AddObject("gain", param, nullptr, 1));
    const std::vector<std::string> ids = SkinModelIds(model);
    // A metadata item is treated like any added parameter, so it has its own event and its own
    // bounds below "gain.meta.color".
    for (const char* id : {"gain.meta.color", "gain.meta.color.value_changed", "gain.meta.color.min"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "gain.meta.opaque"), ids.end());
    EXPECT_NE(SkinModelLookup<ICaptureParam>(model, "gain.meta.color"), nullptr);

    // A descriptor whose metadata nests without end is cut at a bounded depth.
    CSkinModel deepModel(nullptr, nullptr, nullptr, nullptr);
    CCaptureParam* deep = NewSkinModelParam("Deep", 0, 1, 0);
    CSkinModelTestMetadata endless(true);
    deep->GetWritableInfo().SetNamedObjectsFactory(&endless);
    EXPECT_TRUE(deepModel.AddObject("deep", deep, nullptr, 1));
    EXPECT_NE(deepModel.GetObjects().GetObject("deep.meta.color.meta.color"), nullptr);
    // The exact depth is left open: two levels must be reached, and the total has to stay below a
    // generous limit.
    EXPECT_LT(SkinModelIds(deepModel).size(), 2000u);
}

namespace {

// A parameter that shows itself as a timer-polled proxy and counts what the model asks of it.
class CSkinModelTestProxy : public CCaptureParam,
                            public virtual DataModel::TIConstCaptureObjectTimerProxy<IConstCaptureParam> {
public:
    // The overrides only record what they are told. No timer runs, so every update counted here
    // was requested by the model.
    void Update() override { ++updates; }
    void SetUpdateEnabled(bool enabled) override { updateEnabled = enabled; }
    void SetRefreshTime(int milliseconds) override { refresh = milliseconds; }
    int GetRefreshTime() const override { return refresh; }

    int updates = 0;
    // Starts as true, so a later false can only come from a call by the model.
    bool updateEnabled = true;
    int refresh = 50;
};

} // namespace

TEST(SkinModel, ProxiesAreRefreshedWhenTheModelIsEnabled)
{
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    // The model adopts the proxy, and the raw pointer stays usable for reading the counters as
    // long as the model is neither cleared nor destroyed.
    auto* proxy = new CSkinModelTestProxy();
    ASSERT_TRUE(model.AddObject("dsp.level",
                                static_cast<DataModel::TIConstCaptureObjectTimerProxy<IConstCaptureParam>*>(proxy), nullptr, 1));
    // The object published for the proxy also answers for the refresh time, and the 50 read
    // through it is the proxy's own setting.
    auto* refresh = static_cast<System::IRefreshTime*>(
        model.GetObjects().GetObject("dsp.level")->GetInterface(AppEngine::kIRefreshTimeId));
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->GetRefreshTime(), 50);
    EXPECT_EQ(SkinModelLookup<ICaptureParam>(model, "dsp.level"), nullptr) << "added read-only";

    model.SetEnabled(true);
    model.SetEnabled(true);
    // The proxy is brought up to date once, at the change from disabled to enabled; the second
    // call changes nothing and asks for no update.
    EXPECT_EQ(proxy->updates, 1);
    // This reaches the proxy as SetUpdateEnabled(false). It does not suppress the single refresh
    // at enabling, so the next change from disabled to enabled still raises the count to 2.
    model.SetProxyUpdatesEnabled(false);
    EXPECT_FALSE(proxy->updateEnabled);
    model.SetEnabled(false);
    model.SetEnabled(true);
    EXPECT_EQ(proxy->updates, 2);
    model.DisconnectAll();
    model.SetEnabled(true);
    EXPECT_EQ(proxy->updates, 2) << "forgotten at disconnection";
}
