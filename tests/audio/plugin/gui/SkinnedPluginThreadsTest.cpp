// Editors of several plug-in instances, each on a GUI thread of its own as hosts run them, and a
// host thread restoring the state while the editor opens.

#include "SkinnedPluginTestSupport.h"

#include "datamodel/persistence/ModelState.h"
#include "serialization/MemDataObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace SkinnedPluginTesting;

class SkinnedPluginThreads : public CTestFolderFixture {};

// The messages of loads on the GUI thread and of restores on the host's thread, in one list.
class CLockedLog : public Core::IMessageLog {
public:
    void LogMessage(int type, const char* text, int level) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_log.LogMessage(type, text, level);
    }
    std::string Text()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::string text;
        for (const auto& message : m_log.GetMessages())
            text += std::string(message.text.GetString()) + "\n";
        return text;
    }

private:
    std::mutex m_lock;
    CoreUtilities::CMemMessageLog m_log;
};

// Text is measured and drawn through fonts and cairo state that instances may share: both
// editors open and draw their changing texts at the same time.
TEST_F(SkinnedPluginThreads, TwoEditorsOnTwoThreadsDrawTheirTextsAtOnce)
{
    PackageFolder(); // written once, before the threads need it
    std::promise<void> go;
    const std::shared_future<void> start = go.get_future().share();
    const auto editor = [&](const std::string& name) {
        CSkinnedPlugin plugin(m_root / name);
        start.wait();
        ASSERT_TRUE(plugin.Open()) << plugin.Log();
        for (int round = 0; round < 40; ++round) {
            plugin.gui->SetCurrentPresetName((name + " preset " + std::to_string(round)).c_str());
            plugin.host->inputParams[1].SetValue(-round * 1.5);
            plugin.Redraw();
        }
        EXPECT_TRUE(plugin.Shows(plugin.Skin("default.xml"))) << plugin.Log();
        EXPECT_EQ(plugin.gui->GetSize(), Core::C2DSize(420, 240));
    };
    std::thread first(editor, "first");
    std::thread second(editor, "second");
    go.set_value();
    first.join();
    second.join();
}

// The GUI's part of a state that chooses the factory's Dark skin.
Serialization::CMemDataObject DarkSkinChoice()
{
    Serialization::CMemDataObject state;
    state.WriteInt("version", 1);
    state.WriteBool("useDefault", false);
    state.WriteString("skinFile", "%FACTORY_SKINS_PATH%/Dark/dark.xml");
    return state;
}

// This thread opens, runs and closes the editor (with between run each time it is open), at least
// four times and until the host's work has run once however its thread is scheduled; the host's
// thread repeats its work from the first opening on, at most limit times.
void OpenAndCloseWhileTheHostWorks(CSkinnedPlugin& plugin, int limit, const std::function<void()>& hostWork,
                                   const std::function<void()>& between = {})
{
    std::promise<void> opened;
    std::atomic<bool> done{false};
    std::atomic<int> runs{0};
    std::thread host([&] {
        opened.get_future().wait();
        do
            hostWork();
        while (++runs < limit && !done.load());
    });
    for (int round = 0; round < 4 || (runs.load() == 0 && round < 10000); ++round) {
        EXPECT_TRUE(plugin.Open());
        if (round == 0)
            opened.set_value();
        plugin.Run();
        if (between) {
            between();
            plugin.Run();
        }
        plugin.gui->Close();
    }
    done = true;
    host.join();
}

// A host may restore the state on its own thread while its UI thread opens the editor: whether the
// editor's window exists is read there as it is being made.
TEST_F(SkinnedPluginThreads, AStateRestoredWhileTheEditorOpensAndCloses)
{
    CSkinnedPlugin plugin(m_root / "bundle");
    CLockedLog log;
    plugin.gui->SetMessageLog(&log);
    const Serialization::CMemDataObject state = DarkSkinChoice();
    OpenAndCloseWhileTheHostWorks(plugin, 500, [&] { plugin.gui->DeSerializeFrom(state); });
    ASSERT_TRUE(plugin.Open());
    plugin.Run();
    EXPECT_TRUE(plugin.Shows(plugin.Skin("Dark/dark.xml"))) << plugin.gui->GetSkinFilePath() << "\n" << log.Text();
}

// The skin state of the GUI's part of a saved state, as read back; false when it has none.
bool ReadSkinState(const Serialization::CMemDataObject& saved, DataModel::Persistence::CModelState& state)
{
    class CSkinPart : public Serialization::IDeSerialize {
    public:
        explicit CSkinPart(DataModel::Persistence::CModelState& state) : m_state(state) {}
        bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
        {
            return stream.ReadObject("state", m_state);
        }

    private:
        DataModel::Persistence::CModelState& m_state;
    } skin(state);
    return saved.ReadObject("skin", skin);
}

// A skin that hosts plug-ins keeps them, and how its controls map to them, in properties of its
// state. The host restores such a state on its own thread while its UI thread opens and closes the
// editor: the editor's copy and the state kept for it share the properties' values, which both
// threads let go of (ThreadSanitizer reports a count changed on both without order).
TEST_F(SkinnedPluginThreads, AHostingSkinsStateRestoredWhileTheEditorOpensAndCloses)
{
    CSkinnedPlugin plugin(m_root / "bundle");
    const std::string skin = plugin.Skin("hosting.xml");
    std::ofstream(skin) << R"(<SKIN width="120" height="40" background_color="#000000">
  <PROPERTY id="hosted" name="Hosted Plug-In" persistent="true"/>
  <PROPERTY id="mapping" name="Mapping" persistent="true"/>
  <PARAM id="knob" max="1" default="0.25" persistent="true"/>
</SKIN>)";
    ASSERT_TRUE(plugin.Open());
    plugin.gui->SelectSkinFile(skin.c_str());
    plugin.Run();
    ASSERT_TRUE(plugin.Shows(skin)) << plugin.Log();
    Serialization::CMemDataObject saved;
    ASSERT_TRUE(plugin.gui->SerializeTo(saved));
    plugin.gui->Close();
    DataModel::Persistence::CModelState written;
    ASSERT_TRUE(ReadSkinState(saved, written));
    ASSERT_EQ(written.GetProperties().size(), 2u) << "the state holds the skin's properties";

    CLockedLog log;
    plugin.gui->SetMessageLog(&log);
    // The values are let go of within a short window of each opening: many openings meet it.
    for (int round = 0; round < 25; ++round)
        OpenAndCloseWhileTheHostWorks(plugin, 500, [&] { plugin.gui->DeSerializeFrom(saved); });
    ASSERT_TRUE(plugin.Open());
    plugin.Run();
    EXPECT_TRUE(plugin.Shows(skin)) << plugin.gui->GetSkinFilePath() << "\n" << log.Text();
}

// The user's Default.preset carries a skin state: loading it holds the presets' lock while the GUI
// reads the state under its own, and the GUI thread reads the current preset while it opens, builds
// and closes the editor, whose invokers run what was posted. The host's thread loads and saves
// meanwhile; the locks are taken in one order (ThreadSanitizer reports any other).
TEST_F(SkinnedPluginThreads, ADefaultPresetWithASkinStateLoadsWhileTheEditorOpensAndCloses)
{
    CSkinnedPlugin plugin(m_root / "bundle");
    CLockedLog log;
    plugin.gui->SetMessageLog(&log);
    plugin.gui->DeSerializeFrom(DarkSkinChoice());
    ASSERT_TRUE(plugin.internals->SaveDefaultPreset()) << log.Text();
    ASSERT_NE(plugin.internals->GetDefaultPresetPath().GetLength(), 0);
    OpenAndCloseWhileTheHostWorks(
        plugin, 200,
        [&] {
            plugin.internals->LoadInitPreset();
            Serialization::CMemDataObject saved;
            plugin.internals->SerializeTo(saved);
        },
        [&] { plugin.gui->NextPreset(); });
    plugin.internals->LoadInitPreset();
    ASSERT_TRUE(plugin.Open());
    plugin.Run();
    EXPECT_TRUE(plugin.Shows(plugin.Skin("Dark/dark.xml"))) << plugin.gui->GetSkinFilePath() << "\n" << log.Text();
}

} // namespace
