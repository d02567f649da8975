// The plug-in GUI opened as an editor while the system refuses memory at a step that the process
// keeps: the set-up of the XML library that reads skins.

#include "SkinnedPluginTestSupport.h"

#include "appengine/parser/SkinParser.h"

#include "support/HeapCalls.h"

#include <gtest/gtest.h>

namespace {

using namespace SkinnedPluginTesting;

class SkinnedPluginOutOfMemory : public CTestFolderFixture {
protected:
    fs::path Root(const char* name) const { return m_root / name; }
};

// The system refuses an allocation as an editor's open sets the XML library up: the set-up
// finishes from its reserve, that open shows the skin, and so does the next.
TEST_F(SkinnedPluginOutOfMemory, AnEditorWhoseXMLReaderSetUpMetARefusalShowsTheSkinNowAndAtTheNextOpen)
{
    CSkinnedPlugin plugin(Root("bundle"));
    AppEngine::SetXercesSetUpHook([] { TestSupport::FailOneAllocationOfThreads(0); });
    const bool opened = plugin.Open();
    AppEngine::SetXercesSetUpHook(nullptr);
    const long refused = TestSupport::AllocationFailuresTaken();
    TestSupport::FailOneAllocationOfThreads(-1);
    ASSERT_EQ(refused, 1) << "the library was set up in the open";
    ASSERT_TRUE(opened) << plugin.Log();
    EXPECT_TRUE(plugin.Shows(plugin.Skin("default.xml"))) << plugin.Log();
    plugin.gui->Close();
    plugin.Run();

    ASSERT_TRUE(plugin.Open()) << plugin.Log();
    EXPECT_TRUE(plugin.Shows(plugin.Skin("default.xml"))) << plugin.Log();
    EXPECT_EQ(plugin.Pixel(4, 236), 0xFF1E2530u) << "the skin's background";
    EXPECT_EQ(plugin.Log().find("could not be set up"), std::string::npos) << plugin.Log();
}

} // namespace
