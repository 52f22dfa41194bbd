// Escape sequences to tags, and the replace rules from ReplaceRule.xml.

#include "text/ansihtml.h"
#include "naive.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <random>

using namespace trevant;

// Each case is converted in place, and the whole byte string must match. Offsets count from the
// ESC at 0, with '[' at 1. In "\x1b[1;2;3;4;32m" the ten parameter bytes take offsets 2 to 11,
// which puts 'm' at 12 and still converts. In "\x1b[0;1;5;33;44m" the eleven parameter bytes push
// 'm' to 13, so only the ESC is removed.
TEST(ConvertAnsiTest, Cases)
{
    // The name feeds SCOPED_TRACE, so a failing expectation reports which rule broke.
    struct Case {
        const char *name;
        QByteArray text, expected;
    } cases[] = {
        {"bold green", "\x1b[1;32mx", "<font color=green>x"},
        {"only the last parameter counts", "\x1b[32;1mx", "x"},
        {"three parameters", "\x1b[0;1;33mx", "<b>x"},
        {"white on blue gives nothing", "\x1b[37;44mx", "x"},
        {"erase line", "a\x1b[Kb", "ab"},
        {"clear screen", "a\x1b[2Jb", "ab"},
        {"row 5 column 1 is a paragraph here", "\x1b[5;1Hx", "<p>x"},
        {"column 11 also holds 1h", "\x1b[3;11Hx", "<p>x"},
        {"row 21", "\x1b[21Hx", "<p>x"},
        {"upper-case M is lower-cased", "\x1b[31Mx", "<font color=red>x"},
        {"each colour", "\x1b[30m\x1b[34m\x1b[35m\x1b[36m",
         "<font color=black><font color=blue><font color=Magenta><font color=gray>"},
        {"reset has no tag here", "\x1b[mx\x1b[0mx", "xx"},
        {"letter at offset 12 is the limit", "\x1b[1;2;3;4;32mx", "<font color=green>x"},
        {"letter at offset 13: only ESC goes", "\x1b[0;1;5;33;44mx", "[0;1;5;33;44mx"},
        {"one-digit code keeps [ in its tail", "\x1b[1mx", "x"},
        {"d[4] letter after ;", "\x1b[1;mx", "x"},
        {"d[4] letter: tail from start 1", "\x1b[;;hx", "x"},
        {"tail cut to 9 bytes", "\x1b[0000000032mx", "x"},
        {"no letter: ESC goes, text stays", "\x1b[12;", "[12;"},
        {"ESC[ at the very end", "ab\x1b[", "ab["},
        {"ESC before a too-long sequence goes too", "\x1b\x1b[0;1;5;33;44m!",
         "[0;1;5;33;44m!"},
        {"GBK text around survives", "\xb0\xa1\x1b[31m\xb0\xa1", "\xb0\xa1<font color=red>\xb0\xa1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // ConvertAnsiToHTML rewrites its argument, so each case converts a copy and the table
        // stays as written.
        QByteArray t = c.text;
        ConvertAnsiToHTML(t);
        EXPECT_EQ(t, c.expected);
    }
}

// Random texts are compared with naive::convertAnsiToHTML, and the two must agree byte for byte.
TEST(ConvertAnsiDifferentialTest, MatchesTheLiteralLoop)
{
    // The fixed seed yields the same 40000 texts on every run, so a failure can be reproduced.
    std::mt19937 rng(4242);
    // Besides whole sequences, the pieces include the over-long sequence and a doubled ESC.
    // Fragments such as "33m" and ";1H" can complete an "\x1b[" left by earlier bytes.
    const QByteArray pieces[] = {"\x1b[", "\x1b[1;32m", "\x1b[0;1;5;33;44m", "\x1b[5;1H",
                                 "\x1b\x1b[", "\xb0\xa1", "33m", ";1H"};
    // These single bytes are escape characters, digits, separators and final letters, so sequences
    // of every length and shape arise at random.
    const QByteArrayView bytes = "\x1b[;0123456mMhHKJax\xb0";
    for (int i = 0; i < 40000; ++i) {
        QByteArray text;
        // Every fortieth text draws up to 2999 items instead of up to 29. Long inputs are covered
        // without making all 40000 runs slow.
        const int n = int(rng() % (i % 40 == 0 ? 3000 : 30));
        for (int k = 0; k < n; ++k) {
            // One draw in four appends a whole piece; the rest append a single byte.
            if (rng() % 4 == 0)
                text += pieces[rng() % std::size(pieces)];
            else
                text += bytes[rng() % bytes.size()];
        }
        QByteArray expected = text;
        naive::convertAnsiToHTML(expected);
        QByteArray actual = text;
        ConvertAnsiToHTML(actual);
        // ASSERT stops at the first mismatch and prints that text.
        ASSERT_EQ(actual, expected) << "text [" << text.toStdString() << "]";
    }
}

// ------------------------------------------------------------ replace rules

namespace {

// The result of loadFromData is not checked. The malformed cases below judge only what
// ReadReplaceRules returns.
TReplaceRules rulesOf(const QByteArray &xml)
{
    TXmlDocument doc;
    doc.loadFromData(xml);
    return ReadReplaceRules(doc);
}

} // namespace

// A rule is a child of the document element with exactly two children, whatever their names. The
// first child gives the pattern and the second the replacement. Surrounding whitespace is dropped,
// so "  :] " gives ":]", and an empty element gives an empty replacement.
TEST(ReplaceRulesTest, ReadingTheFile)
{
    struct Case {
        const char *name;
        QByteArray xml;
        TReplaceRules expected;
    } cases[] = {
        {"two rules, declaration, names not examined",
         "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<Rules>\r\n"
         "  <rule><from>[:</from><to>X</to></rule>\r\n"
         "  <Other a='1'><p>  :] </p><q/></Other>\r\n</Rules>\r\n",
         {{"[:", "X"}, {":]", ""}}},
        {"one or three children are skipped",
         "<r><a><p>one</p></a><b><p>x</p><q>y</q><s>z</s></b><c><p>ok</p><q>yes</q></c></r>",
         {{"ok", "yes"}}},
        {"document element without children", "<r/>", {}},
        {"CDATA for tags, entities stay",
         "<r><x><p>&lt;b&gt;</p><q>\n  <![CDATA[ <img src=\"%PATH%icon/a.gif\"> ]]>\n</q></x></r>",
         {{"&lt;b&gt;", "<img src=\"%PATH%icon/a.gif\">"}}},
        {"unterminated declaration gives nothing", "<?xml version='1.0'<r><x><p>a</p><q>b</q></x></r>",
         {}},
        {"rules before a malformed one stay",
         "<r><x><p>a</p><q>b</q></x><x><p>c</p><q><![CDATA[d</q></x></r>", {{"a", "b"}}},
        {"missing end of the document keeps closed rules",
         "<r><x><p>a</p><q>b</q></x><x><p>c</p><q>d</q>", {{"a", "b"}}},
        {"GBK text kept as bytes", "<r><x><p>\xb0\xa1</p><q>\xb0\xa2</q></x></r>",
         {{"\xb0\xa1", "\xb0\xa2"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rulesOf(c.xml), c.expected);
    }
}

// A file that cannot be opened gives an empty list, with no error.
TEST(ReplaceRulesTest, MissingFileGivesNoRules)
{
    EXPECT_TRUE(LoadReplaceRules("/nonexistent/ReplaceRule.xml").isEmpty());
}

// Each rule replaces every occurrence in the text left by the rules before it. Replaced text is
// not searched again by the same rule, so "a" to "aa" on "banana" gives "baanaanaa" instead of
// growing without end. %PATH% is resolved only inside replacements.
TEST(ReplaceRulesTest, ApplyingRules)
{
    struct Case {
        const char *name;
        TReplaceRules rules;
        QByteArray text, expected;
    } cases[] = {
        {"%PATH% in a replacement gets the data folder",
         {{"[:", "<img src=\"%PATH%icon/"}, {":]", ".gif\">"}},
         "a[:01:]b",
         "a<img src=\"/opt/tv/icon/01.gif\">b"},
        {"rules apply in order", {{"ab", "c"}, {"c", "d"}}, "abc", "dd"},
        {"empty replacement deletes", {{"x", ""}}, "axbx", "ab"},
        {"replacement containing its pattern", {{"a", "aa"}}, "banana", "baanaanaa"},
        {"the text's own %PATH% stays", {{"x", "%PATH%"}}, "%PATH%x", "%PATH%/opt/tv/"},
        {"empty pattern does nothing", {{"", "zz"}}, "ab", "ab"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray t = c.text;
        ApplyReplaceRules(t, c.rules, "/opt/tv/");
        EXPECT_EQ(t, c.expected);
    }
}

TEST(ReplaceRulesTest, ShippedRuleFileTurnsEmoticonsIntoPictures)
{
    const TReplaceRules rules = LoadReplaceRules(TREVANT_SOURCE_DIR "/data/ReplaceRule.xml");
    ASSERT_FALSE(rules.isEmpty());
    // "\\" is one backslash in the text; the expectations below show the shipped rules turn it
    // into a folder separator.
    QByteArray t = "hi [:01:] and [:face\\smile:]";
    ApplyReplaceRules(t, rules, "/d/");
    EXPECT_TRUE(t.contains("src=\"/d/icon/01.gif\"")) << t.toStdString();
    EXPECT_TRUE(t.contains("src=\"/d/icon/face/smile.gif\"")) << t.toStdString();
    // With no "[:" left, every emoticon in the text was matched.
    EXPECT_FALSE(t.contains("[:"));
}

// A file cut off anywhere (a half-saved file) yields the rules before the
// cut and nothing made up: always a prefix of the whole file's rules.
TEST(ReplaceRulesTest, TruncatedFileKeepsTheRulesBeforeTheCut)
{
    // The raw bytes are read so that the text can be cut at every byte offset.
    QFile f(TREVANT_SOURCE_DIR "/data/ReplaceRule.xml");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray xml = f.readAll();
    const TReplaceRules all = rulesOf(xml);
    // At least three rules, so the prefix check has something to compare.
    ASSERT_GE(all.size(), 3);
    qsizetype longest = 0;
    for (qsizetype cut = 0; cut < xml.size(); ++cut) {
        const TReplaceRules part = rulesOf(xml.left(cut));
        ASSERT_LE(part.size(), all.size()) << "cut at " << cut;
        // The rules must equal the first part.size() rules of the whole file, in order, with none
        // changed or added.
        ASSERT_EQ(part, all.mid(0, part.size())) << "cut at " << cut;
        longest = std::max(longest, part.size());
    }
    EXPECT_EQ(longest, all.size()); // cutting only the document's end tag
}
