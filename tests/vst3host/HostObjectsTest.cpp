// The host's own interface objects: memory stream, parameter changes, event list, host context.

#include "vst3host/DSPLogWatch.h"
#include "vst3host/EventList.h"
#include "vst3host/FolderWatch.h"
#include "vst3host/HostContext.h"
#include "vst3host/MemoryStream.h"
#include "vst3host/ParameterChanges.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

using namespace CorvelExt::VST3Interfaces;
using namespace Corvel::Tools::VST3Host;

namespace {

// Wraps a raw pointer that already carries a reference, so that the smart pointer gives the
// reference back when the test ends, also when a failed ASSERT leaves it early. Tests use it for
// what Create() and createInstance return; an object obtained without it needs a release() by
// hand.
template <class T>
TInterfacePtr<T> Own(T* object)
{
    return TInterfacePtr<T>::Adopt(object);
}

} // namespace

// The position runs 0, 6, 8, 9, 4, 9 through this test, and each expected number below follows
// from the one before.
TEST(VST3HostMemoryStream, WritesReadsSeeksAndStopsAtTheEnd)
{
    auto stream = Own(CMemoryStream::Create());
    char text[] = "abcdef";
    // Starts at -1, a value no successful call reports, so a call that forgets to set it cannot
    // pass for one that moved nothing.
    int32 count = -1;
    ASSERT_EQ(stream->write(text, 6, &count), kResultOk);
    EXPECT_EQ(count, 6);

    int64 position = -1;
    // Seeking past the end and writing leaves a zero gap.
    ASSERT_EQ(stream->seek(2, IBStream::kIBSeekEnd, &position), kResultOk);
    EXPECT_EQ(position, 8);
    // The count is optional: a null pointer for it must not make the write fail.
    ASSERT_EQ(stream->write(text, 1, nullptr), kResultOk);
    int64 size = 0;
    stream->getStreamSize(size);
    // Six bytes, the gap of two and the one byte just written.
    EXPECT_EQ(size, 9);

    // 9 - 5 = 4, so the read starts at "e" and takes in the gap: e, f, two zeros, a.
    ASSERT_EQ(stream->seek(-5, IBStream::kIBSeekEnd, &position), kResultOk);
    char buffer[16] = {};
    ASSERT_EQ(stream->read(buffer, 16, &count), kResultOk);
    EXPECT_EQ(count, 5); // only what is there
    EXPECT_EQ(std::memcmp(buffer, "ef\0\0a", 5), 0);
    // Reading at the end succeeds with a count of 0. A reader has to look at the count to find the
    // end, since the result does not tell.
    ASSERT_EQ(stream->read(buffer, 4, &count), kResultOk);
    EXPECT_EQ(count, 0);

    // Bad requests are refused and move nothing.
    stream->tell(&position);
    // From position 9 this would land at -91; the next one would overflow 64 bits, and 7 is no
    // seek mode.
    EXPECT_NE(stream->seek(-100, IBStream::kIBSeekCur, nullptr), kResultOk);
    EXPECT_NE(stream->seek(INT64_MAX, IBStream::kIBSeekCur, nullptr), kResultOk);
    EXPECT_NE(stream->seek(0, 7, nullptr), kResultOk);
    EXPECT_NE(stream->read(buffer, -1, &count), kResultOk);
    EXPECT_NE(stream->write(nullptr, 3, &count), kResultOk);
    int64 after = -1;
    stream->tell(&after);
    EXPECT_EQ(after, position);

    void* sizeable = nullptr;
    // A successful query hands out a reference of its own, hence the release() below next to the
    // one the smart pointer does.
    ASSERT_EQ(stream->queryInterface(ISizeableStream::iid, &sizeable), kResultOk);
    static_cast<ISizeableStream*>(sizeable)->release();
}

TEST(VST3HostParameterChanges, KeepsOneQueuePerParameterInOffsetOrder)
{
    // Room for two parameters with three points each; the refusals below come from these two
    // numbers.
    auto changes = Own(CParameterChanges::Create(2, 3));
    // Serves for both kinds of position: the queue's place among the parameters, then the point's
    // place in its queue.
    int32 index = -1;
    IParamValueQueue* gain = changes->addParameterData(7, index);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(index, 0);
    // An id already present takes no new slot, which leaves room for parameter 9. The pointer is
    // used again after that, so adding a queue must not move the earlier ones.
    EXPECT_EQ(changes->addParameterData(7, index), gain); // the same queue again
    ASSERT_NE(changes->addParameterData(9, index), nullptr);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(changes->addParameterData(11, index), nullptr); // full

    // Added out of order on purpose: 30 comes first, then 10 goes in before it and gets index 0,
    // which moves 30 to index 1.
    gain->addPoint(30, 0.3, index);
    gain->addPoint(10, 0.1, index);
    EXPECT_EQ(index, 0);
    gain->addPoint(30, 0.4, index); // same offset: replaced
    EXPECT_EQ(index, 1);
    // Fits as the third point only because the second point at offset 30 replaced the first
    // instead of using up a slot. It goes in between 10 and 30.
    ASSERT_EQ(gain->addPoint(20, 0.2, index), kResultOk);
    EXPECT_NE(gain->addPoint(40, 0.5, index), kResultOk); // full
    EXPECT_NE(gain->addPoint(-1, 0.5, index), kResultOk);

    const std::pair<int32, double> expected[] = {{10, 0.1}, {20, 0.2}, {30, 0.4}};
    ASSERT_EQ(gain->getPointCount(), 3);
    for (int32 i = 0; i < 3; ++i) {
        int32 offset = -1;
        ParamValue value = -1;
        ASSERT_EQ(gain->getPoint(i, offset, value), kResultOk);
        EXPECT_EQ(offset, expected[i].first);
        EXPECT_DOUBLE_EQ(value, expected[i].second);
    }
    int32 offset = 0;
    ParamValue value = 0;
    // Indices run from 0 to 2, so the count itself is already out of range.
    EXPECT_NE(gain->getPoint(3, offset, value), kResultOk);

    changes->Clear();
    EXPECT_EQ(changes->getParameterCount(), 0);
    EXPECT_EQ(changes->getParameterData(0), nullptr);
    // Parameter 9 had the second queue before; asked for first after Clear(), it has to come back
    // with its own id and without points of the earlier block. Queue pointers from before Clear()
    // are not used any more.
    IParamValueQueue* reused = changes->addParameterData(9, index);
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(reused->getParameterId(), 9u);
    EXPECT_EQ(reused->getPointCount(), 0); // cleared with the block
}

TEST(VST3HostEventList, HoldsEventsUpToItsCapacity)
{
    auto events = Own(CEventList::Create(2));
    Event e{};
    e.type = Event::kNoteOnEvent;
    for (int32 pitch : {60, 64}) {
        e.noteOn.pitch = static_cast<int16>(pitch);
        EXPECT_EQ(events->addEvent(e), kResultOk);
    }
    // The event still holds pitch 64 from the last round. It is refused for lack of room, and the
    // two stored before stay as they were.
    EXPECT_NE(events->addEvent(e), kResultOk);
    Event out{};
    ASSERT_EQ(events->getEvent(1, out), kResultOk);
    // Events keep the order they were added in, so index 1 is the second one.
    EXPECT_EQ(out.noteOn.pitch, 64);
    EXPECT_NE(events->getEvent(2, out), kResultOk);
    EXPECT_NE(events->getEvent(-1, out), kResultOk);
    events->Clear();
    EXPECT_EQ(events->getEventCount(), 0);
}

TEST(VST3HostContext, NamesItselfAndCreatesMessagesWithAttributes)
{
    auto host = Own(CHostApplication::Create());
    String128 name = {};
    ASSERT_EQ(host->getName(name), kResultOk);
    // The conversion reads up to the terminator, so the host must end the name within the 128
    // characters.
    EXPECT_EQ(std::u16string(name), u"Corvel VST3 Host");

    TUID messageId;
    // TUID is an array and cannot be assigned, so the bytes are copied.
    std::memcpy(messageId, IMessage::iid, sizeof(TUID));
    void* object = nullptr;
    ASSERT_EQ(host->createInstance(messageId, messageId, &object), kResultOk);
    auto message = Own(static_cast<IMessage*>(object));
    // A new message has a null id, not an empty string; whoever compares ids has to allow for
    // that.
    EXPECT_EQ(message->getMessageID(), nullptr);
    message->setMessageID("hello");
    EXPECT_STREQ(message->getMessageID(), "hello");

    // Treated as borrowed from the message: it is neither wrapped nor released here, and is used
    // only while the message lives.
    IAttributeList* attributes = message->getAttributes();
    ASSERT_NE(attributes, nullptr);
    attributes->setInt("count", 3);
    attributes->setFloat("gain", 0.5);
    attributes->setString("text", u"abcdef");
    const unsigned char bytes[] = {1, 2, 3};
    attributes->setBinary("data", bytes, 3);

    int64 count = 0;
    double gain = 0;
    EXPECT_EQ(attributes->getInt("count", count), kResultOk);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(attributes->getFloat("gain", gain), kResultOk);
    EXPECT_EQ(gain, 0.5);
    // Values are kept with their type: an integer is not converted when a float is asked for.
    EXPECT_NE(attributes->getFloat("count", gain), kResultOk); // wrong type
    EXPECT_NE(attributes->getInt("missing", count), kResultOk);
    TChar text[4];
    // The size is in bytes, not characters: four 16-bit characters make 8 bytes, room for "abc"
    // and the terminator.
    ASSERT_EQ(attributes->getString("text", text, sizeof(text)), kResultOk);
    EXPECT_EQ(std::u16string(text), u"abc"); // cut to the buffer, terminated
    const void* data = nullptr;
    uint32 size = 0;
    // Gives a pointer and a length instead of filling a buffer, so there is nothing to free here.
    ASSERT_EQ(attributes->getBinary("data", data, size), kResultOk);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(data, bytes, 3), 0);

    TUID listId;
    std::memcpy(listId, IAttributeList::iid, sizeof(TUID));
    ASSERT_EQ(host->createInstance(listId, listId, &object), kResultOk);
    static_cast<IAttributeList*>(object)->release();

    // Asked for anything else, the host makes nothing.
    TUID other;
    std::memcpy(other, IBStream::iid, sizeof(TUID));
    // Set to something other than null first, so the check below shows that a refused request
    // clears the pointer.
    object = &other;
    EXPECT_NE(host->createInstance(other, other, &object), kResultOk);
    EXPECT_EQ(object, nullptr);
    EXPECT_NE(host->createInstance(messageId, listId, &object), kResultOk); // a message is no list
    EXPECT_EQ(object, nullptr);
}

// The lines that make "render" exit with 1: a failed load or block, a run that a budget stopped,
// whichever call it was (updateInputParameters among them), and an exception.
TEST(VST3HostDSPLogWatch, BudgetStopsCountAsScriptFailures)
{
    using Corvel::Tools::VST3Host::CDSPLogWatch;
    EXPECT_TRUE(CDSPLogWatch::IsScriptFailure("Error: failed to initialize script"));
    EXPECT_TRUE(CDSPLogWatch::IsScriptFailure("Error: processing script failed"));
    EXPECT_TRUE(CDSPLogWatch::IsScriptFailure("Error: script timed out"));
    EXPECT_TRUE(CDSPLogWatch::IsScriptFailure("Error: script ran out of memory"));
    EXPECT_FALSE(CDSPLogWatch::IsScriptFailure("Script successfully loaded"));
    // This line starts with the script's position instead of "Error:", so the exception has to be
    // recognised further inside the line.
    EXPECT_TRUE(CDSPLogWatch::IsScriptFailure(
        "Crusher.cxx:5:5: Exception: Index out of bounds in function 'void reset()'"));
    EXPECT_FALSE(CDSPLogWatch::IsScriptFailure("Warning: output string #0 larger than max length"));
}

// Other instances, in other processes, log into the same folder at the same time: only the log
// named with this process's id is followed, whichever appeared first.
TEST(VST3HostDSPLogWatch, FollowsOnlyTheLogOfItsOwnProcess)
{
    namespace fs = std::filesystem;
    // mkdtemp writes the unique name over the six X's in place, so the string must be modifiable
    // and end with them.
    std::string documents = fs::temp_directory_path().string() + "/vst3host-logs-XXXXXX";
    ASSERT_NE(mkdtemp(documents.data()), nullptr);
    const char* previous = std::getenv("XDG_DOCUMENTS_DIR");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    const std::string saved = previous ? previous : "";
    // The watch is given no path, so the variable has to point to the temporary folder before the
    // watch is made.
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    const fs::path logs = fs::path(documents) / "Maker" / "Product" / "Logs";
    fs::create_directories(logs);

    CDSPLogWatch watch;
    // Taken while the folder is still empty, so all three files below count as new.
    watch.TakeSnapshot();
    const std::string self = std::to_string(::getpid());
    // The parent's id is a real process id that is sure to differ from this one.
    const std::string other = std::to_string(::getppid());
    // The foreign log is made first and holds a failure: following the first new log would show up
    // at once. Each temporary stream closes at the end of its statement, so the text is on disk
    // before FindNewLogs().
    std::ofstream(logs / ("dsplog-100-" + other + "-1.txt")) << "Error: failed to initialize script\n";
    std::ofstream(logs / "dsplog-100-x-1.txt") << "not a log of ours\n";
    std::ofstream(logs / ("dsplog-200-" + self + "-1.txt")) << "Script successfully loaded\n";
    watch.FindNewLogs();
    EXPECT_EQ(watch.ReadNewLines(), std::vector<std::string>{"Script successfully loaded"});

    // Unset and empty are different states of the variable, so each is restored as it was.
    if (previous)
        setenv("XDG_DOCUMENTS_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_DOCUMENTS_DIR");
    fs::remove_all(documents);
}

// What --watch tells as changed, after an author's editor saved: the files saved, written in
// place, renamed over by a temporary file or removed, and files made; neither an editor's temporary
// file that came and went, nor its swap files.
TEST(VST3HostFolderWatch, TellsTheFilesSavedNotTheEditorsTemporaryFiles)
{
    namespace fs = std::filesystem;
    std::string folder = fs::temp_directory_path().string() + "/vst3host-watch-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const fs::path root(folder);
    fs::create_directories(root / "sub");
    for (const char* name : {"in-place.xml", "renamed.xml", "removed.xml", "sub/deep.xml"})
        std::ofstream(root / name) << "old";

    // Made after the files above, so their creation is not among the changes.
    CFolderWatch watch;
    std::string error;
    ASSERT_TRUE(watch.AddFolder(folder, true, error)) << error;
    std::ofstream(root / "in-place.xml", std::ios::trunc) << "new";
    // Two ways of saving by renaming, with a ".tmp" name and with a hidden one. The target must be
    // told, the temporary name must not.
    std::ofstream(root / "renamed.xml.tmp") << "new";
    fs::rename(root / "renamed.xml.tmp", root / "renamed.xml");
    std::ofstream(root / "sub" / ".goutputstream-AB12CD") << "new";
    fs::rename(root / "sub" / ".goutputstream-AB12CD", root / "sub" / "deep.xml");
    fs::remove(root / "removed.xml");
    std::ofstream(root / "made.xml") << "new";
    // Made and removed between two reads, so it is not told, while removed.xml existed before the
    // watch and is.
    std::ofstream(root / "gone.xml") << "new";
    fs::remove(root / "gone.xml");
    // These files stay on disk, so it is their names that must rule them out, not their absence.
    for (const char* scratch : {".in-place.xml.swp", "in-place.xml~", "4913", "in-place.xml.kate-swp", ".#in-place.xml"})
        std::ofstream(root / scratch) << "x";

    // Several changes of one file come together here as one path in the set.
    CChangeBatch batch;
    for (const CFolderWatch::SChange& change : watch.ReadChanges())
        batch.Add(change);
    const std::set<std::string> expected = {folder + "/in-place.xml", folder + "/renamed.xml", folder + "/sub/deep.xml",
                                            folder + "/removed.xml", folder + "/made.xml"};
    EXPECT_EQ(batch.Take(), expected);
    EXPECT_TRUE(batch.IsEmpty());
    fs::remove_all(root);
}
