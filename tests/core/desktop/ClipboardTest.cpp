/*
 * Checks an in-process clipboard that keeps one block of bytes for each named type. Setting a type
 * again replaces its bytes but not its place among the formats, and a successful change moves a
 * sequence number that refused calls leave alone. Blocks are handed out as separate buffers owned
 * by the caller.
 */
#include "core/desktop/Clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel;

namespace {

std::vector<std::string> FormatNames(System::IClipboard& clipboard)
{
    std::vector<std::string> names;
    // The caller owns the iterator. On an empty clipboard it is still a real object, which is done
    // right after First.
    std::unique_ptr<Containers::IConstValueIterator<const char*>> it(clipboard.CreateFormatsIterator());
    for (it->First(); !it->IsDone(); it->Next())
        names.emplace_back(it->GetValue());
    return names;
}

TEST(InProcessClipboard, BlocksKeepTheOrderOfTheirTypesAndAreCopied)
{
    System::CInProcessClipboard clipboard;
    const unsigned start = clipboard.GetSequenceNumber();
    // The size of 4 includes the terminating zero, which lets the block be compared as a C string
    // later.
    EXPECT_TRUE(clipboard.SetData("one", 4, "b-type"));
    EXPECT_TRUE(clipboard.SetData("two", 4, "a-type"));
    EXPECT_TRUE(clipboard.SetData("three", 6, "b-type")); // replaced in place
    EXPECT_EQ(FormatNames(clipboard), (std::vector<std::string>{"b-type", "a-type"}));
    EXPECT_NE(clipboard.GetSequenceNumber(), start);

    std::unique_ptr<Core::IConstBuffer> block(clipboard.GetData("b-type"));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->GetSize(), 6u);
    EXPECT_STREQ(static_cast<const char*>(block->GetData()), "three");
    // The buffer holds a copy: clearing the clipboard leaves it valid.
    EXPECT_TRUE(clipboard.Clear());
    EXPECT_STREQ(static_cast<const char*>(block->GetData()), "three");
    EXPECT_FALSE(clipboard.HasData("b-type"));
    EXPECT_EQ(clipboard.GetData("b-type"), nullptr);
    EXPECT_TRUE(FormatNames(clipboard).empty());
}

TEST(InProcessClipboard, RefusesEmptyBlocksAndMissingNames)
{
    System::CInProcessClipboard clipboard;
    const unsigned start = clipboard.GetSequenceNumber();
    EXPECT_FALSE(clipboard.SetData(nullptr, 3, "t"));
    EXPECT_FALSE(clipboard.SetData("x", 0, "t"));
    EXPECT_FALSE(clipboard.SetData("x", -1, "t"));
    EXPECT_FALSE(clipboard.SetData("x", 1, nullptr));
    EXPECT_FALSE(clipboard.HasData(nullptr));
    EXPECT_EQ(clipboard.GetData(nullptr), nullptr);
    // Refused blocks and lookups must not look like a change to anyone who watches the number.
    EXPECT_EQ(clipboard.GetSequenceNumber(), start);
}

} // namespace
