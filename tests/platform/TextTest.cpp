#include <gtest/gtest.h>

#include "platform/Classes.h"
#include "platform/Text.h"

using namespace Tavo::Platform;

TEST(Text, Utf8AndUtf16RoundTripIncludingSurrogates) {
    const std::string Text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // A, e-acute, euro, emoji
    const std::u16string Units = Utf8ToUtf16(Text);
    EXPECT_EQ(Units, (std::u16string{u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(Utf16ToUtf8(Units), Text);
    EXPECT_EQ(Utf16Length(Text), 5u);
}

TEST(Text, MalformedUtf8BecomesReplacementCharacter) {
    EXPECT_EQ(Utf8ToUtf16("a\xFF"), (std::u16string{u'a', 0xFFFD}));
    EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), (std::u16string{0xFFFD, 0xFFFD}));
}

TEST(Text, Windows1252BothWaysWithQuestionMarkForUnmappable) {
    EXPECT_EQ(Utf8ToAnsi("caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD"), "caf\xE9 \x80 ?");
    EXPECT_EQ(AnsiToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(Text, CaseInsensitiveComparisonAndTrim) {
    EXPECT_TRUE(SameText("http://NS.adobe.com/", "http://ns.ADOBE.com/"));
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_EQ(Trim("  a b \t\n"), "a b");
    EXPECT_EQ(TrimRight("Hi   "), "Hi");
}

TEST(CommaText, SplitsLikeTheRuntimeAndJoinsWithQuotes) {
    EXPECT_EQ(SplitCommaText("4, 5"), (std::vector<std::string>{"4", "5"}));
    EXPECT_EQ(SplitCommaText("a,,b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(SplitCommaText("\"x y\",\"q\"\"z\""), (std::vector<std::string>{"x y", "q\"z"}));
    EXPECT_EQ(SplitCommaText("a b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SplitCommaText("a,"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(JoinCommaText({"1", "2", "3"}), "1,2,3");
    EXPECT_EQ(JoinCommaText({"x y", "q\"z"}), "\"x y\",\"q\"\"z\"");
    EXPECT_EQ(JoinCommaText({""}), "\"\"");
}

TEST(StringList, NameValuePairsAndText) {
    TStringList List;
    List.SetText("Byline=Title\r\nSolo\n");
    ASSERT_EQ(List.Count(), 2u);
    EXPECT_EQ(List.Names(0), "Byline");
    EXPECT_EQ(List.ValueFromIndex(0), "Title");
    EXPECT_EQ(List.Names(1), "");
    EXPECT_EQ(List.Text(), "Byline=Title\nSolo\n");
}
