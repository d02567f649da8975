// The persistent part of a skin model: change events of persistent objects, and the "state"
// entry saved to and restored from data objects.

#include "appengine/SkinModelTestSupport.h"
#include "appengine/SkinTestSupport.h"

#include "appengine/model/SkinModel.h"
#include "core/diagnostics/MessageLog.h"
#include "datamodel/values/CaptureObjects.h"
#include "serialization/ValueSerialization.h"
#include "serialization/XmlDataObject.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <string>

using namespace Corvel;
using AppEngine::CSkinModel;
using DataModel::Objects::CCaptureParam;
using Serialization::CXmlDataObject;

namespace {

// A model with three persistent parameters; "freq" is tracked without the mark.
struct CPersistentSkinModel {
    CPersistentSkinModel() : model(nullptr, nullptr, nullptr, nullptr)
    {
        gain = Add("gain", -60, 12, 0, true);
        mix = Add("mix", 0, 1, 1, true);
        freq = Add("freq", 20, 20000, 1000, false);
    }

    // The model adopts the parameter through the last argument of AddObject, so the returned
    // pointer is borrowed. The object has to be added first, because AddPersistentObject refuses
    // an identifier the model does not hold. The default equals the initial value, which lets a
    // test recognise a reset.
    CCaptureParam* Add(const char* id, double min, double max, double initial, bool marked)
    {
        auto* param = new CCaptureParam();
        param->GetWritableInfo().SetName(id);
        param->GetWritableInfo().SetMin(min);
        param->GetWritableInfo().SetMax(max);
        param->GetWritableInfo().SetDefaultValue(initial);
        param->SetValue(initial);
        EXPECT_TRUE(model.AddObject(id, param, nullptr, 1));
        EXPECT_TRUE(model.AddPersistentObject(id, nullptr, marked));
        return param;
    }

    CSkinModel model;
    // These three point into objects owned by the model above and must not be deleted or used
    // after it is cleared or destroyed.
    CCaptureParam* gain;
    CCaptureParam* mix;
    CCaptureParam* freq;
};

} // namespace

TEST(SkinModelState, ThreeParametersRoundTripThroughAnXmlFile)
{
    SkinTest::CTempSkinFolder folder;
    const std::string path = (folder.Path() / "model.xml").string();
    {
        CPersistentSkinModel saved;
        // Neither -1/3 nor 0.1 has an exact binary form, and the third value uses all the digits a
        // double can carry. The exact comparisons after the load therefore fail if the text form
        // loses even the last bit.
        saved.gain->SetValue(-1.0 / 3.0);
        saved.mix->SetValue(0.1);
        saved.freq->SetValue(12345.678901234567);
        CXmlDataObject out("skin_state");
        ASSERT_TRUE(saved.model.SerializeTo(out));
        ASSERT_TRUE(out.SaveFile(path.c_str()));
    }
    std::string messages;
    // -1 means that the tool could not be started, which skips the test; another non-zero result
    // is a failure and prints the collected messages.
    const int lint = SkinTest::RunXmllint(path, messages);
    if (lint == -1)
        GTEST_SKIP() << "xmllint cannot run";
    EXPECT_EQ(lint, 0) << messages;

    CPersistentSkinModel loaded;
    // The model is enabled before the load so that the check below can show that loading leaves it
    // enabled.
    loaded.model.SetEnabled(true);
    TestSupport::CWatch marked(loaded.model.GetMarkedStateChangedEventProvider());
    CXmlDataObject in("skin_state");
    ASSERT_TRUE(in.LoadFile(path.c_str()));
    EXPECT_TRUE(loaded.model.DeSerializeFrom(in));
    EXPECT_EQ(loaded.gain->GetValue(), -1.0 / 3.0);
    EXPECT_EQ(loaded.mix->GetValue(), 0.1);
    EXPECT_EQ(loaded.freq->GetValue(), 12345.678901234567);
    EXPECT_TRUE(loaded.model.IsEnabled());

    // A modified-since-load flag: raised by the first marked change after the load.
    const int atLoad = marked.Count();
    // The load may itself raise marked events, so the later counts are compared with the number
    // taken right after it and not with zero.
    loaded.freq->SetValue(440);
    EXPECT_EQ(marked.Count(), atLoad) << "freq is not marked";
    loaded.mix->SetValue(0.5);
    EXPECT_EQ(marked.Count(), atLoad + 1);
}

TEST(SkinModelState, ChangeEventsFollowTheMarkAndStopAtRemoval)
{
    CPersistentSkinModel m;
    TestSupport::CWatch all(m.model.GetStateChangedEventProvider());
    TestSupport::CWatch marked(m.model.GetMarkedStateChangedEventProvider());
    // "gain" is marked and "freq" is not, so the two changes give two general events but only one
    // marked event.
    m.gain->SetValue(-6);
    m.freq->SetValue(100);
    EXPECT_EQ(all.Count(), 2);
    EXPECT_EQ(marked.Count(), 1);

    // A refused second registration must not subscribe again. If it did, the next change of "gain"
    // would take the count from 2 to 4 instead of 3.
    EXPECT_FALSE(m.model.AddPersistentObject("gain", nullptr, true)) << "already persistent";
    EXPECT_FALSE(m.model.AddPersistentObject("absent", nullptr, true));
    m.gain->SetValue(-7);
    EXPECT_EQ(all.Count(), 3) << "tracked once";

    EXPECT_TRUE(m.model.RemoveObject("gain"));
    // Removal takes the object out of the model's collection but does not destroy it, so the
    // borrowed pointer can still be used here to show that nobody listens any more.
    m.gain->SetValue(-8);
    EXPECT_EQ(all.Count(), 3);
    // Disconnecting ends the tracking of all persistent objects at once, yet their entries stay in
    // the persistent collection.
    m.model.DisconnectAll();
    m.mix->SetValue(0.25);
    EXPECT_EQ(all.Count(), 3);
    EXPECT_NE(m.model.GetPersistentObjects().GetObject("mix"), nullptr) << "kept until Clear";
}

TEST(SkinModelState, LoadKeepsADisabledModelDisabled)
{
    CPersistentSkinModel source;
    // -12 lies within the range of "gain" and differs from its initial 0, so finding it in the
    // target proves that the state was carried over.
    source.gain->SetValue(-12);
    CSkinModel::CModelState state;
    source.model.SaveState(state, nullptr, false);

    CPersistentSkinModel target;
    TestSupport::CWatch enabled(target.model.GetEnabledChangedEventProvider());
    target.model.LoadState(state);
    EXPECT_EQ(target.gain->GetValue(), -12);
    EXPECT_FALSE(target.model.IsEnabled());
    // Zero events also rules out that the load switched the model on and off again, which the
    // final flag alone would not reveal.
    EXPECT_EQ(enabled.Count(), 0);
}

TEST(SkinModelState, MissingStateEntryIsReported)
{
    CPersistentSkinModel m;
    CXmlDataObject in("skin_state");
    ASSERT_TRUE(in.Parse("<skin_state/>"));
    EXPECT_FALSE(m.model.DeSerializeFrom(in));
}

TEST(SkinModelState, DamagedStateEntryKeepsTheValues)
{
    CoreUtilities::CMemMessageLog log;
    CPersistentSkinModel m;
    m.model.SetMessageLog(&log);
    m.gain->SetValue(-3);
    CXmlDataObject in("skin_state");
    // The state entry exists but announces a negative number of parameters. Such an entry has to
    // be rejected before any value is touched, so "gain" stays at -3 and exactly one error is
    // logged.
    ASSERT_TRUE(in.Parse("<skin_state><state version=\"5\"><params pCount=\"-3\"/></state></skin_state>"));
    EXPECT_FALSE(m.model.DeSerializeFrom(in));
    EXPECT_EQ(m.gain->GetValue(), -3);
    EXPECT_EQ(log.GetMessagesCount(Core::IMessageLog::kError), 1);

    // A state that is simply absent resets what it does not hold.
    CXmlDataObject empty("skin_state");
    // Here the return value is false as well, but "gain" goes from -3 to its default 0. A caller
    // cannot tell from the result alone whether the values were kept or reset.
    ASSERT_TRUE(empty.Parse("<skin_state/>"));
    EXPECT_FALSE(m.model.DeSerializeFrom(empty));
    EXPECT_EQ(m.gain->GetValue(), 0);
}

namespace {

// Metadata of two items: "color" is saved with the state, "opaque" is not; both notify through
// providers the test holds.
class CTrackedMetadata : public Runtime::IClonableNamedObjectsFactory {
public:
    // Both providers are held by reference, here and in the sources made from them, so they must
    // outlive this object, its clones and the created items.
    CTrackedMetadata(Core::CEventProvider& color, Core::CEventProvider& opaque) : m_color(color), m_opaque(opaque) {}

    void* CreateObject(const char* name, const char* interfaceId, void*) override
    {
        const std::string item(name);
        const std::string id(interfaceId);
        // Only "color" gets a serializable form. "opaque" falls through to null for this
        // interface, and that refusal is what marks it as not saved.
        if (id == Serialization::kIValueSerializableId && item == "color")
            return static_cast<Serialization::IValueSerializable*>(new CSerializable());
        // The pointer is converted to the requested interface before it becomes void*, because the
        // receiver, like DestroyObject below, casts it straight back to that interface.
        if (id == DataModel::ModelIds::kIValueChangedEventProvider && (item == "color" || item == "opaque"))
            return static_cast<Core::IValueChangedEventProvider*>(new CSource(item == "color" ? m_color : m_opaque));
        return nullptr;
    }
    bool DestroyObject(void* object, const char* interfaceId) override
    {
        const std::string id(interfaceId);
        if (id == Serialization::kIValueSerializableId)
            delete static_cast<Serialization::IValueSerializable*>(object);
        else if (id == DataModel::ModelIds::kIValueChangedEventProvider)
            delete static_cast<Core::IValueChangedEventProvider*>(object);
        else
            return false;
        return true;
    }
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override
    {
        // Both names are listed, so the model does meet "opaque" and has to leave it out by
        // itself.
        return new SkinModelTest::CFixedNames({"color", "opaque"});
    }
    // A clone refers to the same two providers, so a Notify by the test also reaches listeners
    // that subscribed through a copy.
    IClonableNamedObjectsFactory* Clone() const override { return new CTrackedMetadata(m_color, m_opaque); }

private:
    class CSerializable : public Serialization::IValueSerializable {
    public:
        // Nothing is written or read; the test only needs the interface to be present and to
        // succeed.
        bool SerializeValueTo(Serialization::IWriteDataHolder&) const override { return true; }
        bool DeSerializeValueFrom(const Serialization::IReadDataHolder&) override { return true; }
    };
    class CSource : public Core::IValueChangedEventProvider {
    public:
        explicit CSource(Core::CEventProvider& provider) : m_provider(provider) {}
        Core::IEventProvider& GetValueChangedEventProvider() const override { return m_provider; }

    private:
        Core::CEventProvider& m_provider;
    };

    Core::CEventProvider& m_color;
    Core::CEventProvider& m_opaque;
};

} // namespace

TEST(SkinModelState, SerializableMetadataIsTrackedUntilRemoval)
{
    // The providers and the metadata are declared before the model, so they are destroyed after it
    // and stay valid during its teardown.
    Core::CEventProvider color;
    Core::CEventProvider opaque;
    CTrackedMetadata metadata(color, opaque);
    CSkinModel model(nullptr, nullptr, nullptr, nullptr);
    auto* param = new CCaptureParam();
    param->GetWritableInfo().SetNamedObjectsFactory(&metadata);
    ASSERT_TRUE(model.AddObject("gain", param, nullptr, 1));
    ASSERT_TRUE(model.AddPersistentObject("gain", nullptr, true));

    TestSupport::CWatch all(model.GetStateChangedEventProvider());
    TestSupport::CWatch marked(model.GetMarkedStateChangedEventProvider());
    // The mark given to "gain" extends to its metadata, so one notification from "color" raises
    // both the general and the marked event.
    color.Notify();
    EXPECT_EQ(all.Count(), 1);
    EXPECT_EQ(marked.Count(), 1);
    opaque.Notify();
    EXPECT_EQ(all.Count(), 1) << "not saved, not tracked";

    EXPECT_TRUE(model.RemoveObject("gain"));
    // Removing "gain" must also end the subscriptions to its metadata, or this would raise the
    // count to 2.
    color.Notify();
    EXPECT_EQ(all.Count(), 1);
}
