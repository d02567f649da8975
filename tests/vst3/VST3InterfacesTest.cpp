/*
 * Pins down the binary contract that the VST3 interface headers share with separately built
 * plug-ins and hosts: identifier bytes, structure offsets, constants, preset chunk names and the
 * order of virtual slots. Expected values are written out as literals, so a change in a header
 * shows up as a mismatch. A stack-allocated fake processor is then used to follow reference counts
 * through the smart pointer and to call methods by slot number. The remaining tests cover
 * conversion between UTF-8 and the fixed 128-unit UTF-16 strings, mainly where text is cut,
 * invalid or unterminated.
 */
#include "vst3/interfaces/VST3Interfaces.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

using namespace CorvelExt::VST3Interfaces;

namespace {

// Byte i of the identifier, read from the 32-digit text of the public definition.
unsigned char ByteOfText(const char* text, int i)
{
    // Two hex digits make one byte, so for text starting "22888DDB" index 1 reads digits 2 and 3
    // and returns 0x88. The index must stay within 0 to 15 for a 32-digit text.
    return static_cast<unsigned char>(std::stoi(std::string(text + 2 * i, 2), nullptr, 16));
}

struct IIDCase {
    const char* name;
    // Points at the 16 raw bytes of an interface's identifier. They have no terminator and may
    // contain zeros, so they must not be handled as a C string.
    const char* tuid;
    const char* text; // the four words of the public definition, in order
};

// Each interface may appear only once, because the distinctness test treats equal identifiers in
// two different rows as a failure.
const IIDCase kIIDs[] = {
    {"FUnknown", FUnknown::iid, "0000000000000000C000000000000046"},
    {"IPluginBase", IPluginBase::iid, "22888DDB156E45AE8358B34808190625"},
    {"IPluginFactory", IPluginFactory::iid, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
    {"IPluginFactory2", IPluginFactory2::iid, "0007B650F24B4C0BA464EDB9F00B2ABB"},
    {"IPluginFactory3", IPluginFactory3::iid, "4555A2ABC1234E579B12291036878931"},
    {"IComponent", IComponent::iid, "E831FF31F2D54301928EBBEE25697802"},
    {"IAudioProcessor", IAudioProcessor::iid, "42043F99B7DA453CA569E79D9AAEC33D"},
    {"IProcessContextRequirements", IProcessContextRequirements::iid, "2A654303EF764E3D95B5FE83730EF6D0"},
    {"IEditController", IEditController::iid, "DCD7BBE37742448DA874AACC979C759E"},
    {"IEditController2", IEditController2::iid, "7F4EFE59F3204967AC27A3AEAFB63038"},
    {"IComponentHandler", IComponentHandler::iid, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
    {"IComponentHandler2", IComponentHandler2::iid, "F040B4B3A36045ECABCDC045B4D5A2CC"},
    {"IBStream", IBStream::iid, "C3BF6EA2309947529B6BF9901EE33E9B"},
    {"ISizeableStream", ISizeableStream::iid, "04F9549EE02F4E6E87E86A8747F4E17F"},
    {"IParameterChanges", IParameterChanges::iid, "A47796630BB64A56B44384A8466FEB9D"},
    {"IParamValueQueue", IParamValueQueue::iid, "01263A18ED074F6F98C9D3564686F9BA"},
    {"IEventList", IEventList::iid, "3A2C4214346349FEB2C4F397B9695A44"},
    {"IUnitInfo", IUnitInfo::iid, "3D4BD6B5913A4FD2A886E768A5EB92C1"},
    {"IUnitHandler", IUnitHandler::iid, "4B5147F84654486B8DAB30BA163A3C56"},
    {"IProgramListData", IProgramListData::iid, "8683B01F7B354F70A2651DEC353AF4FF"},
    {"IUnitData", IUnitData::iid, "6C389611D391455DB870B83394A0EFDD"},
    {"IMidiMapping", IMidiMapping::iid, "DF0FF9F749B74669B63AB7327ADBF5E5"},
    {"IConnectionPoint", IConnectionPoint::iid, "70A4156F6E6E4026989148BFAA60D8D1"},
    {"IMessage", IMessage::iid, "936F033BC6C047DBBB0882F813C1E613"},
    {"IAttributeList", IAttributeList::iid, "1E5F0AEBCC7F4533A254401138AD5EE4"},
    {"IStreamAttributes", IStreamAttributes::iid, "D6CE2FFCEFAF4B8C9E74F1BB12DA44B4"},
    {"IHostApplication", IHostApplication::iid, "58E595CCDB2D49698B6AAF8C36A664E5"},
    {"IPlugInterfaceSupport", IPlugInterfaceSupport::iid, "4FB58B9E9EAA4E0FAB361C1CCCB56FEA"},
    {"IPlugView", IPlugView::iid, "5BC32507D06049EAA6151B522B755B29"},
    {"IPlugFrame", IPlugFrame::iid, "367FAF01AFA946938D4DA2A0ED0882A3"},
    {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid, "65ED96908AC445258AADEF7A72EA703F"},
    {"IRunLoop", Linux::IRunLoop::iid, "18C3536697764F1A9C5B83857A871389"},
    {"IEventHandler", Linux::IEventHandler::iid, "561E65C913A0496F813A2C35654D7983"},
    {"ITimerHandler", Linux::ITimerHandler::iid, "10BDD94F41424774821FAD8FECA72CA9"},
};

} // namespace

// Every 32-bit word is stored with its highest byte first, whatever the machine's own byte order:
// 0x22888DDB becomes 22 88 8D DB. ToString must give the same digits back in upper case without
// separators.
TEST(VST3InterfaceIDs, BytesAreTheWordsMostSignificantFirst)
{
    for (const IIDCase& c : kIIDs) {
        SCOPED_TRACE(c.name);
        // The identifier is held as plain char, which may be signed; without the cast a byte such
        // as 0x88 would compare as a negative number.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(static_cast<unsigned char>(c.tuid[i]), ByteOfText(c.text, i)) << "byte " << i;
        char text[33];
        CUniqueID::FromTUID(c.tuid).ToString(text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(VST3InterfaceIDs, AllDistinct)
{
    for (const IIDCase& a : kIIDs) {
        // Comparing row addresses makes the expectation true only when a row meets itself, so both
        // equality and inequality are covered.
        for (const IIDCase& b : kIIDs)
            EXPECT_EQ(IsSameTUID(a.tuid, b.tuid), &a == &b) << a.name << " / " << b.name;
    }
    // A null identifier matches nothing, on either side of the comparison.
    EXPECT_FALSE(IsSameTUID(nullptr, FUnknown::iid));
    EXPECT_FALSE(IsSameTUID(FUnknown::iid, nullptr));
}

TEST(VST3UniqueID, WordsTextAndBytesAgree)
{
    constexpr CUniqueID id = CUniqueID::FromWords(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    // Evaluated by the compiler, so this also requires FromWords and GetWord to remain constexpr.
    static_assert(id.GetWord(0) == 0x42043F99 && id.GetWord(3) == 0x9AAEC33D);
    EXPECT_TRUE(IsSameTUID(id.GetTUID(), IAudioProcessor::iid));
    EXPECT_TRUE(id.IsValid());
    EXPECT_FALSE(CUniqueID().IsValid());

    char text[33];
    id.ToString(text);
    CUniqueID parsed;
    ASSERT_TRUE(CUniqueID::FromString(text, parsed));
    EXPECT_EQ(parsed, id);
    // Lower-case digits are accepted on input, although ToString writes upper case.
    ASSERT_TRUE(CUniqueID::FromString("42043f99b7da453ca569e79d9aaec33d", parsed));
    EXPECT_EQ(parsed, id);

    TUID copy;
    id.CopyTo(copy);
    EXPECT_TRUE(IsSameTUID(copy, IAudioProcessor::iid));
    // A null source gives the default id, which was shown above to be invalid.
    EXPECT_EQ(CUniqueID::FromTUID(nullptr), CUniqueID());
}

// The parser takes exactly 32 hex digits and nothing else: no dashes, braces, leading blank or
// other length. Since the output is unchanged on failure, a caller can parse over an existing id
// and keep it if the text is bad.
TEST(VST3UniqueID, MalformedTextIsRefusedAndLeavesTheIdAlone)
{
    const CUniqueID original = CUniqueID::FromWords(1, 2, 3, 4);
    const char* bad[] = {
        nullptr,
        "",
        "42043F99B7DA453CA569E79D9AAEC33",   // 31 digits
        "42043F99B7DA453CA569E79D9AAEC33D0", // 33 digits
        "42043F99-B7DA-453C-A569E79D9AAEC33D",
        "{42043F99B7DA453CA569E79D9AAEC33D}",
        "42043F99B7DA453CA569E79D9AAEC33G",
        " 42043F99B7DA453CA569E79D9AAEC33D",
    };
    for (const char* text : bad) {
        CUniqueID id = original;
        EXPECT_FALSE(CUniqueID::FromString(text, id)) << (text ? text : "null");
        EXPECT_EQ(id, original);
    }
}

// Separately compiled binaries access these structures by offset, so inserting, reordering or
// resizing a field breaks them without any compile error. The expected numbers assume 8-byte
// pointers.
TEST(VST3Layout, OffsetsThatHostsReadDirectly)
{
    EXPECT_EQ(offsetof(ProcessSetup, sampleRate), 16u);
    EXPECT_EQ(offsetof(ProcessData, inputs), 24u);
    EXPECT_EQ(offsetof(ProcessData, processContext), 72u);
    EXPECT_EQ(offsetof(AudioBusBuffers, channelBuffers32), 16u);
    EXPECT_EQ(offsetof(ProcessContext, tempo), 72u);
    EXPECT_EQ(offsetof(ProcessContext, samplesToNextClock), 104u);
    EXPECT_EQ(offsetof(Event, noteOn), 24u);
    // A 4-byte id, three 256-byte strings and a 4-byte step count add up to 4 + 768 + 4 = 776.
    EXPECT_EQ(offsetof(ParameterInfo, defaultNormalizedValue), 776u);
    EXPECT_EQ(offsetof(BusInfo, flags), 272u);
    EXPECT_EQ(offsetof(PClassInfo2, sdkVersion), 376u);
    EXPECT_EQ(offsetof(PClassInfoW, sdkVersion), 568u);
    EXPECT_EQ(sizeof(Event), 48u);
    EXPECT_EQ(sizeof(ParameterInfo), 792u);
}

// These numbers cross the binary boundary, so they cannot be renumbered. kResultOk and kResultTrue
// are both 0, and a caller cannot tell them apart.
TEST(VST3Layout, ConstantsOfThePublicDefinition)
{
    EXPECT_EQ(kNoInterface, -1);
    EXPECT_EQ(kResultOk, 0);
    EXPECT_EQ(kResultTrue, 0);
    EXPECT_EQ(kResultFalse, 1);
    EXPECT_EQ(kInvalidArgument, 2);
    EXPECT_EQ(kNotImplemented, 3);
    EXPECT_EQ(kInternalError, 4);
    EXPECT_EQ(kNotInitialized, 5);
    EXPECT_EQ(kOutOfMemory, 6);
    EXPECT_EQ(PFactoryInfo::kUnicode, 16);
    EXPECT_EQ(kManyInstances, 2147483647);
    EXPECT_EQ(ParameterInfo::kIsBypass, 1 << 16);
    EXPECT_EQ(Event::kLegacyMIDICCOutEvent, 65535);
    EXPECT_EQ(SpeakerArr::kMono, 0x80000u);
    EXPECT_EQ(SpeakerArr::k51, 0x3Fu);
    EXPECT_EQ(GetChannelCount(SpeakerArr::k71Cine), 8);
    EXPECT_STREQ(kPlatformTypeX11EmbedWindowID, "X11EmbedWindowID");
}

TEST(VST3Layout, PresetFileChunks)
{
    using namespace PresetFile;
    const char* expected[kNumPresetChunks] = {"VST3", "Comp", "Cont", "Prog", "Info", "List"};
    // The chunk names are four characters without a terminator, hence the explicit length of 4.
    for (int i = 0; i < kNumPresetChunks; ++i)
        EXPECT_EQ(std::string(kChunkIDs[i], 4), expected[i]);
    // The list offset is the last header field: it starts at byte 40 and takes 8 bytes, which
    // gives the header size of 48.
    EXPECT_EQ(kHeaderSize, 48);
    EXPECT_EQ(kListOffsetPos, 40);
    EXPECT_EQ(kChunkListEntrySize, 20);
}

// --- Reference counting and slot order -------------------------------------------------------

namespace {

// A processor that records the last slot called, reachable through FUnknown and IAudioProcessor.
class CFakeProcessor : public IAudioProcessor {
public:
    // Tries the supported interfaces in turn. On a miss the output has to be cleared, since a
    // caller may look at the pointer and not at the result code.
    tresult CORVEL_VST3_API queryInterface(const TUID _iid, void** obj) override
    {
        if (AnswerInterface<FUnknown>(this, _iid, obj) || AnswerInterface<IAudioProcessor>(this, _iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 CORVEL_VST3_API addRef() override { return m_refs.AddRef(); }
    uint32 CORVEL_VST3_API release() override
    {
        // Reaching zero only bumps a counter and deletes nothing, because the tests create this
        // object on the stack.
        const uint32 count = m_refs.Release();
        if (count == 0)
            ++destroyed;
        return count;
    }
    // From here on each method returns 100 plus its slot number in the virtual table. FUnknown
    // fills slots 0 to 2, so this one is slot 3 and returns 103; the number that comes back tells
    // which slot was really called.
    tresult CORVEL_VST3_API setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) override
    {
        return 103;
    }
    tresult CORVEL_VST3_API getBusArrangement(BusDirection, int32, SpeakerArrangement&) override { return 104; }
    tresult CORVEL_VST3_API canProcessSampleSize(int32) override { return 105; }
    uint32 CORVEL_VST3_API getLatencySamples() override { return 106; }
    tresult CORVEL_VST3_API setupProcessing(ProcessSetup&) override { return 107; }
    tresult CORVEL_VST3_API setProcessing(TBool) override { return 108; }
    tresult CORVEL_VST3_API process(ProcessData&) override { return 109; }
    uint32 CORVEL_VST3_API getTailSamples() override { return 110; }

    uint32 GetRefCount() const { return m_refs.Get(); }
    int destroyed = 0;

private:
    // Starts at one, standing for the creator's own reference; the tests count on this when they
    // expect 2 after the first query.
    CRefCount m_refs;
};

// Calls virtual slot `slot` as a C host does: through the table, the object as first argument.
template <class Result>
Result CallSlot(void* object, int slot)
{
    using Function = Result (*)(void*);
    // Relies on the platform ABI placing the table pointer at the very start of the object. The
    // function type has no parameter besides the object, so only slots for methods without further
    // arguments may be called this way.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Function>(table[slot])(object);
}

} // namespace

TEST(VST3RefCounting, QueryAdoptCopyAndRelease)
{
    CFakeProcessor processor;
    FUnknown* unknown = &processor;
    {
        // A successful query adds one reference, taking the count from 1 to 2. Copying the pointer
        // adds another, while moving it hands the reference over and leaves the count at 3.
        auto asProcessor = TInterfacePtr<IAudioProcessor>::Query(unknown);
        ASSERT_TRUE(asProcessor);
        EXPECT_EQ(processor.GetRefCount(), 2u);
        auto copy = asProcessor;
        EXPECT_EQ(processor.GetRefCount(), 3u);
        auto moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(processor.GetRefCount(), 3u);
        // A failed query, or one on a null pointer, gives an empty pointer and must not leak a
        // reference.
        EXPECT_FALSE(TInterfacePtr<IBStream>::Query(unknown));
        EXPECT_FALSE(TInterfacePtr<IBStream>::Query(static_cast<FUnknown*>(nullptr)));
        EXPECT_EQ(processor.GetRefCount(), 3u);
    }
    // Leaving the block released the two pointers that still held something, so the count drops
    // from 3 to 1.
    EXPECT_EQ(processor.GetRefCount(), 1u);

    // Starts out non-null so that the clearing on a failed query can be seen.
    void* obj = &processor;
    EXPECT_EQ(processor.queryInterface(IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);

    // Adopt takes over an existing reference without adding one, so the reference has to be
    // acquired here first.
    processor.addRef();
    auto adopted = TInterfacePtr<IAudioProcessor>::Adopt(&processor);
    EXPECT_EQ(processor.GetRefCount(), 2u);
    // Detach gives up ownership without releasing, so the count stays at 2 and the raw pointer
    // must be released by hand. That leaves 1, and the final release brings it to 0.
    IAudioProcessor* detached = adopted.Detach();
    EXPECT_EQ(processor.GetRefCount(), 2u);
    detached->release();
    EXPECT_EQ(processor.release(), 0u);
    EXPECT_EQ(processor.destroyed, 1);
}

TEST(VST3RefCounting, SlotsAreWhereACHostCallsThem)
{
    CFakeProcessor processor;
    // Converting to the interface type first ensures that the address passed as void* is that of
    // the interface part, whose table is the one being indexed.
    IAudioProcessor* view = &processor;
    EXPECT_EQ(CallSlot<uint32>(view, 1), 2u); // addRef
    EXPECT_EQ(CallSlot<uint32>(view, 2), 1u); // release
    EXPECT_EQ(CallSlot<uint32>(view, 6), 106u); // getLatencySamples
    EXPECT_EQ(CallSlot<uint32>(view, 10), 110u); // getTailSamples, the last slot
}

// --- Text ------------------------------------------------------------------------------------

TEST(VST3String128, UTF8InAndOut)
{
    String128 text;
    ASSERT_TRUE(UTF8ToString128("Gain \xC3\xA9 \xF0\x9F\x98\x80", text));
    // The emoji takes two UTF-16 units, so this is 9 units plus the terminator. sizeof includes
    // the terminator, so the comparison also proves that the result is terminated there.
    const char16 expected[] = u"Gain \u00E9 \U0001F600";
    EXPECT_EQ(std::memcmp(text, expected, sizeof(expected)), 0);
    EXPECT_EQ(String128ToUTF8(text), "Gain \xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(VST3String128, LongTextsAreCutWithoutSplittingAPair)
{
    String128 text;
    const std::string ascii(200, 'a');
    ASSERT_TRUE(UTF8ToString128(ascii.c_str(), text));
    // One of the 128 units is kept for the terminator, leaving 127 for text.
    EXPECT_EQ(String128ToUTF8(text).GetLength(), 127);

    // 126 letters and one character of two code units: the pair does not fit after 126.
    const std::string paired = std::string(126, 'b') + "\xF0\x9F\x98\x80";
    ASSERT_TRUE(UTF8ToString128(paired.c_str(), text));
    // The pair would fill units 126 and 127 and leave no room for the terminator, so the whole
    // character is dropped and the text ends at 126.
    EXPECT_EQ(text[126], 0);
    EXPECT_EQ(String128ToUTF8(text), std::string(126, 'b').c_str());
}

// Unlike CUniqueID::FromString, these conversions clear their output when they meet invalid text.
// The old contents 'x' and "old" are there to show it.
TEST(VST3String128, InvalidInputGivesEmptyText)
{
    String128 text;
    text[0] = u'x';
    EXPECT_FALSE(UTF8ToString128("bad \xC3", text));
    EXPECT_EQ(text[0], 0);
    EXPECT_FALSE(UTF8ToString128(nullptr, text));

    Corvel::Core::CCharString out("old");
    // 0xD800 is the first half of a surrogate pair, and the 'b' after it cannot complete one.
    const char16 lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_FALSE(UTF16ToUTF8(lone, 128, out));
    EXPECT_EQ(out.GetLength(), 0);
    EXPECT_FALSE(UTF16ToUTF8(nullptr, 128, out));
}

TEST(VST3String128, UnterminatedBufferIsReadToItsEnd)
{
    String128 text;
    for (char16& c : text)
        c = u'z';
    // With no terminator present, reading has to stop at the array's 128 units. The explicit limit
    // of 5 below shows the same bound for a shorter length.
    EXPECT_EQ(String128ToUTF8(text).GetLength(), 128);
    Corvel::Core::CCharString out;
    ASSERT_TRUE(UTF16ToUTF8(text, 5, out));
    EXPECT_EQ(out, "zzzzz");
}

TEST(VST3String128, FixedFieldsKeepWholeCharacters)
{
    char field[6];
    CopyUTF8ToField("abcd\xC3\xA9", field, sizeof(field)); // the é would need bytes 4 and 5
    EXPECT_STREQ(field, "abcd");
    // Three letters, a two-byte character and the terminator fill the six bytes exactly, so
    // nothing is cut.
    CopyUTF8ToField("abc\xC3\xA9", field, sizeof(field));
    EXPECT_STREQ(field, "abc\xC3\xA9");
    CopyUTF8ToField(nullptr, field, sizeof(field));
    EXPECT_STREQ(field, "");
}
