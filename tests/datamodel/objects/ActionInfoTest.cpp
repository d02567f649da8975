#include "datamodel/objects/Action.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel::Objects;

namespace {

// What the graphics module would install; records instead of deleting (the graphics here are
// stand-in addresses).
std::vector<const Graphics::I2DGraphics*> g_destroyed;

void RecordDestroyed(const Graphics::I2DGraphics* graphics)
{
    g_destroyed.push_back(graphics);
}

class ActionInfoGraphics : public testing::Test {
protected:
    void SetUp() override
    {
        m_previous = GetGraphicsDestroyer();
        InstallGraphicsDestroyer(&RecordDestroyed);
        g_destroyed.clear();
    }
    void TearDown() override { InstallGraphicsDestroyer(m_previous); }

    static const Graphics::I2DGraphics* Fake(int& slot) { return reinterpret_cast<const Graphics::I2DGraphics*>(&slot); }

private:
    GraphicsDestroyer m_previous = nullptr;
};

} // namespace

TEST_F(ActionInfoGraphics, OwnedGraphicsGoThroughTheInstalledDestroyerOnce)
{
    int a = 0, b = 0, c = 0;
    {
        CActionInfo info("Play", nullptr, Fake(a), true);
        info.SetGraphics(Fake(a), true); // the same graphic again: kept
        EXPECT_TRUE(g_destroyed.empty());
        info.SetGraphics(Fake(b), false); // replaced: the owned one goes
        ASSERT_EQ(g_destroyed.size(), 1u);
        EXPECT_EQ(g_destroyed[0], Fake(a));
        info.SetGraphics(Fake(c), true); // a borrowed one is never destroyed
        EXPECT_EQ(g_destroyed.size(), 1u);
    }
    ASSERT_EQ(g_destroyed.size(), 2u);
    EXPECT_EQ(g_destroyed[1], Fake(c));
}

TEST_F(ActionInfoGraphics, NothingInstalledDestroysNothing)
{
    InstallGraphicsDestroyer(nullptr);
    int a = 0;
    {
        CActionInfo info("Stop", nullptr, Fake(a), true);
    }
    EXPECT_TRUE(g_destroyed.empty());
}
