// The published GUID table against the plug-in, which links every module.

#include "core/objects/ClassIds.h"
#include "core/objects/ObjectRegistry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Corvel;

// Classes of the published table that are not built yet (GUI, hosting and property-value classes).
// Whoever builds one registers it and takes it off this list.
const Guids::CClassInterfacePair kNotYetBuilt[] = {
    {Guids::kCVST3PluginPropertyLoader, Guids::kIDynamicPropertyValueLoader},
    {Guids::kCVST3PluginPropertyValue, Guids::kIAudioPluginPropertyValue},
    {Guids::kCVST3PluginPropertyValue, Guids::kIDynamicPropertyValue},
};

bool IsNotYetBuilt(const Guids::CClassInterfacePair& pair)
{
    for (const auto& pending : kNotYetBuilt)
        if (std::strcmp(pending.classId, pair.classId) == 0 && std::strcmp(pending.interfaceId, pair.interfaceId) == 0)
            return true;
    return false;
}

// The plug-in links every module: each published pair is registered, but for the classes still
// to be built, which must then not be registered yet (or be taken off the list).
TEST(PublishedGuids, AllPublishedPairsAreRegistered)
{
    for (const auto& pending : kNotYetBuilt) {
        bool published = false;
        for (const auto& pair : Guids::kStaticRegistrations)
            published = published || (std::strcmp(pair.classId, pending.classId) == 0 &&
                                       std::strcmp(pair.interfaceId, pending.interfaceId) == 0);
        EXPECT_TRUE(published) << pending.classId << "-" << pending.interfaceId << " is not in the published table";
    }
    for (const auto& pair : Guids::kStaticRegistrations) {
        if (IsNotYetBuilt(pair)) {
            EXPECT_FALSE(Runtime::IsObjectRegistered(pair.classId, pair.interfaceId))
                << pair.classId << "-" << pair.interfaceId << " is registered now: take it off kNotYetBuilt";
        } else {
            EXPECT_TRUE(Runtime::IsObjectRegistered(pair.classId, pair.interfaceId))
                << pair.classId << "-" << pair.interfaceId;
        }
    }
}

} // namespace
