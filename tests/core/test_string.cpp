/*
 * Checks the text class's copying, moving, ordering and joining, and the exceptions that carry
 * such texts in their kind and message.
 */
#include "core/qarException.h"
#include "core/qarString.h"

#include <gtest/gtest.h>

#include <map>

TEST(qarString, EmptyAndSelfAssignment)
{
    qarString s;
    ASSERT_NE(s.GetText(), nullptr);
    EXPECT_STREQ(s.GetText(), "");
    qarString t("abc");
    qarString& alias = t;
    // Self-assignment through a reference: releasing the old text before copying would lose it.
    t = alias;
    EXPECT_STREQ(t.GetText(), "abc");
    qarString moved(std::move(t));
    EXPECT_STREQ(moved.GetText(), "abc");
    // A moved-from string reads as empty and can be assigned again, as the next lines do.
    EXPECT_STREQ(t.GetText(), "");
    t = moved;
    EXPECT_STREQ(t.GetText(), "abc");
}

TEST(qarString, OrderIsUnsignedBytesAndEqualityIsCaseSensitive)
{
    // "\xE9" is 233 as an unsigned byte and sorts after "A" (65); as a signed char it would be -23
    // and sort before it. A prefix sorts before the longer text.
    struct Case {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"abc", "abd", true}, {"ab", "abc", true}, {"A", "\xE9", true}, {"\xE9", "A", false}, {"abc", "abc", false}};
    for (const Case& c : cases)
        EXPECT_EQ(qarString(c.a) < qarString(c.b), c.less) << c.a << " < " << c.b;
    EXPECT_FALSE(qarString("Pack.dat") == qarString("pack.dat"));
    EXPECT_TRUE(qarString("pack.dat") == qarString("pack.dat"));

    // The map orders its keys with operator<, so insertion order doesn't matter.
    std::map<qarString, int> m{{"b", 2}, {"a", 1}, {"\xE9", 3}};
    EXPECT_STREQ(m.begin()->first.GetText(), "a");
    EXPECT_STREQ(m.rbegin()->first.GetText(), "\xE9");
}

TEST(qarString, Concatenation)
{
    EXPECT_STREQ((qarString("Can't open the file ") + "over.jpg").GetText(), "Can't open the file over.jpg");
    EXPECT_STREQ(("Load error on file " + qarString("a.qar")).GetText(), "Load error on file a.qar");
}

TEST(qarException, KindsAndSharedObjects)
{
    // Catching the base by value copies only the base part, so kind and message must live there to
    // survive.
    try {
        throw qarFileException(qarString("Can't open the file ") + "over.jpg");
    } catch (qarException e) {
        EXPECT_STREQ(e.kind.GetText(), "File error: ");
        EXPECT_STREQ(e.message.GetText(), "Can't open the file over.jpg");
    }
    try {
        throw qarAbort(qarOutOfMemory);
    } catch (qarException e) {
        EXPECT_STREQ(e.kind.GetText(), "Abort");
        EXPECT_STREQ(e.message.GetText(), "Out of memory");
    }
    EXPECT_STREQ(qarInvalidDevice.kind.GetText(), "Logic");
    EXPECT_STREQ(qarInvalidDevice.message.GetText(), "Attempt to initilize an invalid device.");
    EXPECT_STREQ(qarFormat("Bogus codesize %d", 12).GetText(), "Bogus codesize 12");
}
