/*
 * Covers a check that makes a function return early when its condition is false, and the reporter
 * that prints only the first failure for a given flag. Two small helpers use the check, one with a
 * result and one without. The tests call them with null, then compare what reached the error
 * stream; the reporter is also driven directly through a temporary file.
 */
#include "core/diagnostics/Check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

int CheckedHalf(const int* value)
{
    CORVEL_CHECK_OR_RETURN(value != nullptr, -1);
    return *value / 2;
}

void CheckedStore(int* target, int value)
{
    CORVEL_CHECK_OR_RETURN(target);
    *target = value;
}

std::string ReadBack(std::FILE* file)
{
    // Switching a stream from writing to reading needs a repositioning call in between.
    std::rewind(file);
    std::string text;
    char buffer[256];
    // Lines longer than 255 characters arrive in pieces and are joined by the appends.
    while (std::fgets(buffer, sizeof buffer, file))
        text += buffer;
    return text;
}

} // namespace

TEST(Check, ReturnsTheFailureResult)
{
    const int eight = 8;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckedHalf(&eight), 4);
    EXPECT_EQ(CheckedHalf(nullptr), -1);
    EXPECT_EQ(CheckedHalf(nullptr), -1);
    int stored = 0;
    CheckedStore(&stored, 3);
    CheckedStore(nullptr, 5);
    EXPECT_EQ(stored, 3);
    const std::string output = testing::internal::GetCapturedStderr();
#ifdef NDEBUG
    EXPECT_EQ(output, "");
#else
    // Once per place, whatever the number of failures there.
    const std::size_t first = output.find("impossible state: value != nullptr\n");
    EXPECT_NE(first, std::string::npos);
    // Searching from both ends finds the same offset only if the text occurs once.
    EXPECT_EQ(first, output.rfind("impossible state: value != nullptr\n"));
    EXPECT_NE(output.find("CheckTest.cpp:"), std::string::npos);
    EXPECT_NE(output.find("impossible state: target\n"), std::string::npos);
#endif
}

TEST(Check, ReportsOnlyTheFirstTime)
{
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    std::atomic<bool> reported{false};
    EXPECT_TRUE(Corvel::Core::ReportImpossibleState(reported, "first\n", sink));
    EXPECT_FALSE(Corvel::Core::ReportImpossibleState(reported, "second\n", sink));
    std::atomic<bool> elsewhere{false};
    EXPECT_TRUE(Corvel::Core::ReportImpossibleState(elsewhere, "other\n", sink));
    EXPECT_EQ(ReadBack(sink), "first\nother\n");
    std::fclose(sink);
}
