/*
 * Checks how named objects and their metadata travel together through a data stream. A test builds
 * a live model, writes it with a policy into a memory or XML stream, then reads it back or
 * inspects the entries: a value sits under the object's name, its metadata under that name plus
 * ".meta". The stream's context, its incremental flag and the policy decide what is written and
 * restored. The last tests cover two stream helpers, the named attribute view and the stream that
 * holds nothing.
 */
#include "datamodel/persistence/MetadataPersistence.h"

#include "serialization/EmptyDataObject.h"
#include "serialization/MemDataObject.h"
#include "datamodel/persistence/ModelStateTestSupport.h"
#include "serialization/XmlDataObject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel::Persistence;
using namespace Corvel::Serialization;
using namespace Corvel::TestSupport;

namespace {

// The shell's own lookup answers through its exit status, 0 when the program is found. The name
// goes into the command line as it stands, so pass a plain program name.
bool HasProgram(const char* name)
{
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Returns what the command prints, without trailing newlines and spaces, so "1\n" compares equal
// to "1". A pipe that cannot be opened gives an empty string, the same as a command that prints
// nothing.
std::string RunCommand(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        // fgets takes at most 255 characters at a time, so a longer line arrives in pieces that
        // are simply joined.
        while (std::fgets(buffer, sizeof(buffer), pipe))
            output += buffer;
        pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    return output;
}

// Records, in order, the names of the objects that read their value.
class COrderRecorder : public Core::ICommand {
public:
    // Several recorders append to one vector owned by the caller, which must outlive them; a
    // name's position in it tells when its object changed.
    COrderRecorder(std::vector<std::string>& order, const char* name) : m_order(order), m_name(name) {}
    void Execute() override { m_order.push_back(m_name); }

private:
    std::vector<std::string>& m_order;
    std::string m_name;
};

} // namespace

// A preset keeps the metadata that the policy lets through in "Preset" and nothing else.
TEST(MetadataPersistence, PresetDocumentHoldsTheMetadataThePolicyWrites)
{
    if (!HasProgram("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    CTestModel model;
    CMTSharedMetadata& gainMeta = model.NewMetadata();
    gainMeta.AddLockedMetadata(true);
    gainMeta.AddLockContextMetadata("Undo");
    CMTSharedMetadata& volumeMeta = model.NewMetadata();
    volumeMeta.AddLockedMetadata(true); // locked for presets: the item itself stays out
    CMTSharedMetadata& hiddenMeta = model.NewMetadata();
    hiddenMeta.AddPersistenceContextMetadata("Init");
    model.AddParam("gain", 1, &gainMeta).SetValue(2.5);
    model.AddParam("volume", 3, &volumeMeta);
    model.AddParam("hidden", 4, &hiddenMeta);

    // The policy judges each item against this context, so the same model would give another
    // document under another one.
    CContext preset("Preset");
    CXmlDataObject document("Preset");
    document.SetContext(&preset);
    EXPECT_TRUE(WriteObjectsWithMetadata(document, model.objects, &GetDataModelPersistencyPolicy()));
    const std::string path = (std::filesystem::temp_directory_path() / "metadata-preset.xml").string();
    // Stops the test here, since without the file the queries below would only compare empty
    // strings.
    ASSERT_TRUE(document.SaveFile(path.c_str()));

    // The expression and the path are wrapped in single quotes for the shell, so neither may
    // contain one. Error output is dropped, and a query that fails shows up as an empty string.
    auto query = [&](const char* xpath) {
        return RunCommand("xmllint --xpath '" + std::string(xpath) + "' '" + path + "' 2>/dev/null");
    };
    // "gain" names "Undo" as its lock context, and its lock is stored in the preset along with its
    // value.
    EXPECT_EQ(query("string(/Preset/gain.meta/@locked)"), "1");
    EXPECT_EQ(query("string(/Preset/gain.meta/@lock_context)"), "Undo");
    EXPECT_EQ(query("string(/Preset/@gain)"), "2.5");
    // count() prints "0" for a missing node, while string() would print nothing, just as a failed
    // query does. Absence is therefore checked with count().
    EXPECT_EQ(query("count(/Preset/volume.meta/@locked)"), "0");
    // Only the lock item of "volume" is left out; its value, still the default 3, is stored.
    EXPECT_EQ(query("string(/Preset/@volume)"), "3");
    // "hidden" is limited to "Init", so under "Preset" both its value and its metadata entry are
    // missing.
    EXPECT_EQ(query("count(/Preset/@hidden)"), "0");
    EXPECT_EQ(query("count(/Preset/hidden.meta)"), "0");
    std::remove(path.c_str());
}

TEST(MetadataPersistence, ObjectWithoutSavableMetadataHasNoMetaEntry)
{
    CTestModel model;
    CMTSharedMetadata& meta = model.NewMetadata();
    meta.SetAlwaysLocked(); // read-only: never written
    model.AddParam("gain", 1, &meta);
    CMemDataObject stream;
    EXPECT_TRUE(WriteObjectsWithMetadata(stream, model.objects, &GetDataModelPersistencyPolicy()));
    // Metadata that may not be saved does not hold back the value; only the ".meta" entry is
    // dropped.
    EXPECT_TRUE(stream.HasAttribute("gain"));
    EXPECT_FALSE(stream.HasAttribute("gain.meta"));
}

TEST(MetadataPersistence, MetadataRoundTripsBeforeTheValueIsRestored)
{
    CTestModel model;
    CMTSharedMetadata& meta = model.NewMetadata();
    meta.AddLockedMetadata(false);
    CCaptureParam& gain = model.AddParam("gain", 1, &meta);
    gain.SetValue(5);
    CContext init("Init");
    CMemDataObject stream(&init);
    ASSERT_TRUE(WriteObjectsWithMetadata(stream, model.objects, &GetDataModelPersistencyPolicy()));

    // The stored "locked" 1 is read first and then refuses the value in a "Preset" read.
    CMemDataObject patched(stream);
    struct CLocked : ISerialize {
        bool SerializeTo(IWriteDataStream& s) const override { return s.WriteDouble("locked", 1); }
    };
    patched.WriteObject("gain.meta", CLocked());
    patched.WriteDouble("gain", 9);
    CContext undo("Undo");
    CMemDataObject undoStream(&undo);
    // Copies the patched entries into a stream that carries the "Undo" context, because the
    // context comes from the stream being read and the first one was made for "Init".
    CMemDataObjectWriter(&patched).SerializeTo(undoStream);
    // Puts the live value at 5, so that a 9 below can only come from the read.
    gain.SetValue(5);
    EXPECT_TRUE(ReadObjectsWithMetadata(undoStream, model.objects, &GetDataModelPersistencyPolicy()));
    // "Undo" lies outside the default lock context: the value is restored, the lock read.
    EXPECT_EQ(gain.GetValue(), 9);
    // Starts at 0, unlike the expected 1, so a read that leaves the variable alone is noticed.
    double locked = 0;
    EXPECT_TRUE(DataModel::Metadata::ReadParamItem(&meta, "locked", locked));
    EXPECT_EQ(locked, 1);
}

TEST(MetadataPersistence, PriorityObjectsAreRestoredFirst)
{
    CTestModel model;
    CMTSharedMetadata& priority = model.NewMetadata();
    // Only "b" gets this item, whose default is 1; "a" and "c" have no metadata at all.
    priority.AddConstParam("persistence_priority", CParamInfo(2, 0, 1, 1));
    std::vector<std::string> order;
    COrderRecorder recordA(order, "a"), recordB(order, "b"), recordC(order, "c");
    // The listeners are attached after AddParam has set the default, so that first assignment is
    // not recorded.
    model.AddParam("a", 0).GetValueChangedEventProvider().AddListener(recordA);
    model.AddParam("b", 0, &priority).GetValueChangedEventProvider().AddListener(recordB);
    model.AddParam("c", 0).GetValueChangedEventProvider().AddListener(recordC);
    CMemDataObject stream;
    // Every stored value differs from the default 0, so restoring it changes the parameter and
    // fires its event once.
    stream.WriteDouble("a", 1);
    stream.WriteDouble("b", 1);
    stream.WriteDouble("c", 1);
    EXPECT_TRUE(ReadObjectsWithMetadata(stream, model.objects, nullptr));
    ASSERT_EQ(order.size(), 3u);
    // "b" was added and written second, so its first place comes from its priority. The order of
    // "a" and "c" is left open.
    EXPECT_EQ(order[0], "b");
}

TEST(MetadataPersistence, MissingMetaEntryReadsItemsFromNothingOnlyInCompleteStreams)
{
    CTestModel model;
    CMTSharedMetadata& meta = model.NewMetadata();
    CParamInfo levelInfo(2, 0, 10, 4);
    // 7 differs from the item's default 4, which tells an item left alone from one that was reset.
    meta.AddParam("level", levelInfo)->SetValue(7);
    model.AddParam("gain", 1, &meta);

    CMemDataObject incremental;
    incremental.SetIncremental(true);
    // An incremental stream without any entries is still a successful read, and what it lacks
    // stays as it is.
    EXPECT_TRUE(ReadObjectsWithMetadata(incremental, model.objects, &GetDataModelPersistencyPolicy()));
    double level = 0;
    DataModel::Metadata::ReadParamItem(&meta, "level", level);
    EXPECT_EQ(level, 7);

    CMemDataObject complete;
    // The stream holds the value of "gain" but no "gain.meta", which in a complete stream means
    // that the items go back to their defaults.
    complete.WriteDouble("gain", 2);
    EXPECT_TRUE(ReadObjectsWithMetadata(complete, model.objects, &GetDataModelPersistencyPolicy()));
    DataModel::Metadata::ReadParamItem(&meta, "level", level);
    EXPECT_EQ(level, 4); // the item's default, read from an empty stream
}

TEST(MetadataPersistence, ObjectWithoutSerializerFailsButTheWalkGoesOn)
{
    CTestModel model;
    model.AddParam("a", 1).SetValue(2);
    // A plain dynamic object that offers nothing to write itself with.
    model.objects.AddObject("bare", new Runtime::CDynamicObject(), 1);
    CMemDataObject stream;
    // One failing object turns the overall result false, but the entry of "a" is kept in the
    // stream.
    EXPECT_FALSE(WriteObjectsWithMetadata(stream, model.objects, nullptr));
    EXPECT_TRUE(stream.HasAttribute("a"));
}

TEST(ValueAttributes, EmptyNameHandsTheWholeStreamToTheObject)
{
    // Looks up "x" by itself, so it succeeds only if it is handed the stream that directly holds
    // "x".
    struct CReader : IDeSerialize {
        bool DeSerializeFrom(const IReadDataStream& s) override { return s.ReadInt("x", value); }
        int value = 0;
    } reader;
    CMemDataObject stream;
    stream.WriteInt("x", 42);
    CReadDataStreamAttribute whole(stream, "");
    EXPECT_TRUE(whole.ReadObject(reader));
    EXPECT_EQ(reader.value, 42);
    // Bound to one entry, the view supplies the name itself, so ReadInt needs only the target
    // variable.
    CReadDataStreamAttribute named(stream, "x");
    int x = 0;
    EXPECT_TRUE(named.ReadInt(x));
    EXPECT_EQ(x, 42);
}

TEST(EmptyDataObject, EveryAccessFails)
{
    CContext context("Undo");
    CEmptyDataObject empty(&context, true);
    int value = 3;
    EXPECT_FALSE(empty.ReadInt("x", value));
    // A failed read must leave the caller's variable untouched.
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(empty.WriteInt("x", 1));
    // Reads again after the write, to show that the refused write stored nothing.
    EXPECT_FALSE(empty.ReadInt("x", value));
    // The context and the incremental flag given to the constructor are still reported, although
    // no data can be read or written.
    EXPECT_TRUE(empty.IsIncremental());
    EXPECT_EQ(static_cast<const IReadDataStream&>(empty).GetContext(), &context);
}
