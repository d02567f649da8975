// The catalog of what a plug-in could give its skin: which identifiers name something, what a
// skin is told of one that names nothing (the objects of its kind, in runs), and which are
// missing for the plug-in's own reason.

#include "appengine/model/SkinObjectsCatalog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Corvel::AppEngine::CSkinObjectsCatalog;

CSkinObjectsCatalog PluginCatalog()
{
    CSkinObjectsCatalog catalog("the plug-in");
    for (const char* id : {"dsp.output0", "dsp.output1", "dsp.output2", "dsp.output3", "dsp.input0", "dsp.input1",
                           "dsp.input2", "dsp.input5", "dsp.input7", "dsp.input8", "dsp.private_output0",
                           "dsp.sample_rate", "dsp.output0.paused"})
        catalog.AddObject(id);
    return catalog;
}

} // namespace

TEST(SkinObjectsCatalog, AnIdentifierThatNamesNothingIsToldWithTheObjectsOfItsKind)
{
    const CSkinObjectsCatalog catalog = PluginCatalog();
    const struct {
        const char* read;
        const char* told;
    } cases[] = {
        {"dsp.ouptut0", "'dsp.ouptut0' names no object: the plug-in has dsp.output0\xE2\x80\xA6" "dsp.output3"},
        {"dsp.output9", "'dsp.output9' names no object: the plug-in has dsp.output0\xE2\x80\xA6" "dsp.output3"},
        {"dsp.inptu4", "'dsp.inptu4' names no object: the plug-in has dsp.input0\xE2\x80\xA6" "dsp.input2, dsp.input5, "
                       "dsp.input7, dsp.input8"},
        {"dsp.sample_rte", "'dsp.sample_rte' names no object: the plug-in has dsp.sample_rate"},
        {"dsp.private_outptu0", "'dsp.private_outptu0' names no object: the plug-in has dsp.private_output0"},
        {"dsp.tempo", "'dsp.tempo' names no object of the plug-in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        EXPECT_EQ(catalog.FirstUnnamed(c.read), c.read);
        EXPECT_EQ(catalog.NoObjectText(c.read), c.told);
    }
}

// An object, a name above objects and a part of an object name something; the first part of an
// identifier that names nothing is the one told. What a failed DSP would have made is missing for
// its reason; what the plug-in has without it, and names of the skin's own, are not.
TEST(SkinObjectsCatalog, WhatNamesSomethingAndWhatIsMissingForAReason)
{
    CSkinObjectsCatalog catalog = PluginCatalog();
    for (const char* named : {"dsp", "dsp.output1", "dsp.output0.paused", "dsp.output1.value_changed"}) {
        EXPECT_TRUE(catalog.Names(named)) << named;
        EXPECT_EQ(catalog.FirstUnnamed(named), "") << named;
    }
    EXPECT_EQ(catalog.FirstUnnamed("dsp.ouptut0.paused"), "dsp.ouptut0");
    EXPECT_EQ(catalog.ObjectOf("dsp.output1.value_changed"), "dsp.output1");
    EXPECT_TRUE(catalog.Covers("dsp.anything"));
    EXPECT_FALSE(catalog.Covers("meter.level"));

    EXPECT_EQ(catalog.MissingReason("dsp.output7"), nullptr);
    catalog.SetMissing("dsp.", "the DSP script failed to load: default.cxx:3:1: Error: Expected ';'");
    for (const char* missing : {"dsp", "dsp.output7", "dsp.input9.value_changed"}) {
        const std::string* reason = catalog.MissingReason(missing);
        ASSERT_NE(reason, nullptr) << missing;
        EXPECT_EQ(*reason, "the DSP script failed to load: default.cxx:3:1: Error: Expected ';'");
    }
    for (const char* there : {"dsp.private_output0", "dsp.output0.paused", "meter.level", "dspx.output0"})
        EXPECT_EQ(catalog.MissingReason(there), nullptr) << there;
}
