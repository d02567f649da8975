// The published GUID table against the plug-in, which links every module.

#include "core/objects/ClassIds.h"
#include "core/objects/ObjectRegistry.h"

#include <gtest/gtest.h>

namespace {

using namespace Corvel;

// The plug-in links every module, so every class the table publishes can be made through it.
TEST(PublishedGuids, AllPublishedPairsAreRegistered)
{
    for (const auto& pair : Guids::kStaticRegistrations)
        EXPECT_TRUE(Runtime::IsObjectRegistered(pair.classId, pair.interfaceId))
            << pair.classId << "-" << pair.interfaceId;
}

} // namespace
