/*
 * Checks that objects whose own interface is unrelated to IDestroy can be kept in one owning list
 * through adapters, and that each is deleted once, when the list goes.
 */
#include "core/objects/Destroy.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Corvel;

namespace {

class IThing {
public:
    virtual ~IThing() = default;
};

class CThing : public IThing {
public:
    explicit CThing(int& destroyed) : m_destroyed(destroyed) {}
    ~CThing() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

} // namespace

TEST(OwnedDestroyAdapters, DestroyThroughTheInterfaceOnce)
{
    int destroyed = 0;
    {
        // What a skin model keeps: a list of IDestroy.
        std::vector<std::unique_ptr<Core::IDestroy>> owned;
        for (int i = 0; i < 3; ++i)
            owned.emplace_back(new CoreUtilities::TDestroyAdapter<IThing>(new CThing(destroyed)));
        // An adapter around null is allowed and adds nothing: four adapters, three deletions.
        owned.emplace_back(new CoreUtilities::TDestroyAdapter<IThing>(nullptr));
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 3);
}
