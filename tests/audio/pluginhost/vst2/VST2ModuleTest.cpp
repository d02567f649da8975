// Loading VST2 modules and the host callback's answers, on the fake modules built beside the
// tests and on a library that is no plug-in at all.

#include "HostedVST2.h"
#include "fake/FakeVST2State.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace Corvel::Audio::VSTHost;
using namespace CorvelExt::VST2Interface;
using namespace CorvelTest;

// Checks loading of VST2 modules, creation of effects and the host callback's answers against fake
// modules whose recorded state the tests read back. The first tests go from Load to CreateEffect
// on a bare module; later ones open a hosted plug-in and compare what the fake recorded with what
// the host should have sent. The callback is also called directly, with no effect, with an
// unattached one and with an opened plug-in's, since its answers depend on the context attached to
// the effect. The library helper returns an empty string when neither candidate exists, which its
// caller has to rule out first.
std::string LibZ()
{
    // The check follows symbolic links, so a libz.so.1 that is only a link to a versioned file is
    // accepted.
    for (const char* path : {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"})
        if (std::filesystem::is_regular_file(path))
            return path;
    return {};
}

TEST(VST2ModuleLoading, RefusesWhatIsNoVST2ModuleWithAReason)
{
    struct SCase {
        std::string path;
        const char* reason;
    };
    const std::string libz = LibZ();
    // An empty path is refused too, but as a missing file, so without this stop the first case
    // would fail with a misleading reason.
    ASSERT_FALSE(libz.empty()) << "zlib1g is part of every Debian system";
    // Only the first case is a real shared library, so it alone is refused for its exports. A
    // device node, a directory and an empty path are not regular files and share one reason.
    const std::vector<SCase> cases = {
        {libz, "exports neither VSTPluginMain nor main"},
        {"/dev/null", "no such module file"},
        {std::filesystem::temp_directory_path().string(), "no such module file"},
        {"", "no such module file"},
    };
    for (const SCase& item : cases) {
        CVST2Module module;
        std::string error;
        EXPECT_FALSE(module.Load(item.path, error)) << item.path;
        EXPECT_NE(error.find(item.reason), std::string::npos) << item.path << ": " << error;
        EXPECT_FALSE(module.IsLoaded());
    }
}

TEST(VST2ModuleLoading, RefusesAnEntryPointAnswerWithoutTheMagic)
{
    CVST2Module module;
    std::string error;
    ASSERT_TRUE(module.Load(CORVEL_FAKE_VST2_SHELL, error)) << error;
    // Both refusals return null, so only the error text tells an effect rejected for its magic
    // from an entry point that made nothing.
    EXPECT_EQ(module.CreateEffect(FakeVST2::kBadMagicID, VSTHostCallback, error), nullptr);
    EXPECT_NE(error.find("wrong magic"), std::string::npos) << error;
    EXPECT_EQ(module.CreateEffect(0x7A7A7A7A, VSTHostCallback, error), nullptr);
    EXPECT_NE(error.find("created no plug-in"), std::string::npos) << error;
}

TEST(VST2ModuleLoading, FindsEitherEntryPoint)
{
    struct SCase {
        const char* path;
        const char* entry;
        int shellId;
        int uniqueID;
    };
    // The shell needs the identifier of the plug-in wanted, while the single plug-in module is
    // opened with 0 and still reports its own identifier.
    const SCase cases[] = {
        {CORVEL_FAKE_VST2_SHELL, "VSTPluginMain", FakeVST2::kGainID, FakeVST2::kGainID},
        {CORVEL_FAKE_VST2_MAIN_ONLY, "main", 0, FakeVST2::kLegacyID},
    };
    for (const SCase& item : cases) {
        VST2::CHostedVST2 hosted;
        std::string error;
        ASSERT_TRUE(hosted.Open(item.path, item.shellId, error)) << item.path << ": " << error;
        EXPECT_EQ(hosted.Effect()->uniqueID, item.uniqueID);
        // The entry point's name is read from a second module object on the same path, while the
        // hosted plug-in is still open.
        CVST2Module probe;
        ASSERT_TRUE(probe.Load(item.path, error));
        EXPECT_STREQ(probe.GetEntryPointName(), item.entry);
    }
}

// The shell identifier is the entry point's alone: effOpen, later, hears 0; the block size is
// the default until the processor exists.
TEST(VST2ModuleLoading, ShellListsItsSubPluginsAndEachOpens)
{
    CVST2Module module;
    std::string error;
    ASSERT_TRUE(module.Load(CORVEL_FAKE_VST2_SHELL, error)) << error;
    // Identifier 0 asks for the shell itself and not for one of its plug-ins.
    AEffect* shell = module.CreateEffect(0, VSTHostCallback, error);
    ASSERT_NE(shell, nullptr) << error;
    EXPECT_EQ(shell->dispatcher(shell, effGetPlugCategory, 0, 0, nullptr, 0.0f), kPlugCategShell);
    std::vector<std::pair<int, std::string>> listed;
    for (;;) {
        // Cleared in each round, so that a name the plug-in failed to write would show up as empty
        // and not as the previous one.
        char name[128] = {};
        const auto id = static_cast<int>(shell->dispatcher(shell, effShellGetNextPlugin, 0, 0, name, 0.0f));
        // Tested before the entry is added, because the 0 that ends the list is not a plug-in.
        if (id == 0)
            break;
        listed.emplace_back(id, name);
    }
    // The effect came from a bare module, so the test closes it itself. The list stays usable
    // afterwards because it holds copies of the names.
    shell->dispatcher(shell, effClose, 0, 0, nullptr, 0.0f);
    const std::vector<std::pair<int, std::string>> expected = {{FakeVST2::kGainID, "Fake Gain"},
                                                               {FakeVST2::kSynthID, "Fake Synth"}};
    EXPECT_EQ(listed, expected);

    for (const auto& [id, name] : listed) {
        VST2::CHostedVST2 hosted;
        ASSERT_TRUE(hosted.Open(CORVEL_FAKE_VST2_SHELL, id, error)) << name << ": " << error;
        FakeVST2::SState& state = FakeVST2::StateOf(hosted.Effect());
        EXPECT_EQ(hosted.Effect()->uniqueID, id);
        EXPECT_EQ(state.idAskedByEntry, id);
        EXPECT_EQ(state.idAskedInOpen, 0);
        EXPECT_EQ(state.blockSizeAskedInOpen, kVST2DefaultBlockSize);
        // The current identifier must be back at 0 once Open returns, so that it cannot carry over
        // to the next plug-in opened.
        EXPECT_EQ(VST2Modules::GetCurrentShellID(), 0);
    }
}

// The opcodes a plug-in receives from the moment it is created until it is closed, in order.
TEST(VST2ModuleLoading, OpcodeLogFollowsTheLifeOfAPlugin)
{
    VST2::CHostedVST2 hosted;
    std::string error;
    ASSERT_TRUE(hosted.Open(CORVEL_FAKE_VST2_SHELL, FakeVST2::kGainID, error)) << error;
    Corvel::Audio::DSP::FilterInitSettings settings;
    settings.maxBlockSize = 256;
    hosted.Processor().Init(48000.0, settings);
    FakeVST2::SState& state = FakeVST2::StateOf(hosted.Effect());
    // Only the first opcodeCount entries of the array are filled. They are copied so that later
    // calls cannot change what is compared.
    const std::vector<int> logged(state.opcodes, state.opcodes + state.opcodeCount.load());
    // Creation: effOpen; the processor asks the pins and whether the plug-in bypasses, the
    // parameters their names and units; Init: rate, block size, speakers, then switched on.
    std::vector<int> expected = {effOpen};
    // Name and label alternate for each parameter, and this whole run comes before the pin
    // queries. With n parameters the log holds 1 + 2n + 9 entries.
    for (int i = 0; i < FakeVST2::kParameterCount; ++i) {
        expected.push_back(effGetParamName);
        expected.push_back(effGetParamLabel);
    }
    // Each pin is asked on its own, hence two inputs and two outputs. The last four opcodes come
    // from Init, where rate, block size and speakers must be set before effMainsChanged switches
    // the plug-in on.
    for (int opcode : {effGetInputProperties, effGetInputProperties, effGetOutputProperties,
                       effGetOutputProperties, effCanDo, effSetSampleRate, effSetBlockSize, effSetSpeakerArrangement,
                       effMainsChanged})
        expected.push_back(opcode);
    EXPECT_EQ(logged, expected);
}

TEST(VST2HostCallback, AnswersWithoutAReadyPlugin)
{
    struct SCase {
        int32 opcode;
        const char* text;
        intptr expected;
    };
    // Rate 44100 and block size 512 are the fallbacks when no processor can be asked. A null text
    // for audioMasterCanDo and the unnamed opcodes 47 and -5 must be answered with 0.
    const SCase cases[] = {
        {audioMasterVersion, nullptr, 2400},
        {audioMasterCurrentId, nullptr, 0},
        {audioMasterGetSampleRate, nullptr, 44100},
        {audioMasterGetBlockSize, nullptr, 512},
        {audioMasterGetTime, nullptr, 0},
        {audioMasterGetVendorVersion, nullptr, 1000},
        {audioMasterGetLanguage, nullptr, kVstLangEnglish},
        {audioMasterSizeWindow, nullptr, 1},
        {audioMasterCanDo, "sizeWindow", 1},
        {audioMasterCanDo, "sendVstEvents", 1},
        {audioMasterCanDo, "sendVstMidiEvent", 1},
        {audioMasterCanDo, "receiveVstMidiEvent", 1},
        {audioMasterCanDo, "receiveVstEvents", 1},
        {audioMasterCanDo, "shellCategory", 1},
        {audioMasterCanDo, "sendVstTimeInfo", 1},
        {audioMasterCanDo, "offline", 0},
        {audioMasterCanDo, nullptr, 0},
        {audioMasterIdle, nullptr, 0},
        {audioMasterGetDirectory, nullptr, 0},
        {47, nullptr, 0},
        {-5, nullptr, 0},
    };
    // Zeroed, so it carries no host context. The callback must treat it just like a null effect.
    AEffect unattached{};
    for (AEffect* effect : {static_cast<AEffect*>(nullptr), &unattached})
        for (const SCase& item : cases)
            EXPECT_EQ(VSTHostCallback(effect, item.opcode, 0, 0, const_cast<char*>(item.text), 0.0f), item.expected)
                << "opcode " << item.opcode << " " << (item.text ? item.text : "");
}

TEST(VST2HostCallback, IdentifiesTheHostInBoundedTexts)
{
    char buffer[80];
    // Leaves no zero byte in the buffer, so the comparisons below succeed only if the callback
    // terminates its text itself.
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(VSTHostCallback(nullptr, audioMasterGetVendorString, 0, 0, buffer, 0.0f), 0);
    EXPECT_STREQ(buffer, VST2HostIdentity::kVendor);
    EXPECT_EQ(VSTHostCallback(nullptr, audioMasterGetProductString, 0, 0, buffer, 0.0f), 0);
    EXPECT_STREQ(buffer, VST2HostIdentity::kProduct);
    // The return value is 0 with or without a buffer, so for the null one the test only asks that
    // nothing is written through it.
    EXPECT_EQ(VSTHostCallback(nullptr, audioMasterGetProductString, 0, 0, nullptr, 0.0f), 0);
}

TEST(VST2HostCallback, AnswersFromTheProcessorOnceReadyAndNotAfterDetach)
{
    VST2::CHostedVST2 hosted;
    std::string error;
    ASSERT_TRUE(hosted.Open(CORVEL_FAKE_VST2_SHELL, FakeVST2::kGainID, error)) << error;
    AEffect* effect = hosted.Effect();
    // An attached plug-in whose processor is not set up answers 1024, which differs from the 512
    // given without any context.
    EXPECT_EQ(VSTHostCallback(effect, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f), 1024) << "no set-up block size";
    Corvel::Audio::DSP::FilterInitSettings settings;
    // 300 matches neither fallback, so reading it back proves that it came from Init.
    settings.maxBlockSize = 300;
    hosted.Processor().Init(48000.0, settings);
    EXPECT_EQ(VSTHostCallback(effect, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f), 300);
    EXPECT_EQ(VSTHostCallback(effect, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 48000);
    EXPECT_NE(VSTHostCallback(effect, audioMasterGetTime, 0, 0, nullptr, 0.0f), 0);

    // The effect itself stays open; only its link to the context goes, so the same calls fall back
    // to 512 and to no time info.
    CVST2HostContext::Detach(effect);
    EXPECT_EQ(VSTHostCallback(effect, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f), 512);
    EXPECT_EQ(VSTHostCallback(effect, audioMasterGetTime, 0, 0, nullptr, 0.0f), 0);
    // Attached again so that the hosted plug-in is torn down in the state in which it was opened.
    hosted.Context().Attach(effect);
}

// The editor side of the callback: a plug-in that asks for sizeWindow stops the polling, and the
// size it announces reaches the editor.
TEST(VST2HostCallback, EditorHearsSizeWindow)
{
    // Records what the callback passes on. It is declared before the hosted plug-in and therefore
    // outlives it.
    struct SEditor : IVST2EditorSizeTarget {
        bool polling = true;
        int width = 0;
        int height = 0;
        void StopSizePolling() override { polling = false; }
        void SetSize(int w, int h) override
        {
            width = w;
            height = h;
        }
    } editor;
    VST2::CHostedVST2 hosted;
    std::string error;
    ASSERT_TRUE(hosted.Open(CORVEL_FAKE_VST2_SHELL, FakeVST2::kGainID, error)) << error;
    // Set before effEditOpen, because the plug-in calls back while its editor is being opened.
    hosted.Context().SetEditor(&editor);
    char parent[8] = {};
    hosted.Dispatch(effEditOpen, 0, 0, parent);
    EXPECT_FALSE(editor.polling);
    EXPECT_EQ(editor.width, FakeVST2::kResizedWidth);
    EXPECT_EQ(editor.height, FakeVST2::kResizedHeight);
    // A size no window can have is not taken.
    VSTHostCallback(hosted.Effect(), audioMasterSizeWindow, -4, 1 << 20, nullptr, 0.0f);
    // SetSize stores whatever it is given, so the unchanged width shows that the request for -4 by
    // 1048576 was not passed on.
    EXPECT_EQ(editor.width, FakeVST2::kResizedWidth);
    hosted.Context().SetEditor(nullptr);
}

} // namespace
