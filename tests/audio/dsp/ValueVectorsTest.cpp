/*
 * Checks the small containers that carry parameter values, strings and audio streams. The value
 * vectors hold copies of what they are given and tolerate bad indices or null texts, while the
 * stream vector works directly on the caller's array and deletes it only if told to own it.
 */
#include "audio/dsp/ValueVectors.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Corvel::Audio::DSP;

TEST(ValueVectors, ParamsValuesIgnoreIndicesOutOfRange)
{
    const double source[3] = {1.5, 2.5, 3.5};
    CParamsValues values(3, source);
    EXPECT_EQ(values.GetCount(), 3);
    EXPECT_EQ(values.GetValue(1), 2.5);
    EXPECT_EQ(values.GetValue(3), 0.0);
    EXPECT_EQ(values.GetValue(-1), 0.0);
    // Writes outside 0 to 2 are dropped without growing the vector, and the last value stays 3.5.
    values.SetValue(5, 1.0);
    values.SetValue(-1, 1.0);
    EXPECT_EQ(values.GetValue(2), 3.5);

    CParamsValues zeros(2);
    EXPECT_EQ(zeros.GetValue(0), 0.0);
    EXPECT_EQ(zeros.GetValue(1), 0.0);

    CParamsValues copy(values);
    // Changing the original after the copy shows that the two share no storage: the copy keeps 1.5
    // until the assignment brings it 9.0.
    values.SetValue(0, 9.0);
    EXPECT_EQ(copy.GetValue(0), 1.5);
    copy = values;
    EXPECT_EQ(copy.GetValue(0), 9.0);
}

TEST(ValueVectors, DynamicParamsValuesKeepLeadingValuesOnResize)
{
    const double source[2] = {4.0, 5.0};
    CDynamicParamsValues values(2, source);
    values.Resize(5);
    EXPECT_EQ(values.GetCount(), 5);
    EXPECT_EQ(values.GetValue(0), 4.0);
    EXPECT_EQ(values.GetValue(1), 5.0);
    // Index 4 exists only since the resize from 2 to 5, so this write would be ignored without it.
    values.SetValue(4, 1.0);
    EXPECT_EQ(values.GetValue(4), 1.0);

    CDynamicParamsValues unset(3);
    EXPECT_EQ(unset.GetValue(2), 0.0);
}

TEST(ValueVectors, DynamicStringsValues)
{
    CDynamicStringsValues strings(2);
    ASSERT_EQ(strings.GetCount(), 2);
    EXPECT_STREQ(strings.GetValue(0), "");
    EXPECT_STREQ(strings.GetValue(1), "");
    strings.SetValue(1, "gain");
    CDynamicStringsValues copy(strings);
    strings.SetValue(1, "level");
    EXPECT_STREQ(copy.GetValue(1), "gain");
    EXPECT_STREQ(strings.GetValue(1), "level");
    // Null is stored as an empty text, so readers get a string they can compare.
    strings.SetValue(0, nullptr);
    EXPECT_STREQ(strings.GetValue(0), "");
}

TEST(ValueVectors, AudioStreamsOverHostRecords)
{
    CAudioStreams none(4, nullptr);
    EXPECT_EQ(none.GetCount(), 0);

    float left[4] = {1, 2, 3, 4};
    CAudioStream records[2] = {CAudioStream(left, 4), CAudioStream(nullptr, 4)};
    {
        CAudioStreams streams(2, records, false);
        ASSERT_EQ(streams.GetCount(), 2);
        // The same address, not an equal copy: changes through the vector reach the caller's
        // records.
        EXPECT_EQ(streams.GetItem(0), &records[0]);
        EXPECT_EQ(static_cast<const IAudioStream*>(streams.GetItem(0))->GetSamples()[3], 4.0f);
    }
    EXPECT_EQ(records[0].samples, left) << "a non-owning vector leaves the records alone";

    // An owning vector deletes its array (checked by the sanitizer build).
    CAudioStreams owned(3, new CAudioStream[3], true);
    EXPECT_EQ(owned.GetCount(), 3);
}
