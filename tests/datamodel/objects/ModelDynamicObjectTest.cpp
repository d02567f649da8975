/*
 * Checks the dynamic objects that publish captured values to the rest of the program under
 * interface IDs. The factory wraps a parameter, curve or custom property, and the tests ask the
 * wrapper for interfaces, then write and read values through memory streams. What a read does with
 * an absent or unsuitable entry depends on the stream: a complete one resets the value to its
 * default, an incremental one keeps it. The last tests cover how a file's extension selects the
 * handler that loads or saves a custom property.
 */
#include "datamodel/objects/ModelDynamicObject.h"

#include "math/Constants.h"
#include "serialization/MemDataObject.h"
#include "serialization/TypeSerializers.h"
#include "serialization/UndoHistory.h"
#include "serialization/ValueAttributes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using namespace Corvel::Serialization;

namespace {

using CDynamic = std::unique_ptr<Runtime::IDynamicObject>;

// Asks for the interface and drops the pointer, which remains the property of the object.
bool Answers(const CDynamic& object, const char* id)
{
    return object->GetInterface(id) != nullptr;
}

// Serves loaders and savers by name; remembers the names asked for.
class CHandlersFactory : public virtual Runtime::IClonableNamedObjectsFactory {
public:
    explicit CHandlersFactory(std::vector<std::string> served) : m_served(std::move(served)) {}
    void* CreateObject(const char* name, const char* interfaceId, void*) override
    {
        // Noted before the lookup, so names that are not served are recorded too and the tests can
        // check the order of the attempts.
        asked.emplace_back(name);
        bool found = false;
        for (const std::string& served : m_served)
            found = found || served == name;
        if (!found)
            return nullptr;
        // The cast to the interface comes before the conversion to void*, because the caller will
        // cast the pointer back to exactly that interface type.
        if (std::string(interfaceId) == Guids::kIDynamicPropertyValueLoader)
            return static_cast<IDynamicPropertyValueLoader*>(new CLoader());
        if (std::string(interfaceId) == Ids::kIDynamicPropertyValueSaver)
            return static_cast<IDynamicPropertyValueSaver*>(new CSaver());
        return nullptr;
    }
    bool DestroyObject(void*, const char*) override { return false; }
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override { return nullptr; }
    // A clone starts with an empty list of asked names, so a test that reads the list has to
    // attach the original.
    IClonableNamedObjectsFactory* Clone() const override { return new CHandlersFactory(m_served); }

    std::vector<std::string> asked;

private:
    struct CLoader : IDynamicPropertyValueLoader {
        IDynamicPropertyValue* LoadValue(const char*) override { return new CEmptyDynamicPropertyValue(); }
    };
    struct CSaver : IDynamicPropertyValueSaver {
        bool SaveValue(const IDynamicPropertyValue&, const char*) override { return true; }
    };
    std::vector<std::string> m_served;
};

} // namespace

TEST(ModelDynamicObject, ReadOnlyObjectsOnlySerialize)
{
    CModelDynamicObjectFactory factory(nullptr, nullptr);
    CCaptureParam param;
    // The wrapper is declared after the value it refers to and is therefore destroyed first. Made
    // from the const variant, it offers writing to a stream and the const descriptor, but neither
    // reading back nor the writable parameter.
    CDynamic readOnly(factory.CreateForConstParam(&param, 0));
    EXPECT_TRUE(Answers(readOnly, kIValueSerializeId));
    EXPECT_FALSE(Answers(readOnly, kIValueDeSerializeId));
    EXPECT_FALSE(Answers(readOnly, Guids::kICaptureParam));
    EXPECT_TRUE(Answers(readOnly, Guids::kIConstObjectInfo));

    CCaptureCurve curve;
    CDynamic writable(factory.CreateForCurve(&curve, 0));
    const void* serialize = writable->GetInterface(kIValueSerializeId);
    auto* serializable = static_cast<IValueSerializable*>(writable->GetInterface(kIValueSerializableId));
    ASSERT_NE(serializable, nullptr);
    // The writable object answers the serialize ID with a different pointer than the serialize
    // base of its serializable, while the deserialize ID leads to that same serializable.
    EXPECT_NE(serialize, static_cast<const IValueSerialize*>(serializable));
    EXPECT_EQ(writable->GetInterface(kIValueDeSerializeId), static_cast<IValueDeSerialize*>(serializable));
    // GetInterface returns void*, so the expected address must first be cast to the same base
    // class; with several bases the raw addresses could differ.
    EXPECT_EQ(writable->GetInterface(ModelIds::kICapture), static_cast<Core::ICapture*>(&curve));
}

TEST(ModelDynamicObject, CustomPropertiesLoadWhenWritableAndSaveWhenReadOnly)
{
    CModelDynamicObjectFactory factory(nullptr, nullptr);
    CCaptureCustomProperty property;
    CDynamic writable(factory.CreateForCustomProperty(&property, 0));
    CDynamic readOnly(factory.CreateForConstCustomProperty(&property, 0));
    // Loading changes the property and is offered by the writable object, saving by the read-only
    // one; neither offers both.
    EXPECT_TRUE(Answers(writable, Ids::kIFileLoader));
    EXPECT_FALSE(Answers(writable, Ids::kIFileSaver));
    EXPECT_TRUE(Answers(readOnly, Ids::kIFileSaver));
    EXPECT_FALSE(Answers(readOnly, Ids::kIFileLoader));
}

TEST(ModelDynamicObject, MissingOrMistypedValueResetsOnlyInCompleteStreams)
{
    CModelDynamicObjectFactory factory(nullptr, nullptr);
    CCaptureParam param;
    param.GetWritableInfo().SetMax(10);
    param.GetWritableInfo().SetDefaultValue(2);
    CDynamic object(factory.CreateForParam(&param, 0));
    auto* reader = static_cast<IValueDeSerialize*>(object->GetInterface(kIValueDeSerializeId));
    ASSERT_NE(reader, nullptr);

    CMemDataObject stream;
    // A float is not accepted where the parameter expects a double. The stream is complete, so the
    // read fails and the value goes from 5 back to the default 2.
    stream.WriteFloat("gain", 7.0f);
    param.SetValue(5);
    EXPECT_FALSE(ReadValueAttribute(stream, "gain", *reader));
    EXPECT_EQ(param.GetValue(), 2);

    param.SetValue(5);
    // In an incremental stream a missing entry means unchanged: the read succeeds and 5 is kept.
    stream.SetIncremental(true);
    EXPECT_TRUE(ReadValueAttribute(stream, "missing", *reader));
    EXPECT_EQ(param.GetValue(), 5);

    stream.WriteDouble("gain", 7);
    EXPECT_TRUE(ReadValueAttribute(stream, "gain", *reader));
    EXPECT_EQ(param.GetValue(), 7);
}

TEST(ModelDynamicObject, CurvesTravelAsTypedObjects)
{
    CModelDynamicObjectFactory factory(nullptr, nullptr);
    CCaptureCurve source(new Math::CConstantFunction(3));
    CCaptureCurve target;
    CDynamic sourceObject(factory.CreateForConstCurve(&source, 0));
    CDynamic targetObject(factory.CreateForCurve(&target, 0));
    CMemDataObject stream;
    ASSERT_TRUE(WriteValueAttribute(stream, "curve",
                                    *static_cast<const IValueSerialize*>(sourceObject->GetInterface(kIValueSerializeId))));
    auto* reader = static_cast<IValueDeSerialize*>(targetObject->GetInterface(kIValueDeSerializeId));
    // The target starts with its default function, so the stream has to carry enough to build the
    // constant 3 anew.
    ASSERT_TRUE(ReadValueAttribute(stream, "curve", *reader));
    EXPECT_EQ(target.GetValue().Evaluate(0.5), 3);

    // An incremental entry without a type (an undo difference) updates the present function.
    Containers::CNamedAttributes context;
    // The first snapshot holds the constant 3, and the source must change before the second is
    // written. The difference then carries the step to 8, and all three streams share one context.
    CIncrementalMemDataObject before(nullptr, false, &context);
    auto* writer = static_cast<const IValueSerialize*>(sourceObject->GetInterface(kIValueSerializeId));
    WriteValueAttribute(before, "curve", *writer);
    source.SetValue(Math::CConstantFunction(8));
    CIncrementalMemDataObject after(&before, false, &context);
    WriteValueAttribute(after, "curve", *writer);
    CIncrementalMemDataObject difference(&context);
    before.BuildDifference(after, difference);
    ASSERT_TRUE(difference.IsIncremental());
    EXPECT_TRUE(ReadValueAttribute(difference, "curve", *reader));
    EXPECT_EQ(target.GetValue().Evaluate(0.5), 8);

    CMemDataObject empty;
    // A complete stream without the entry fails and puts the default function back.
    EXPECT_FALSE(ReadValueAttribute(empty, "curve", *reader));
    EXPECT_EQ(target.GetValue().Evaluate(0.5), target.GetInfo().GetDefaultValue().Evaluate(0.5));
}

TEST(CustomPropertyFile, HandlerNamesComeFromTheExtension)
{
    // A null name marks a path for which no handler name can be made. The extension is lowered and
    // joined to the suffix, so "Impulse.WAV" gives "wav_file_loader"; the dot in "/folder.d/" does
    // not count, as it belongs to a directory.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/samples/Impulse.WAV", "wav_file_loader"},
        {"FILE.TXT", "txt_file_loader"},
        {"data.bin", "bin_file_loader"},
        {"trailing.", nullptr},
        {"noextension", nullptr},
        {"/folder.d/noextension", nullptr},
    };
    for (const auto& c : cases) {
        Core::CCharString name;
        SCOPED_TRACE(c.path);
        EXPECT_EQ(MakeFileHandlerName(c.path, "_file_loader", name), c.name != nullptr);
        // On failure the output text is left unchecked, and a null expectation would not match an
        // empty string.
        if (c.name) {
            EXPECT_STREQ(name.GetString(), c.name);
        }
    }
}

TEST(CustomPropertyFile, LoaderFallsBackToTheCatchAll)
{
    CHandlersFactory handlers({"ANY_file_loader", "txt_file_saver"});
    CCaptureCustomProperty property;
    // Borrowed, not cloned, so the requests made by the loader land in this object's list.
    property.GetWritableInfo().AttachNamedObjectsFactory(&handlers, false);
    CCustomPropertyFileLoader loader(&property, nullptr);
    EXPECT_TRUE(loader.LoadFile("/x/data.bin"));
    // The handler for the extension is tried first and the catch-all after it has been refused.
    EXPECT_EQ(handlers.asked, (std::vector<std::string>{"bin_file_loader", "ANY_file_loader"}));

    handlers.asked.clear();
    // Without an extension the load fails before the factory is asked, so even the catch-all gets
    // no chance.
    EXPECT_FALSE(loader.LoadFile("/x/bare."));
    EXPECT_TRUE(handlers.asked.empty());

    CCustomPropertyFileSaver saver(&property);
    EXPECT_TRUE(saver.SaveFile("notes.TXT"));
    // Neither a wav saver nor a catch-all saver is served here, so saving fails.
    EXPECT_FALSE(saver.SaveFile("notes.wav"));
}
