// The module's class factory: the identity it publishes for the package, how it creates and
// refuses instances, and the module's entry points.

#include "player/Package.h"
#include "player/PlayerEntry.h"
#include "vst3/VST3Factory.h"
#include "vst3/VST3FactoryCreation.h"
#include "vst3/VST3FactoryInfo.h"
#include "vst3/interfaces/IAudioProcessor.h"
#include "vst3/interfaces/IComponent.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/String128.h"
#include "support/HeapCalls.h"
#include "support/ProcessThreads.h"
#include "vst3host/MemoryStream.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace CorvelExt::VST3Interfaces;
using namespace CorvelExt::VST3Plugin;

extern "C" {
IPluginFactory* GetPluginFactory();
bool ModuleEntry(void*);
bool ModuleExit();
}

namespace {

const char* const kGuidText = "60D265E315E14D758D6FC4D32EEEB71D";

std::string MakeDocument(const char* category)
{
    return std::string(R"(<Root default_output_data_rate="50">)"
                       R"(<package manufacturer="Maker" name="Pack" component_name="Comp"/>)"
                       R"(<plugin name="Tone Shaper" short_name="Tone" manufacturer="Maker Labs" version="2.1.0")"
                       R"( copyright="(c) Maker" description="A tone" category=")") +
           category +
           R"("/><identifiers identifier="Abcd" guid=")" + kGuidText +
           R"(" manufacturer_appleID="Mkr1" manufacturer_avidID="Mkr2" manufacturer_reverse_id="com.maker"/></Root>)";
}

struct SLoadedProject {
    explicit SLoadedProject(const char* category = "Delay")
    {
        const std::string text = MakeDocument(category);
        loaded = project.LoadPackageText(text.c_str(), static_cast<int>(text.size()));
        std::memcpy(guid, &project.metadata.identifiers.classId, sizeof guid);
    }

    PluginsFilters::CTavPlayerProject project;
    bool loaded = false;
    std::uint8_t guid[16] = {};
};

std::string IdText(const void* tuid)
{
    char text[33];
    CUniqueID::FromTUID(tuid).ToString(text);
    return text;
}

// A plain object answering FUnknown and IComponent's identifier, counting its references.
class CFakeInstance : public FUnknown {
public:
    tresult CORVEL_VST3_API queryInterface(const TUID iid, void** obj) override
    {
        if (AnswerInterface<FUnknown>(this, iid, obj))
            return kResultOk;
        if (IsSameTUID(iid, IComponent::iid)) {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 CORVEL_VST3_API addRef() override { return ++refs; }
    uint32 CORVEL_VST3_API release() override { return --refs; }

    uint32 refs = 1;
};

tresult CreateFake(void* context, FUnknown*& instance)
{
    auto* fake = static_cast<CFakeInstance*>(context);
    fake->addRef();
    instance = fake;
    return kResultOk;
}

tresult RefuseCreation(void*, FUnknown*& instance)
{
    instance = nullptr;
    return kResultFalse;
}

PClassInfo2 MakeClass(const char* guidText, const char* name)
{
    CUniqueID id;
    EXPECT_TRUE(CUniqueID::FromString(guidText, id));
    PluginsFilters::CTavPlayerProject project;
    project.metadata.productInfo.SetName(name);
    return MakeVST3ClassInfo(project.metadata.productInfo, id);
}

uint32 RefCount(FUnknown* object)
{
    object->addRef();
    return object->release();
}

} // namespace

TEST(VST3FactoryInfo, SubCategoriesOfEveryFilterCategory)
{
    const char* const expected[] = {"Fx",           "Instrument", "",          "Fx|Analyzer",   "Fx|Dynamics",
                                    "Fx|EQ",        "Fx|Filter",  "Fx|Distortion", "Fx|Delay", "Fx|Reverb",
                                    "Fx|Modulation", "Fx",        "Fx|Generator",  "Fx",       "Fx"};
    for (int category = 0; category < 15; ++category)
        EXPECT_STREQ(GetVST3SubCategories(category), expected[category]) << category;
    EXPECT_STREQ(GetVST3SubCategories(-1), "");
    EXPECT_STREQ(GetVST3SubCategories(15), "");
}

TEST(VST3FactoryInfo, ClassIdTextEqualsTheGuidText)
{
    for (const char* text : {kGuidText, "0123456789ABCDEF0123456789ABCDEF", "FFEEDDCCBBAA99887766554433221100"}) {
        PluginsFilters::CTavGuid guid;
        ASSERT_TRUE(PluginsFilters::GuidFromText(text, guid));
        std::uint8_t bytes[16];
        std::memcpy(bytes, &guid, sizeof bytes);
        const CUniqueID id = VST3ClassIDFromGuidBytes(bytes);
        EXPECT_EQ(IdText(id.GetTUID()), text);
        EXPECT_EQ(PluginsFilters::GuidToText(guid), text);
    }
}

TEST(VST3Factory, DescribesThePackagedProduct)
{
    SLoadedProject loaded;
    ASSERT_TRUE(loaded.loaded);
    const auto& product = loaded.project.metadata.productInfo;
    auto* factory = new CVST3PluginFactory(MakeVST3FactoryInfo(product));
    ASSERT_TRUE(RegisterVST3PlugClass(*factory, product, loaded.guid));

    PFactoryInfo factoryInfo;
    ASSERT_EQ(factory->getFactoryInfo(&factoryInfo), kResultOk);
    EXPECT_STREQ(factoryInfo.vendor, "Maker Labs");
    EXPECT_STREQ(factoryInfo.url, "");
    EXPECT_STREQ(factoryInfo.email, "");
    EXPECT_EQ(factoryInfo.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(factory->countClasses(), 1);

    PClassInfo2 info;
    ASSERT_EQ(factory->getClassInfo2(0, &info), kResultOk);
    EXPECT_EQ(IdText(info.cid), kGuidText);
    EXPECT_EQ(info.cardinality, kManyInstances);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "Tone Shaper");
    EXPECT_EQ(info.classFlags, 0u);
    EXPECT_STREQ(info.subCategories, "Fx|Delay");
    EXPECT_STREQ(info.vendor, "Maker Labs");
    EXPECT_STREQ(info.version, "2.1.0");
    EXPECT_STREQ(info.sdkVersion, "VST 3.7.1");

    PClassInfo plain;
    ASSERT_EQ(factory->getClassInfo(0, &plain), kResultOk);
    EXPECT_EQ(IdText(plain.cid), kGuidText);
    EXPECT_EQ(plain.cardinality, kManyInstances);
    EXPECT_STREQ(plain.category, "Audio Module Class");
    EXPECT_STREQ(plain.name, "Tone Shaper");

    PClassInfoW wide;
    ASSERT_EQ(factory->getClassInfoUnicode(0, &wide), kResultOk);
    EXPECT_EQ(IdText(wide.cid), kGuidText);
    Corvel::Core::CCharString text;
    ASSERT_TRUE(UTF16ToUTF8(wide.name, PClassInfoW::kNameSize, text));
    EXPECT_STREQ(text.GetString(), "Tone Shaper");
    ASSERT_TRUE(UTF16ToUTF8(wide.sdkVersion, PClassInfoW::kVersionSize, text));
    EXPECT_STREQ(text.GetString(), "VST 3.7.1");
    EXPECT_STREQ(wide.subCategories, "Fx|Delay");

    EXPECT_EQ(factory->getClassInfo2(1, &info), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(-1, &plain), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfoUnicode(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);
    EXPECT_EQ(factory->release(), 0u);
}

TEST(VST3Factory, CategoryOfTheProductPicksTheSubCategories)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Instrument", "Instrument"}, {"MIDI Effect", ""}, {"Utility", "Fx"}, {"Other", "Fx"}, {"Reverb", "Fx|Reverb"}};
    for (const auto& [category, expected] : cases) {
        SLoadedProject loaded(category);
        ASSERT_TRUE(loaded.loaded) << category;
        const PClassInfo2 info = MakeVST3ClassInfo(loaded.project.metadata.productInfo, VST3ClassIDFromGuidBytes(loaded.guid));
        EXPECT_STREQ(info.subCategories, expected) << category;
    }
}

TEST(VST3Factory, LongTextsAreCutToTheirFields)
{
    PluginsFilters::CTavPlayerProject project;
    const std::string longName(200, 'n');
    project.metadata.productInfo.SetName(longName.c_str());
    const PClassInfo2 info = MakeVST3ClassInfo(project.metadata.productInfo, CUniqueID());
    EXPECT_EQ(std::string(info.name), longName.substr(0, PClassInfo2::kNameSize - 1));
}

TEST(VST3Factory, DamagedPackageClassIsNamedAndIdentifiedByTheModuleFile)
{
    const PluginsFilters::CTavPlayerProject broken; // what a package that failed to load leaves
    struct SCase {
        const char* file;
        std::string name;
        const char* md5; // of the file name, as "printf %s file | md5sum" gives it
    };
    const std::string longStem(200, 'x');
    const std::string longFile = longStem + ".so";
    const std::size_t room = PClassInfo2::kNameSize - 1 - std::strlen(" (damaged package)");
    const std::string accented = std::string(room - 1, 'a') + "\xC3\xA9\xC3\xA9"; // a 2-byte letter at the cut
    const SCase cases[] = {
        {"ZR TAV Player VST3.so", "ZR TAV Player VST3 (damaged package)", "43A521FF09EFFEA7176BA15476F080D9"},
        {"Damaged.so", "Damaged (damaged package)", nullptr},
        {"plain", "plain (damaged package)", nullptr},
        {".so", ".so (damaged package)", nullptr},
        {"", " (damaged package)", nullptr},
        {longFile.c_str(), longStem.substr(0, room) + " (damaged package)", nullptr},
    };
    std::vector<std::string> ids;
    for (const SCase& c : cases) {
        const PClassInfo2 info = MakeVST3DamagedClassInfo(broken.metadata.productInfo, c.file);
        EXPECT_EQ(std::string(info.name), c.name) << c.file;
        EXPECT_STREQ(info.category, "Audio Module Class");
        const CUniqueID id = CUniqueID::FromTUID(info.cid);
        EXPECT_TRUE(id.IsValid()) << c.file;
        char text[33];
        id.ToString(text);
        if (c.md5) {
            EXPECT_STREQ(text, c.md5) << c.file;
        }
        // Stable for the same file.
        EXPECT_EQ(std::memcmp(MakeVST3DamagedClassInfo(broken.metadata.productInfo, c.file).cid, info.cid, sizeof(TUID)), 0);
        ids.emplace_back(text);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "two module files share an identifier";

    // A cut never splits a character.
    const std::string cutName = std::string(MakeVST3DamagedClassInfo(broken.metadata.productInfo, accented.c_str()).name);
    EXPECT_EQ(cutName, std::string(room - 1, 'a') + " (damaged package)");
}

TEST(VST3Factory, AnswersItsThreeGenerationsOnly)
{
    auto* factory = new CVST3PluginFactory(PFactoryInfo{});
    for (const TUID* iid : {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid}) {
        void* obj = nullptr;
        ASSERT_EQ(factory->queryInterface(*iid, &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        static_cast<FUnknown*>(obj)->release();
    }
    void* obj = &obj;
    EXPECT_EQ(factory->queryInterface(IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->queryInterface(IComponent::iid, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->setHostContext(nullptr), kNotImplemented);
    EXPECT_EQ(factory->release(), 0u);
}

TEST(VST3Factory, CreatesRegisteredClassesWithTheAskedInterface)
{
    CFakeInstance fake;
    auto* factory = new CVST3PluginFactory(PFactoryInfo{});
    const PClassInfo2 cls = MakeClass(kGuidText, "Fake");
    ASSERT_TRUE(factory->RegisterClass(cls, CreateFake, &fake));
    EXPECT_FALSE(factory->RegisterClass(cls, CreateFake, &fake)); // same identifier twice
    EXPECT_FALSE(factory->RegisterClass(MakeClass("0123456789ABCDEF0123456789ABCDEF", "None"), nullptr, nullptr));
    EXPECT_EQ(factory->countClasses(), 1);

    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(cls.cid, IComponent::iid, &obj), kResultOk);
    EXPECT_EQ(obj, &fake);
    EXPECT_EQ(fake.refs, 2u); // ours and the caller's; the creation's own reference is gone
    fake.release();

    // An interface the instance lacks: nothing handed out, nothing kept.
    obj = &obj;
    EXPECT_EQ(factory->createInstance(cls.cid, IPluginFactory::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(fake.refs, 1u);

    // An unknown class and bad arguments.
    const PClassInfo2 other = MakeClass("0123456789ABCDEF0123456789ABCDEF", "Other");
    obj = &obj;
    EXPECT_EQ(factory->createInstance(other.cid, IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->createInstance(cls.cid, IComponent::iid, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->createInstance(nullptr, IComponent::iid, &obj), kInvalidArgument);
    EXPECT_EQ(fake.refs, 1u);
    EXPECT_EQ(factory->release(), 0u);
}

TEST(VST3Factory, RefusedCreationPassesItsResultOn)
{
    auto* factory = new CVST3PluginFactory(PFactoryInfo{});
    const PClassInfo2 cls = MakeClass(kGuidText, "Refused");
    ASSERT_TRUE(factory->RegisterClass(cls, RefuseCreation, nullptr));
    void* obj = &obj;
    EXPECT_EQ(factory->createInstance(cls.cid, IComponent::iid, &obj), kResultFalse);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->release(), 0u);
}

// This program has no data folder beside it, so its package did not load: the state of a
// plug-in whose "plugin.dat" is missing or damaged.
TEST(VST3ModuleFactory, BrokenPackageIsListedButRefusesInstances)
{
    ASSERT_FALSE(PluginsFilters::IsPlayerPackageLoaded()) << "a data folder lies beside the test program";
    ASSERT_TRUE(ModuleEntry(nullptr));
    IPluginFactory* factory = GetPluginFactory();
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->countClasses(), 1);
    PClassInfo info;
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    EXPECT_STREQ(info.category, "Audio Module Class");
    // Named after the module (this test program here) and marked, never an empty name and id.
    EXPECT_STREQ(info.name, "test_vst3 (damaged package)");
    EXPECT_TRUE(CUniqueID::FromTUID(info.cid).IsValid());

    for (int attempt = 0; attempt < 2; ++attempt) {
        testing::internal::CaptureStderr();
        void* obj = &obj;
        EXPECT_EQ(factory->createInstance(info.cid, IComponent::iid, &obj), kResultFalse);
        EXPECT_EQ(obj, nullptr);
        const std::string told = testing::internal::GetCapturedStderr();
        // Once per attempt, with its title.
        const std::size_t at = told.find("Load Plugin Error: Failed to load plug-in: detected corrupted plug-in data.");
        EXPECT_NE(at, std::string::npos) << told;
        EXPECT_EQ(told.find("Failed to load plug-in", at + 20), std::string::npos) << told;
    }
    EXPECT_EQ(factory->release(), 0u);
    EXPECT_TRUE(ModuleExit());
}

TEST(VST3ModuleFactory, LaterCallsShareTheFactoryUntilItIsReleased)
{
    ASSERT_TRUE(ModuleEntry(nullptr));
    ASSERT_TRUE(ModuleEntry(nullptr)); // entered twice: nothing is started again
    IPluginFactory* first = GetPluginFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RefCount(first), 1u);
    IPluginFactory* second = GetPluginFactory();
    EXPECT_EQ(second, first);
    EXPECT_EQ(RefCount(first), 2u);
    EXPECT_EQ(second->countClasses(), 1); // registered once
    EXPECT_EQ(second->release(), 1u);
    EXPECT_EQ(first->release(), 0u);

    // Released entirely: the next call builds a new, working factory.
    IPluginFactory* third = GetPluginFactory();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(RefCount(third), 1u);
    EXPECT_EQ(third->countClasses(), 1);
    EXPECT_EQ(third->release(), 0u);

    EXPECT_TRUE(ModuleExit());
    EXPECT_TRUE(ModuleExit());
    EXPECT_FALSE(ModuleExit()); // no entry left to match
}

namespace {

// In a child of the calling process, which has not read the package yet: what body returns (0 to
// 255) is the child's exit code; -1 when it did not exit.
template <class F>
int InFreshChild(F&& body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

enum EFactoryCalls : int { kCoped = 0, kRefusedThenRead = 1, kWrong = 2 };

// GetPluginFactory with operator new number k of this thread refused, then again without.
int FactoryCallsWithOneRefusal(long k)
{
    testing::internal::CaptureStderr();
    IPluginFactory* first = nullptr;
    TestSupport::WithOneNewFailing(k, [&first] { first = GetPluginFactory(); });
    const std::string told = testing::internal::GetCapturedStderr();
    if (first != nullptr)
        return first->release() == 0 ? kCoped : kWrong;
    if (told.find("GetPluginFactory: out of memory") == std::string::npos)
        return kWrong;
    IPluginFactory* second = GetPluginFactory();
    if (second == nullptr)
        return kWrong;
    PClassInfo info;
    const bool damaged =
        second->getClassInfo(0, &info) == kResultOk && std::strcmp(info.name, "test_vst3 (damaged package)") == 0;
    return second->release() == 0 && damaged ? kRefusedThenRead : kWrong;
}

// Every point in a child of its own; the exit code tells what went wrong.
int PackageReadsWithOneRefusal()
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return 10;
    const int counted = InFreshChild([&pipeEnds] {
        IPluginFactory* factory = nullptr;
        const long count = TestSupport::CountHeapCallsIn(TestSupport::EHeapCallsScope::kThisThread, false,
                                                         [&factory] { factory = GetPluginFactory(); });
        const bool written = write(pipeEnds[1], &count, sizeof count) == static_cast<ssize_t>(sizeof count);
        return factory != nullptr && written ? 0 : 1;
    });
    long allocations = 0;
    const bool gotCount =
        read(pipeEnds[0], &allocations, sizeof allocations) == static_cast<ssize_t>(sizeof allocations);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    if (counted != 0 || !gotCount || allocations < 16)
        return 11;
    int refused = 0;
    for (long k : TestSupport::NewFailurePoints(allocations, 48)) {
        const int outcome = InFreshChild([k] { return FactoryCallsWithOneRefusal(k); });
        if (outcome != kCoped && outcome != kRefusedThenRead)
            return 12;
        refused += outcome == kRefusedThenRead;
    }
    return refused > 0 ? 0 : 13;
}

} // namespace

// The package is read at the first GetPluginFactory, never as the module loads. Memory that runs
// out meanwhile gives the host no factory and a line, keeps nothing, and the next call reads the
// package (here: no data folder, so the damaged package's class). The first read that succeeds is
// kept for the process: each refusal runs in a child of a process that has read nothing (a death
// test's own process, made for this test alone).
TEST(VST3ModuleFactoryOutOfMemory, AReadOfThePackageThatRunsOutGivesNoFactoryAndTheNextCallReadsAgain)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 11: no count of the first call; 12: a call crashed, gave another factory, or was refused
    // without a line or for good; 13: no refusal reached the read.
    EXPECT_EXIT(std::exit(PackageReadsWithOneRefusal()), testing::ExitedWithCode(0), "");
}

// Without a package the player filter runs no script, yet the component is built around it.
TEST(VST3ModuleFactory, CreatesTheComponentWithItsProcessorAndController)
{
    CFakeInstance stale;
    FUnknown* instance = &stale;
    ASSERT_EQ(CreateVST3PlugComponent(instance), kResultOk);
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance, &stale);
    for (const TUID* iid : {&IComponent::iid, &IAudioProcessor::iid, &IEditController::iid}) {
        void* obj = nullptr;
        ASSERT_EQ(instance->queryInterface(*iid, &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        static_cast<FUnknown*>(obj)->release();
    }
    EXPECT_EQ(instance->release(), 0u);
}

namespace {

// The instance logs (dsplog-*.txt) anywhere under the test's home folder, in order.
std::vector<std::string> InstanceLogs()
{
    std::vector<std::string> logs;
    std::error_code error;
    const char* home = std::getenv("HOME");
    for (auto it = std::filesystem::recursive_directory_iterator(home ? home : "/nonexistent", error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename().string().rfind("dsplog-", 0) == 0)
            logs.push_back(it->path().string());
    }
    std::sort(logs.begin(), logs.end());
    return logs;
}

// Runs call with allocation number k of this thread failing; what it wrote to stderr goes to told.
template <class F>
tresult WithFailingAllocation(long k, std::string& told, F&& call)
{
    testing::internal::CaptureStderr();
    tresult result = kResultOk;
    TestSupport::WithOneNewFailing(k, [&] { result = call(); });
    told = testing::internal::GetCapturedStderr();
    return result;
}

tresult CreateFailingAllocation(long k, FUnknown*& instance, std::string& told)
{
    instance = nullptr;
    return WithFailingAllocation(k, told, [&instance] { return CreateVST3PlugComponent(instance); });
}

} // namespace

// Whichever allocation of the host's thread fails, the creation either copes or reports an error
// and leaves no part of the instance behind (no log file, no thread), and the next one works.
TEST(VST3ModuleFactory, CreationOutOfMemoryLeavesNoInstanceBehind)
{
    // Logs that instances of other tests of the program left (kept by the process on purpose):
    // none of them is this test's.
    const std::vector<std::string> logsBefore = InstanceLogs();
    FUnknown* instance = nullptr;
    const long allocations = TestSupport::CountHeapCallsIn(TestSupport::EHeapCallsScope::kThisThread, false, [&] {
        ASSERT_EQ(CreateVST3PlugComponent(instance), kResultOk);
    });
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->release(), 0u);
    ASSERT_GT(allocations, 64);
    ASSERT_EQ(InstanceLogs(), logsBefore);
    const long threads = TestSupport::ThreadsOfProcess();

    int failed = 0;
    for (long k : TestSupport::NewFailurePoints(allocations)) {
        std::string told;
        if (CreateFailingAllocation(k, instance, told) == kResultOk) {
            ASSERT_NE(instance, nullptr) << k;
            EXPECT_EQ(instance->release(), 0u) << k;
        } else {
            ++failed;
            EXPECT_EQ(instance, nullptr) << k;
            EXPECT_NE(told.find("could not be created"), std::string::npos) << k << ": " << told;
        }
        ASSERT_EQ(InstanceLogs(), logsBefore) << "allocation " << k << " of " << allocations << " failed\n" << told;
        ASSERT_EQ(TestSupport::ThreadsOfProcessSettledAt(threads), threads)
            << "allocation " << k << " of " << allocations << " failed";
    }
    EXPECT_GT(failed, 64);
    ASSERT_EQ(CreateVST3PlugComponent(instance), kResultOk);
    EXPECT_EQ(instance->release(), 0u);
}

// Whichever allocation of a host call fails, the call returns and the instance goes on: the chunk
// it saved before still restores, and it saves the same chunk again.
TEST(VST3ModuleFactory, HostCallsOutOfMemoryLeaveTheInstanceWhole)
{
    using Corvel::Tools::VST3Host::CMemoryStream;
    FUnknown* instance = nullptr;
    ASSERT_EQ(CreateVST3PlugComponent(instance), kResultOk);
    IComponent* component = nullptr;
    ASSERT_EQ(instance->queryInterface(IComponent::iid, reinterpret_cast<void**>(&component)), kResultOk);
    IAudioProcessor* processor = nullptr;
    ASSERT_EQ(instance->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)), kResultOk);
    IEditController* controller = nullptr;
    ASSERT_EQ(instance->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)), kResultOk);
    auto saved = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    ASSERT_EQ(component->getState(saved.Get()), kResultOk);
    auto scratch = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    String128 text = {};
    String128 number = {};
    UTF8ToString128("0.5", number);
    double rate = 44100.0;
    const std::pair<const char*, std::function<tresult()>> calls[] = {
        {"setState", [&] {
             saved->Rewind();
             return component->setState(saved.Get());
         }},
        {"getState", [&] {
             scratch->SetData({});
             return component->getState(scratch.Get());
         }},
        {"setComponentState", [&] {
             saved->Rewind();
             return controller->setComponentState(saved.Get());
         }},
        {"setupProcessing and setActive", [&] {
             rate = rate == 44100.0 ? 48000.0 : 44100.0;
             ProcessSetup setup{kRealtime, kSample32, 256, rate};
             const tresult result = processor->setupProcessing(setup);
             component->setActive(kTBoolTrue);
             component->setActive(kTBoolFalse);
             return result;
         }},
        {"setParamNormalized", [&] { return controller->setParamNormalized(1, 0.25); }},
        {"getParamStringByValue", [&] { return controller->getParamStringByValue(1, 0.5, text); }},
        {"getParamValueByString", [&] {
             ParamValue value = 0;
             return controller->getParamValueByString(1, number, value);
         }},
    };
    for (const auto& [name, call] : calls) {
        const long allocations = TestSupport::CountHeapCallsIn(TestSupport::EHeapCallsScope::kThisThread, false, call);
        for (long k = 0; k < allocations; ++k) {
            SCOPED_TRACE(name);
            std::string told;
            WithFailingAllocation(k, told, call);
        }
    }
    saved->Rewind();
    ASSERT_EQ(component->setState(saved.Get()), kResultOk);
    auto again = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    ASSERT_EQ(component->getState(again.Get()), kResultOk);
    EXPECT_EQ(again->GetData(), saved->GetData());
    controller->release();
    processor->release();
    component->release();
    EXPECT_EQ(instance->release(), 0u);
}
