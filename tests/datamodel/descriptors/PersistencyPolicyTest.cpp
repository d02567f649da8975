/*
 * Checks what the persistency policy answers when a parameter, or a single metadata item, is about
 * to be saved or restored under a named applicative context. A case builds a context attribute set
 * and a metadata object, attaches the metadata to an object info and compares the policy's answers
 * with the table. Persistence metadata decides saving and restoring together, while a lock blocks
 * restoring alone. The later tests ask about single items and about a missing context or info.
 */
#include "datamodel/descriptors/PersistencyPolicy.h"
#include "datamodel/descriptors/SharedMetadata.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;

namespace {

// A null name gives a set without the attribute. For the policy that is a different input from a
// null context pointer, so both are tested.
Containers::CNamedAttributes MakeContext(const char* applicative)
{
    Containers::CNamedAttributes context;
    if (applicative)
        context.SetAttribute("ApplicativeContext", applicative);
    return context;
}

// A descriptor with the metadata items of one case.
struct CCase {
    const char* label;
    // An empty optional leaves the item out, which is not the same as 0.0: that adds the item with
    // a zero value.
    std::optional<double> persistent;
    const char* persistenceContext;
    std::optional<double> locked;
    const char* lockContext;
    const char* context;
    bool save;
    bool restore;
};

} // namespace

TEST(PersistencyPolicy, DecidesSavingAndRestoringByContext)
{
    // Lists are split at ";" and matched by whole names, so "Pre" does not match "Preset". A
    // leading "-" inverts the list, which is why a lone "-" excludes nothing, whereas an empty
    // list admits nothing. A lock without its own contexts applies in Preset but not in Init or
    // Undo. Without a context attribute neither the list nor the lock takes effect.
    const CCase cases[] = {
        {"no metadata", {}, nullptr, {}, nullptr, "Preset", true, true},
        {"not persistent", 0.0, "Preset;Init", {}, nullptr, "Preset", false, false},
        {"persistent 1", 1.0, nullptr, {}, nullptr, "Undo", true, true},
        {"listed context", {}, "Preset;Init", {}, nullptr, "Init", true, true},
        {"unlisted context", {}, "Preset;Init", {}, nullptr, "Undo", false, false},
        {"Init against Preset", {}, "Preset", {}, nullptr, "Init", false, false},
        {"partial name", {}, "Preset;Init", {}, nullptr, "Pre", false, false},
        {"negated list", {}, "-Undo", {}, nullptr, "Preset", true, true},
        {"negated list excludes", {}, "-Undo", {}, nullptr, "Undo", false, false},
        {"plus prefix", {}, "+Undo", {}, nullptr, "Undo", true, true},
        {"plus prefix excludes", {}, "+Undo", {}, nullptr, "Init", false, false},
        {"lone minus", {}, "-", {}, nullptr, "Undo", true, true},
        {"empty list", {}, "", {}, nullptr, "Preset", false, false},
        {"locked, presets", {}, nullptr, 1.0, nullptr, "Preset", true, false},
        {"locked, init", {}, nullptr, 1.0, nullptr, "Init", true, true},
        {"locked, undo", {}, nullptr, 1.0, nullptr, "Undo", true, true},
        {"locked in presets and undo", {}, nullptr, 1.0, "Preset;Undo", "Undo", true, false},
        {"locked in presets and undo, init", {}, nullptr, 1.0, "Preset;Undo", "Init", true, true},
        {"locked for undo only, preset", {}, nullptr, 1.0, "Undo", "Preset", true, true},
        {"locked for undo only, undo", {}, nullptr, 1.0, "Undo", "Undo", true, false},
        {"unlocked", {}, nullptr, 0.0, nullptr, "Preset", true, true},
        {"no context attribute", 1.0, "Init", 1.0, nullptr, nullptr, true, true},
    };
    const IDataModelPersistencyPolicy& policy = GetDataModelPersistencyPolicy();
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.label);
        CMTSharedMetadata metadata;
        if (c.persistent)
            metadata.AddConstParam("persistent", CParamInfo(0, 0, 1, *c.persistent));
        if (c.persistenceContext)
            metadata.AddPersistenceContextMetadata(c.persistenceContext);
        // The item is added for 0.0 too, so the "unlocked" row tests a lock item that is present
        // but false.
        if (c.locked)
            metadata.AddLockedMetadata(*c.locked == 1);
        if (c.lockContext)
            metadata.AddLockContextMetadata(c.lockContext);
        CObjectInfo info("object");
        // The metadata is declared before the info, so it is destroyed after the info that refers
        // to it.
        info.AttachNamedObjectsFactory(&metadata, false);
        const Containers::CNamedAttributes context = MakeContext(c.context);
        EXPECT_EQ(policy.CanSave(&context, &info), c.save);
        EXPECT_EQ(policy.CanRestore(&context, &info), c.restore);
    }
}

TEST(PersistencyPolicy, LockedItemIsNeitherSavedNorRestoredWhereTheLockApplies)
{
    const IDataModelPersistencyPolicy& policy = GetDataModelPersistencyPolicy();
    CMTSharedMetadata metadata;
    // The item holds false and is still refused for Preset below: the answer depends on where a
    // lock would apply, not on the stored value.
    metadata.AddLockedMetadata(false);
    const auto preset = MakeContext("Preset");
    const auto init = MakeContext("Init");
    EXPECT_FALSE(policy.CanSaveMetadataItem(&preset, &metadata, "locked"));
    EXPECT_FALSE(policy.CanRestoreMetadataItem(&preset, &metadata, "locked"));
    EXPECT_TRUE(policy.CanSaveMetadataItem(&init, &metadata, "locked"));
    EXPECT_TRUE(policy.CanSaveMetadataItem(&preset, &metadata, "lock_context"));
    EXPECT_TRUE(policy.CanSaveMetadataItem(nullptr, &metadata, "locked"));
}

TEST(PersistencyPolicy, WithoutContextOrInfoEverythingPersists)
{
    const IDataModelPersistencyPolicy& policy = GetDataModelPersistencyPolicy();
    CMTSharedMetadata metadata;
    metadata.AddConstParam("persistent", CParamInfo(0, 0, 1, 1));
    metadata.SetAlwaysLocked();
    CObjectInfo info("object");
    info.AttachNamedObjectsFactory(&metadata, false);
    EXPECT_TRUE(policy.CanSave(nullptr, &info));
    EXPECT_TRUE(policy.CanRestore(nullptr, &info));
    const auto preset = MakeContext("Preset");
    EXPECT_TRUE(policy.CanSave(&preset, nullptr));
    // With both arguments present the lock does block restoring, which shows that the true answers
    // above come from the null arguments and not from the metadata.
    EXPECT_FALSE(policy.CanRestore(&preset, &info));
}
