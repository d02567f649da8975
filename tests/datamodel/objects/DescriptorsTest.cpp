/*
 * Checks object, parameter, string, curve, surface, custom property and product descriptors, and
 * the action that runs a command. The tests follow one pattern: change a descriptor, count its
 * change events with a watch, then read values back through the public interface. Ownership is
 * checked with helper classes whose static live counters rise in the constructor and fall in the
 * destructor. Those counters are shared by the whole program and compared with absolute numbers,
 * so a test that leaves an instance behind would upset later ones.
 */
#include "datamodel/objects/Action.h"
#include "datamodel/descriptors/ParamInfo.h"
#include "datamodel/descriptors/ProductInfo.h"
#include "datamodel/descriptors/ValueInfos.h"

#include "core/objects/ObjectRegistry.h"
#include "math/Constants.h"

#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;

namespace {

using TestSupport::CWatch;

// Returns the converter's text as a string. ValueToText hands back an array that the caller must
// free, so the text is copied first and then released with delete[]. The converter has to set the
// pointer, because building a string from null is undefined.
std::string ToText(const IConstParamInfo& info, double value)
{
    char* text = nullptr;
    info.GetValueToText()->ValueToText(value, &text);
    std::string result = text;
    delete[] text;
    return result;
}

// A factory that counts its live instances, to check clones and releases.
class CCountedFactory : public virtual Runtime::IClonableNamedObjectsFactory {
public:
    static inline int live = 0;
    CCountedFactory() { ++live; }
    ~CCountedFactory() override { --live; }
    void* CreateObject(const char*, const char*, void*) override { return nullptr; }
    bool DestroyObject(void*, const char*) override { return false; }
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override { return nullptr; }
    // A clone is a new counted instance, so live goes up by one for each clone and comes down when
    // its holder deletes it.
    IClonableNamedObjectsFactory* Clone() const override { return new CCountedFactory(); }
};

// Lets the ownership test see through the counter that a converter was deleted, without touching
// the deleted object.
class CCountedConverter : public CParamValueToText {
public:
    static inline int live = 0;
    CCountedConverter() : CParamValueToText("%.1f", false, "{value}") { ++live; }
    ~CCountedConverter() override { --live; }
};

} // namespace

TEST(ObjectInfo, TextsFactoryAndNotifications)
{
    CObjectInfo empty;
    EXPECT_STREQ(empty.GetName(), "");
    EXPECT_STREQ(empty.GetComment(), "");
    EXPECT_TRUE(empty.Equals(CObjectInfo("", "")));
    EXPECT_FALSE(empty.Equals(CObjectInfo("a", nullptr)));

    CCountedFactory factory;
    {
        // The constructor clones the factory it is given: the local one plus the clone make 2, and
        // the pointer held differs from the one passed.
        CObjectInfo info("gain", "the gain", &factory);
        EXPECT_EQ(CCountedFactory::live, 2);
        EXPECT_NE(info.GetNamedObjectsFactory(), &factory);
        CWatch watch(info.GetInfoChangedEventProvider());
        info.SetName("gain");
        // The argument may point into the text being replaced, so the setter has to cope with its
        // own buffer. Setting an equal name still notifies: two names and one comment make 3
        // events.
        info.SetName(info.GetName());
        info.SetComment(nullptr);
        EXPECT_EQ(watch.Count(), 3);
        EXPECT_STREQ(info.GetName(), "gain");
        EXPECT_STREQ(info.GetComment(), "");

        // Attaching with false borrows the factory itself. The clone held until now is deleted,
        // which takes the count from 2 to 1.
        info.AttachNamedObjectsFactory(&factory, false);
        EXPECT_EQ(CCountedFactory::live, 1);
        EXPECT_EQ(info.GetNamedObjectsFactory(), &factory);

        // Copying a descriptor clones even a borrowed factory, so the copy does not depend on the
        // lifetime of the original one.
        CObjectInfo copy(info);
        EXPECT_EQ(CCountedFactory::live, 2);
        EXPECT_TRUE(copy.Equals(info));
        CObjectInfo other("x", "y");
        // This call copies the two texts and leaves the factory out, whereas CopyFrom below clones
        // it and raises the count to 3.
        other.SetNameAndComment(info);
        EXPECT_EQ(other.GetNamedObjectsFactory(), nullptr);
        other.CopyFrom(static_cast<const IConstObjectInfo&>(info));
        EXPECT_EQ(CCountedFactory::live, 3);
        other.SetNamedObjectsFactory(nullptr);
        EXPECT_EQ(CCountedFactory::live, 2);
    }
    // The clone held by the copy went with the scope; the borrowed local factory is untouched.
    EXPECT_EQ(CCountedFactory::live, 1);
}

TEST(ParamInfo, DefaultsAndDefaultConverters)
{
    CParamInfo defaults;
    EXPECT_EQ(defaults.GetType(), kParamTypeReal);
    EXPECT_EQ(defaults.GetMin(), 0);
    EXPECT_EQ(defaults.GetMax(), 0);
    EXPECT_STREQ(defaults.GetUnit(), "");
    ASSERT_NE(defaults.GetValueToText(), nullptr);
    ASSERT_NE(defaults.GetPositionMapper(), nullptr);

    // Trigger and integer types print whole numbers, rounding 0.6 to 1 and 2.4 to 2. Type 7 gets
    // the same two-decimal text as the real type.
    EXPECT_EQ(ToText(CParamInfo(kParamTypeTrigger, 0, 1, 0), 0.6), "1");
    EXPECT_EQ(ToText(CParamInfo(kParamTypeInteger, 0, 1, 0), 2.4), "2");
    EXPECT_EQ(ToText(CParamInfo(7, 0, 1, 0), 0.6), "0.60");
    EXPECT_EQ(ToText(CParamInfo(kParamTypeReal, 0, 1, 0), 0.6), "0.60");

    CParamInfo info(kParamTypeReal, -1, 1, 0.5, "pan", "%", "stereo position");
    EXPECT_STREQ(info.GetName(), "pan");
    EXPECT_STREQ(info.GetUnit(), "%");
    EXPECT_STREQ(info.GetComment(), "stereo position");
    // The default mapping is linear over the range: (0 - -1) / (1 - -1) = 0.5.
    EXPECT_EQ(info.GetPositionMapper()->ValueToPosition(0), 0.5);
}

TEST(ParamInfo, SetterNotificationRules)
{
    CParamInfo info(kParamTypeReal, 3, 10, 5, "p");
    CWatch watch(info.GetInfoChangedEventProvider());

    // Numeric setters stay silent when the value is already stored, and NaN is ignored, so the
    // minimum is still 3 and no event has been sent.
    info.SetMin(3);
    info.SetMin(std::nan(""));
    info.SetMax(10);
    info.SetDefaultValue(5);
    info.SetType(kParamTypeReal);
    EXPECT_EQ(watch.Count(), 0);
    EXPECT_EQ(info.GetMin(), 3);

    // Text setters, unlike the numeric ones, notify even when the text is the same, hence 2
    // events.
    info.SetUnit("Hz");
    info.SetUnit("Hz");
    EXPECT_EQ(watch.Count(), 2);
    info.SetMin(20); // above the maximum: stored as given
    // The default is not limited to the range either: 100 is kept although the maximum is 10.
    // Minimum, default and type add three events to the two before.
    info.SetDefaultValue(100);
    info.SetType(kParamTypeInteger);
    EXPECT_EQ(watch.Count(), 5);
    EXPECT_EQ(info.GetMin(), 20);
    EXPECT_EQ(info.GetDefaultValue(), 100);

    // Passing true gives the object to the descriptor, which is why neither pointer is deleted
    // here. The two replacements and the reset notify once each, 5 + 3 = 8.
    info.SetValueToText(new CEnumToText("a;b", 0), true);
    info.SetPositionMapper(new CLinearPositionMapper(kParamTypeReal, 0, 100), true);
    info.ResetPositionMapper();
    EXPECT_EQ(watch.Count(), 8);
}

TEST(ParamInfo, ConverterOwnership)
{
    {
        CParamInfo info;
        auto* converter = new CCountedConverter();
        info.SetValueToText(converter, true);
        // Deleting the old converter before comparing pointers would destroy the one being
        // installed.
        info.SetValueToText(converter, true); // the very converter held: kept
        EXPECT_EQ(CCountedConverter::live, 1);
        EXPECT_EQ(info.GetValueToText(), converter);
        CCountedConverter borrowed;
        // The owned converter is deleted on replacement, so the single live instance is now the
        // borrowed local.
        info.SetValueToText(&borrowed, false);
        EXPECT_EQ(CCountedConverter::live, 1);
        // Null installs a replacement that is not a counted converter. The borrowed one must
        // survive being replaced, so the count stays at 1.
        info.SetValueToText(nullptr, true); // never without a converter
        ASSERT_NE(info.GetValueToText(), nullptr);
        EXPECT_EQ(CCountedConverter::live, 1);
    }
    EXPECT_EQ(CCountedConverter::live, 0);
}

TEST(ParamInfo, CopiesMapWithTheSourcesMapperUntilReset)
{
    CParamInfo source(kParamTypeReal, 0, 1, 0, "level");
    // The copy takes over a mapper built for 0 to 1, and changing the maximum does not rebuild it:
    // 5 still maps to 5. After the reset the mapper uses 0 to 10, and 5 / 10 gives 0.5.
    CParamInfo copy(source);
    copy.SetMax(10);
    EXPECT_EQ(copy.GetPositionMapper()->ValueToPosition(5), 5);
    copy.ResetPositionMapper();
    EXPECT_EQ(copy.GetPositionMapper()->ValueToPosition(5), 0.5);

    CParamInfo fromInterface(static_cast<const IConstParamInfo&>(source));
    EXPECT_STREQ(fromInterface.GetName(), "level");
    // Each descriptor has its own mapper, so one can be destroyed without leaving the other with a
    // dangling pointer.
    EXPECT_NE(fromInterface.GetPositionMapper(), source.GetPositionMapper());
}

TEST(ParamInfo, CopyFromCopiesEverythingAndNotifiesOnce)
{
    CCountedFactory factory;
    // The entries are numbered from the second argument, so A is 1, B is 2 and C is 3, which
    // matches the range 1 to 3.
    CParamInfo source(kParamTypeInteger, 1, 3, 2, "mode", "", "the mode", new CEnumToText("A;B;C", 1), nullptr, &factory);
    // Case sensitivity does not show in the converted text, so it reveals whether the copy keeps
    // the converter's full state.
    static_cast<CEnumToText*>(source.GetValueToTextObject())->SetCaseSensitive(true);

    CParamInfo target(kParamTypeReal, 0, 100, 50, "old", "dB", "old comment");
    CWatch watch(target.GetInfoChangedEventProvider());
    // Every field is replaced, yet listeners get one event, so they do not see a half-copied
    // descriptor. The cast picks the overload for parameter descriptors.
    target.CopyFrom(static_cast<const IConstParamInfo&>(source));
    EXPECT_EQ(watch.Count(), 1);
    EXPECT_STREQ(target.GetName(), "mode");
    EXPECT_STREQ(target.GetComment(), "the mode");
    EXPECT_STREQ(target.GetUnit(), "");
    EXPECT_EQ(target.GetType(), kParamTypeInteger);
    EXPECT_EQ(target.GetMin(), 1);
    EXPECT_EQ(target.GetMax(), 3);
    EXPECT_EQ(target.GetDefaultValue(), 2);
    EXPECT_NE(target.GetNamedObjectsFactory(), nullptr);
    ASSERT_NE(target.GetValueToText(), source.GetValueToText());
    EXPECT_EQ(ToText(target, 2), "B");
    const auto* enumCopy = dynamic_cast<const CEnumToText*>(target.GetValueToText());
    ASSERT_NE(enumCopy, nullptr);
    EXPECT_TRUE(enumCopy->IsCaseSensitive());

    // CopyParamFrom leaves the factory alone.
    CParamInfo keeper(kParamTypeReal, 0, 1, 0, "k");
    keeper.AttachNamedObjectsFactory(&factory, false);
    keeper.CopyParamFrom(CParamInfo(kParamTypeReal, 0, 2, 1, "other"));
    EXPECT_EQ(keeper.GetNamedObjectsFactory(), &factory);
    EXPECT_STREQ(keeper.GetName(), "other");

    // Self-assignment and copying through the object-info interface.
    target = target;
    EXPECT_STREQ(target.GetName(), "mode");
    // Copying from itself must not release the converter before it has been cloned; value 3 still
    // reads as C afterwards.
    target.CopyFrom(static_cast<const IConstParamInfo&>(target));
    EXPECT_EQ(ToText(target, 3), "C");
    CParamInfo onlyName(kParamTypeReal, 0, 5, 0);
    // Through the object-info overload the name arrives but the range does not, so the maximum
    // stays 5.
    onlyName.CopyFrom(static_cast<const IConstObjectInfo&>(source));
    EXPECT_STREQ(onlyName.GetName(), "mode");
    EXPECT_EQ(onlyName.GetMax(), 5);
}

TEST(StringInfo, DefaultsAndCopies)
{
    CStringInfo info("label", nullptr, nullptr);
    EXPECT_STREQ(info.GetDefaultValue(), "");
    CWatch watch(info.GetInfoChangedEventProvider());
    info.SetDefaultValue("hello");
    // An equal text notifies again, as with the unit of a parameter.
    info.SetDefaultValue("hello");
    EXPECT_EQ(watch.Count(), 2);
    CStringInfo copy;
    copy = info;
    EXPECT_STREQ(copy.GetDefaultValue(), "hello");
    EXPECT_STREQ(copy.GetName(), "label");
}

TEST(CurveInfo, FallbackDefaultFollowsTheYAxis)
{
    CCurveInfo curve("curve", nullptr);
    // Without an explicit default the curve answers with a constant taken from the Y axis default:
    // 0 at first, then 5 at any position once the axis is replaced.
    EXPECT_EQ(curve.GetDefaultValue().Evaluate(3), 0);
    CWatch watch(curve.GetInfoChangedEventProvider());
    curve.SetYInfo(CParamInfo(kParamTypeReal, 0, 10, 5));
    EXPECT_EQ(watch.Count(), 1);
    EXPECT_EQ(curve.GetDefaultValue().Evaluate(-7), 5);
    EXPECT_EQ(curve.GetYInfo().GetMax(), 10);

    // A copy holds the source's fallback as an explicit default.
    CCurveInfo copy;
    CWatch copyWatch(copy.GetInfoChangedEventProvider());
    copy.CopyFrom(static_cast<const IConstCurveInfo&>(curve));
    EXPECT_EQ(copyWatch.Count(), 1);
    // The new axis default of 8 has no effect, because the copied 5 now counts as explicit.
    copy.SetYInfo(CParamInfo(kParamTypeReal, 0, 10, 8));
    EXPECT_EQ(copy.GetDefaultValue().Evaluate(0), 5);
    EXPECT_STREQ(copy.GetName(), "curve");

    // The argument is a temporary, so the curve has to keep its own copy. From here on the default
    // no longer follows the axis: it stays 2 when the axis default becomes 9.
    curve.SetDefaultValue(Math::CConstantFunction(2));
    EXPECT_EQ(curve.GetDefaultValue().Evaluate(0), 2);
    curve.SetYInfo(CParamInfo(kParamTypeReal, 0, 10, 9));
    EXPECT_EQ(curve.GetDefaultValue().Evaluate(0), 2);
    CCurveInfo assigned;
    assigned = curve;
    EXPECT_EQ(assigned.GetDefaultValue().Evaluate(0), 2);
}

TEST(SurfaceInfo, FallbackAndCopies)
{
    CSurfaceInfo surface("s", nullptr);
    EXPECT_EQ(surface.GetDefaultValue().Evaluate(1, 2), 0);
    // For a surface the fallback follows the Z axis, the axis of the function's result.
    surface.SetZInfo(CParamInfo(kParamTypeReal, 0, 1, 0.25));
    EXPECT_EQ(surface.GetDefaultValue().Evaluate(1, 2), 0.25);
    // Constructing from the interface fixes the fallback in the same way as for curves: 0.25
    // remains although the copy's own axis now says 0.75.
    CSurfaceInfo copy(static_cast<const IConstSurfaceInfo&>(surface));
    copy.SetZInfo(CParamInfo(kParamTypeReal, 0, 1, 0.75));
    EXPECT_EQ(copy.GetDefaultValue().Evaluate(0, 0), 0.25);
    CWatch watch(surface.GetInfoChangedEventProvider());
    surface.SetXInfo(CParamInfo(kParamTypeReal, 0, 4, 0));
    EXPECT_EQ(watch.Count(), 1);
    EXPECT_EQ(surface.GetXInfo().GetMax(), 4);
}

TEST(CustomPropertyInfo, EmptyValueAndRegistry)
{
    CCustomPropertyInfo info("prop", nullptr, nullptr);
    const IDynamicPropertyValue& empty = info.GetDefaultValue();
    EXPECT_STREQ(empty.GetTypeID(), "{161949FE-1A10-44e5-80F6-0B946CA65F5B}");
    EXPECT_TRUE(empty.IsEqual(CEmptyDynamicPropertyValue()));
    // The const overload gives null for the very ID under which the registry hands out this value
    // below, and it also accepts a null ID.
    EXPECT_EQ(empty.GetInterface("{DED55871-A4C3-4ccf-856E-9EBFB0637FD9}"), nullptr);
    EXPECT_EQ(empty.GetInterface(nullptr), nullptr);

    // This class inherits the type ID unchanged but answers null to every interface request, so
    // equality cannot rest on the type ID alone.
    class COther : public CEmptyDynamicPropertyValue {
    public:
        const void* GetInterface(const char*) const override { return nullptr; }
        void* GetInterface(const char*) override { return nullptr; }
    };
    EXPECT_FALSE(empty.IsEqual(COther()));

    // The extra parentheses keep the comma between the template arguments from splitting the macro
    // argument.
    EXPECT_TRUE((Runtime::TStaticFactory<CEmptyDynamicPropertyValue, IDynamicPropertyValue>::registered));
    void* created = Runtime::CreateObject("{161949FE-1A10-44e5-80F6-0B946CA65F5B}", "{DED55871-A4C3-4ccf-856E-9EBFB0637FD9}");
    ASSERT_NE(created, nullptr);
    // The void pointer may be cast straight to the interface because the object was requested
    // under that interface's ID.
    std::unique_ptr<IDynamicPropertyValue> value(static_cast<IDynamicPropertyValue*>(created));
    EXPECT_TRUE(value->IsEqual(empty));
    auto& factory = Runtime::TStaticFactory<CEmptyDynamicPropertyValue, IDynamicPropertyValue>::GetFactory();
    EXPECT_EQ(factory.CreateInstance("{161949FE-1A10-44e5-80F6-0B946CA65F5B}", "{EC7456EE-AA8C-421c-B49E-3E5CA6519665}"), nullptr);
    // A refused interface ID must leave the object alive, since the next line still passes it on.
    // There release() gives up ownership, so the factory's delete is the single one.
    EXPECT_FALSE(factory.DestroyInstance("{EC7456EE-AA8C-421c-B49E-3E5CA6519665}", value.get()));
    EXPECT_TRUE(factory.DestroyInstance("{DED55871-A4C3-4ccf-856E-9EBFB0637FD9}", value.release()));

    CCustomPropertyInfo copy(static_cast<const IConstCustomPropertyInfo&>(info));
    // Each descriptor holds its own value object instead of sharing the source's.
    EXPECT_NE(&copy.GetDefaultValue(), &info.GetDefaultValue());
    CWatch watch(copy.GetInfoChangedEventProvider());
    copy.CopyFrom(static_cast<const IConstCustomPropertyInfo&>(info));
    EXPECT_EQ(watch.Count(), 1);
}

namespace {

class CCountedCommand : public Core::ICommand {
public:
    static inline int live = 0;
    CCountedCommand() { ++live; }
    ~CCountedCommand() override { --live; }
    void Execute() override
    {
        ++runs;
        // The first run executes the action again from inside itself; the check on runs stops the
        // nesting at two. Without an action the command is a plain counter.
        if (action && runs == 1)
            action->Execute();
        // Read after the nested run has returned. The outer run writes last, so a true value shows
        // that ending the inner run did not clear the running state.
        if (action)
            runningSeen = action->IsRunning();
    }
    int runs = 0;
    bool runningSeen = false;
    CAction* action = nullptr;
};

// Appends the running state at each event, so the string records the order: "10" means one start
// followed by one end.
struct CRunningProbe {
    CAction* action = nullptr;
    std::string seen;
    void Hit() { seen += action->IsRunning() ? "1" : "0"; }
};

} // namespace

TEST(Action, RunningStateNestingAndDisconnect)
{
    // The action owns the command, and the raw pointer is kept to read the counters. It dangles
    // once Disconnect has deleted the command.
    auto* command = new CCountedCommand();
    {
        CAction action(command, true);
        command->action = &action;
        action.GetActionInfo().SetName("reset");
        EXPECT_STREQ(action.GetInfo().GetName(), "reset");

        CRunningProbe probe{&action, {}};
        Core::TCommand<CRunningProbe> listener(&probe, &CRunningProbe::Hit);
        action.GetRunningChangedEventProvider().AddListener(listener);
        action.Execute();
        EXPECT_EQ(command->runs, 2); // re-entered once
        EXPECT_TRUE(command->runningSeen);
        // The nested run raises no events of its own; just the outermost start and end are
        // reported.
        EXPECT_EQ(probe.seen, "10");
        EXPECT_FALSE(action.IsRunning());

        CWatch enabled(action.GetEnabledChangedEventProvider());
        action.SetEnabled(false);
        action.SetEnabled(false);
        EXPECT_EQ(enabled.Count(), 1);
        action.Execute();
        EXPECT_EQ(command->runs, 2);
        action.SetEnabled(true);

        action.Disconnect();
        EXPECT_EQ(CCountedCommand::live, 0);
        // Without a command nothing runs, and the running state does not even flicker: the probe's
        // text is unchanged.
        action.Execute();
        EXPECT_EQ(probe.seen, "10");
        // The listener is declared after the action and so is destroyed before it, which is why it
        // is removed here.
        action.GetRunningChangedEventProvider().RemoveListener(&listener);

        CCountedCommand borrowed;
        action.SetCommand(&borrowed, false);
        action.Execute();
        EXPECT_EQ(borrowed.runs, 1);
        action.Disconnect();
        // Disconnecting lets go of a borrowed command without deleting it, so the local is still
        // counted.
        EXPECT_EQ(CCountedCommand::live, 1);
    }
    EXPECT_EQ(CCountedCommand::live, 0);
}

TEST(ProductInfo, ShortNameVersionAndCopies)
{
    CProductInfo product("Maker", "Long Name", nullptr, "(c) Maker", "what it does");
    // A null short name falls back to the name and follows later renames. A null version, in
    // contrast, stays null.
    EXPECT_STREQ(product.GetShortName(), "Long Name");
    EXPECT_EQ(product.GetVersion(), nullptr);
    EXPECT_STREQ(product.GetCopyright(), "(c) Maker");
    product.SetName("Renamed");
    EXPECT_STREQ(product.GetShortName(), "Renamed");

    CProductInfo copy(static_cast<const IConstProductInfo&>(product));
    copy.SetName("Other");
    // The copy received the fallback as an explicit short name, so renaming the copy leaves it
    // alone.
    EXPECT_STREQ(copy.GetShortName(), "Renamed");
    EXPECT_STREQ(copy.GetManufacturer(), "Maker");

    CProductInfo target;
    CWatch watch(target.GetInfoChangedEventProvider());
    target.CopyFrom(product);
    // comment, copyright, name, short name, version, manufacturer, last
    EXPECT_EQ(watch.Count(), 7);
    EXPECT_STREQ(target.GetComment(), "what it does");
    EXPECT_STREQ(target.GetShortName(), "Renamed");
    target.CopyFrom(product);
    // Copying equal data again adds 5 events instead of 7, since two of the notifications drop out
    // when the values are already in place.
    EXPECT_EQ(watch.Count(), 12);
    target.SetVersion("1.0");
    EXPECT_STREQ(target.GetVersion(), "1.0");
}
