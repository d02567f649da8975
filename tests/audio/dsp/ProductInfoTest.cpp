/*
 * Exercises the description of an audio filter: its texts with their fallbacks, the two-way
 * mapping between category numbers and texts, and the event raised on changes. A CWatch attached
 * to an object's change provider counts events from then on, so the expected counts add up within
 * a test. SetName and SetComment leave that count alone, while changing the version or copying a
 * whole object raises it.
 */
#include "audio/dsp/ProductInfo.h"

#include "support/EventWatch.h"

#include <gtest/gtest.h>

using namespace Corvel;
using namespace Corvel::Audio::DSP;

using TestSupport::CWatch;

TEST(FilterProductInfo, TextsShortNameAndCategory)
{
    CFilterProductInfo info("Maker", "Long Name", nullptr, "(c)", "desc", kFilterCategoryReverb, nullptr);
    EXPECT_STREQ(info.GetManufacturer(), "Maker");
    EXPECT_STREQ(info.GetVersion(), "");
    EXPECT_STREQ(info.GetComment(), "desc");
    EXPECT_STREQ(info.GetShortName(), "Long Name");
    // Built with a null short name, so GetShortName follows the name, even after a rename.
    info.SetName("New");
    EXPECT_STREQ(info.GetShortName(), "New");
    EXPECT_EQ(info.GetCategory(), 9);
    EXPECT_STREQ(GetFilterCategoryText(info.GetCategory()), "Reverb");
    EXPECT_EQ(GetFilterCategoryText(15), nullptr);
    EXPECT_EQ(GetFilterCategoryText(-1), nullptr);
    EXPECT_EQ(GetFilterCategoryFromText("MIDI Effect"), 2);
    EXPECT_EQ(GetFilterCategoryFromText("midi effect"), -1);
    info.SetCategory(15);
    EXPECT_EQ(info.GetCategory(), 15);
    info.SetCategory(-1);
    EXPECT_EQ(info.GetCategory(), -1);

    CFilterProductInfo named("M", "N", "1", "c", "d", 0, "Short");
    EXPECT_STREQ(named.GetShortName(), "Short");
}

TEST(FilterProductInfo, OwnChangeEvent)
{
    CFilterProductInfo info("Maker", "Name", "1.0", "(c)", "desc", 0, "S");
    CWatch watch(info.GetInfoChangedEventProvider());
    info.SetName("Other");
    info.SetComment("other");
    EXPECT_EQ(watch.Count(), 0);
    info.SetVersion("1.0");
    // From "1.0", null makes the version empty and raises the one event; the "" after it equals
    // what is stored and adds none.
    info.SetVersion(nullptr);
    info.SetVersion("");
    info.SetManufacturer("Maker");
    info.SetCategory(0);
    EXPECT_EQ(watch.Count(), 1);
    info.SetCopyright(info.GetCopyright());
    EXPECT_EQ(watch.Count(), 1);
}

TEST(FilterProductInfo, CopyFromNotifiesPerChange)
{
    CFilterProductInfo source("Maker", "Name", "2.0", "(c) 2020", "desc", kFilterCategoryEQ, nullptr);
    CFilterProductInfo target("Other", "X", "1.0", "(c)", "d", kFilterCategoryDelay, "Y");
    CWatch watch(target.GetInfoChangedEventProvider());
    target.CopyFrom(&source);
    EXPECT_EQ(watch.Count(), 6);
    EXPECT_STREQ(target.GetName(), "Name");
    EXPECT_STREQ(target.GetComment(), "desc");
    EXPECT_STREQ(target.GetShortName(), "Name");
    EXPECT_EQ(target.GetCategory(), kFilterCategoryEQ);
    // Copying identical values still raises one event, from 6 to 7.
    target.CopyFrom(&source);
    EXPECT_EQ(watch.Count(), 7);
    target.SetName("Renamed");
    // CopyFrom stored "Name" as the short name, so it no longer follows a rename as it does in a
    // fresh object without one.
    EXPECT_STREQ(target.GetShortName(), "Name");

    CFilterProductInfo copy(source);
    EXPECT_STREQ(copy.GetVersion(), "2.0");
    CFilterProductInfo fromInterface(static_cast<const IConstFilterProductInfo*>(&source));
    EXPECT_STREQ(fromInterface.GetCopyright(), "(c) 2020");
    copy = target;
    EXPECT_STREQ(copy.GetName(), "Renamed");
}
