// The replace operations, the escape stripper and the HTML escaping: their
// restart-from-the-start results, the guards against endless loops and
// quadratic runs, and a differential run against the literal
// implementation in naive.h.

#include "text/rewrite.h"
#include "text/textops.h"
#include "naive.h"

#include <gtest/gtest.h>

#include <QList>

#include <cstdio>
#include <random>

using namespace trevant;

namespace {

// The order matters: the differential test casts i % 3 to Op, so 0 is All, 1 is Safe and 2 is
// UnlessTag.
enum class Op { All, Safe, UnlessTag };

// Runs the production operation chosen by op on t in place and passes back its status. The last
// return is reached only for a value outside the three enumerators.
TReplaceStatus apply(Op op, QByteArray &t, const QByteArray &p, const QByteArray &r)
{
    switch (op) {
    case Op::All: return ReplaceAll(t, p, r);
    case Op::Safe: return ReplaceAllSafe(t, p, r);
    case Op::UnlessTag: return ReplaceAllUnlessTag(t, p, r);
    }
    return TReplaceStatus::Done;
}

// Runs the literal reference for op. UnlessTag maps to naive::replaceAll with its tag flag set. A
// false result makes the differential test skip the case.
bool applyNaive(Op op, QByteArray &t, const QByteArray &p, const QByteArray &r)
{
    switch (op) {
    case Op::All: return naive::replaceAll(t, p, r);
    case Op::Safe: return naive::replaceAllSafe(t, p, r);
    case Op::UnlessTag: return naive::replaceAll(t, p, r, true);
    }
    return false;
}

} // namespace

// Each case runs one operation once with its status ignored, and the expected text is what
// restarting the search from byte 0 after every replacement gives. For example, "a\n\r\n\rb"
// becomes "a\r\n\n\rb", then "a\r\n\r\nb", then "a\r\r\n\nb", where no LF CR pair is left.
TEST(ReplaceTest, RestartSemantics)
{
    struct Case {
        const char *name;
        Op op;
        QByteArray text, pattern, replacement, expected;
    } cases[] = {
        {"LF CR pairs re-pair from the start", Op::UnlessTag, "a\n\r\n\rb", "\n\r", "\r\n",
         "a\r\r\n\nb"},
        {"line break right after a tag is eaten", Op::UnlessTag, "<br>\n\rx", "\n\r", "\r\n",
         "<br>x"},
        {"occurrence at byte 0 is replaced", Op::UnlessTag, "\n\rx", "\n\r", "\r\n", "\r\nx"},
        {"second reset follows the first group's >", Op::UnlessTag, "a\x1b[0m\x1b[0mb",
         "\x1b[0m", "</b>", "a</b>b"},
        {"> from the text also drops", Op::UnlessTag, "<i>\x1b[0m", "\x1b[0m", "</b>", "<i>"},
        {"banana with the safe replace", Op::Safe, "banana", "a", "aa", "baanaanaa"},
        {"safe replace without containment is plain", Op::Safe, "banana", "an", "o", "booa"},
        {"marker already in the text is replaced too", Op::Safe, "x%ZEBRIN%a", "a", "aa",
         "xaaaa"},
        {"marker left alone when no marker route", Op::Safe, "x%ZEBRIN%a", "a", "b",
         "x%ZEBRIN%b"},
        {"replacement completes a match to its left", Op::All, "aaab", "ab", "b", "b"},
        {"replacement re-forms the pattern further left", Op::All, "xaab", "ab", "ba", "xbaa"},
        {"deletion joins a new match", Op::All, "aabb", "ab", "", ""},
        {"LF runs collapse", Op::All, "a\n\n\n\nb\n\nc", "\n\n", "\n", "a\nb\nc"},
        {"<p> runs collapse", Op::All, "<p><p><p>x<p><p>", "<p><p>", "<p>", "<p>x<p>"},
        {"pattern across a GBK pair", Op::All, "\xb0\xa1\xb0\xa1", "\xa1\xb0", "-",
         "\xb0-\xa1"},
    };
    for (const Case &c : cases) {
        // All cases share one EXPECT, so the trace names the failing case.
        SCOPED_TRACE(c.name);
        QByteArray t = c.text;
        apply(c.op, t, c.pattern, c.replacement);
        EXPECT_EQ(t, c.expected);
    }
}

// With an empty pattern none of the three operations touches the text, even though it holds a '>'
// and the marker, which the other cases show both matter.
TEST(ReplaceTest, EmptyPatternChangesNothing)
{
    for (Op op : {Op::All, Op::Safe, Op::UnlessTag}) {
        QByteArray t = "a>b %ZEBRIN% c";
        apply(op, t, "", "xyz");
        EXPECT_EQ(t, "a>b %ZEBRIN% c");
    }
}

// Where the literal loop never ends, each occurrence is replaced once.
TEST(ReplaceTest, LoopsThatWouldNotEndReplaceOnce)
{
    struct Case {
        const char *name;
        Op op;
        QByteArray text, pattern, replacement, expected;
    } cases[] = {
        {"ReplaceAll given a containing replacement", Op::All, "banana", "a", "aa", "baanaanaa"},
        {"ReplaceAllUnlessTag likewise, > still drops", Op::UnlessTag, "a>ab", "a", "<a>",
         "<a>>b"},
        {"pattern inside the marker", Op::Safe, "50% off %ZEBRIN%", "%", "%%",
         "50%% off %%ZEBRIN%%"},
        {"pattern is a letter of the marker", Op::Safe, "NEIN", "N", "<N>", "<N>EI<N>"},
        {"replacement holds the marker", Op::Safe, "ab", "b", "b%ZEBRIN%", "ab%ZEBRIN%"},
    };
    // Each of these rules would rebuild its own match, so every original occurrence is replaced
    // exactly once. "NEIN" with "N" to "<N>" gives "<N>EI<N>", because "N" is a letter of the
    // marker and the safe replace cannot use the marker there.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray t = c.text;
        apply(c.op, t, c.pattern, c.replacement);
        EXPECT_EQ(t, c.expected);
    }
}

// "ab" -> "bbaa" never ends on "aab" although the replacement does not
// contain the pattern; the size limit ends it, and says so.
TEST(ReplaceTest, RunawayGrowthStopsAtTheLimit)
{
    // "aab" gives "abbaa", then "bbaabaa" and so on. Each step adds 2 bytes, because 4 bytes
    // replace 2, and a new "ab" always forms.
    QByteArray t = "aab";
    EXPECT_EQ(ReplaceAll(t, "ab", "bbaa"), TReplaceStatus::SizeLimit);
    // The text stops at or under the limit for a 3-byte input, and within 4 bytes of it.
    EXPECT_LE(t.size(), GrowthLimit(3));
    EXPECT_GT(t.size(), GrowthLimit(3) - 4);

    t = "aab";
    // The fourth argument sets the limit directly, here 100 bytes.
    EXPECT_EQ(ReplaceAllSafe(t, "ab", "bbaa", 100), TReplaceStatus::SizeLimit);
    EXPECT_LE(t.size(), 100);
    EXPECT_GT(t.size(), 96);
}

// Rules that move a byte leftwards past a run of others: the literal loop
// takes a number of steps that grows with the square of the run.
TEST(ReplaceTest, SwappedBytesOnCraftedTextMatchTheLiteralLoop)
{
    // The literal loop's budget is 4*n*n, which is 90000 for n = 150, enough for a count that
    // grows with the square of the run.
    const int n = 150;
    const QByteArray lf(n, '\n'), cr(n, '\r'), a(n, 'a'), b(n, 'b');
    struct Case {
        const char *name;
        Op op;
        QByteArray pattern, replacement, text;
    } cases[] = {
        {"LF run then CR run", Op::UnlessTag, "\n\r", "\r\n", "x" + lf + cr + "y"},
        {"after a tag each CR takes one LF with it", Op::UnlessTag, "\n\r", "\r\n",
         "<br>" + lf + cr + cr + lf + "\n\r"},
        {"after a tag, a leading CR shields the rest", Op::UnlessTag, "\n\r", "\r\n",
         "<br>\r" + lf + cr + "<i>" + lf + "\r"},
        {"ab to ba", Op::All, "ab", "ba", a + b + "ab" + a + "b"},
        {"ab to ba, safe", Op::Safe, "ab", "ba", "ba" + a + b},
        {"ab to ba after tags", Op::UnlessTag, "ab", "ba", ">" + a + b + ">b" + a + b},
    };
    // The expected text comes from the literal loop. The production operation must reach the same
    // text with status Done, not WorkLimit, on these rules.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray expected = c.text;
        ASSERT_TRUE(naive::replaceAll(expected, c.pattern, c.replacement, c.op == Op::UnlessTag,
                                      4 * n * n));
        QByteArray actual = c.text;
        EXPECT_EQ(apply(c.op, actual, c.pattern, c.replacement), TReplaceStatus::Done);
        EXPECT_EQ(actual, expected);
    }

    // Large enough that a quadratic path would not finish within the
    // test's time-out.
    const qsizetype big = 300000;
    // 300000 LFs followed by 300000 CRs: every CR moves in front of every LF.
    QByteArray t = QByteArray(big, '\n') + QByteArray(big, '\r');
    ReplaceAllUnlessTag(t, "\n\r", "\r\n");
    EXPECT_EQ(t, QByteArray(big, '\r') + QByteArray(big, '\n'));
    // After a '>' every pair is eaten. ">\n\n\r\r" becomes ">\n\r\n\r", the pair right after '>'
    // then goes to leave ">\n\r", and that pair goes too, so equal LF and CR counts leave only
    // ">".
    t = ">" + QByteArray(big, '\n') + QByteArray(big, '\r');
    ReplaceAllUnlessTag(t, "\n\r", "\r\n");
    EXPECT_EQ(t, ">");
}

// A rule no shortcut knows, on text where the literal loop would take
// quadratic time: the operation stops spending work and finishes in one
// pass, losing nothing.
TEST(ReplaceTest, WorkLimitEndsLeftwardRuns)
{
    // With n = 200000, "aab" to "baa" keeps the length and the count of 'a' in every step. So
    // stopping early still keeps 2n bytes and n 'a's, and a 'b' has reached the front.
    const qsizetype n = 200000;
    QByteArray t = QByteArray(n, 'a') + QByteArray(n, 'b');
    EXPECT_EQ(ReplaceAll(t, "aab", "baa"), TReplaceStatus::WorkLimit);
    EXPECT_EQ(t.size(), 2 * n);
    EXPECT_EQ(t.count('a'), n);
    EXPECT_TRUE(t.startsWith('b'));
}

// '&', '<' and '>' become entities, and an '&' that already starts an entity is escaped again. The
// GBK pair around '<' and the empty text come out unchanged.
TEST(EscapeHtmlTest, Cases)
{
    struct Case {
        QByteArray text, expected;
    } cases[] = {
        {"if (a<b && c>d)", "if (a&lt;b &amp;&amp; c&gt;d)"},
        {"vector<int>", "vector&lt;int&gt;"},
        {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
        {"&lt; stays readable", "&amp;lt; stays readable"},
        {"\xb0\xa1<\xb0\xa1", "\xb0\xa1&lt;\xb0\xa1"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case &c : cases) {
        QByteArray t = c.text;
        EscapeHtml(t);
        EXPECT_EQ(t, c.expected);
    }
}

// By the expected values, a cursor move ending in 'H' becomes CR LF when it carries a number,
// while a bare ESC[H and every other complete sequence vanish. An incomplete sequence at the end
// stays.
TEST(StripAnsiTest, Cases)
{
    struct Case {
        const char *name;
        QByteArray text, expected;
    } cases[] = {
        {"row 5 column 1", "x\x1b[5;1Hy", "x\r\ny"},
        {"colour", "x\x1b[1;31my", "xy"},
        {"home without column", "x\x1b[Hy", "xy"},
        {"column 11 counts as column 1", "x\x1b[3;11Hy", "x\r\ny"},
        {"ESC[1H", "\x1b[1Hy", "\r\ny"},
        {"lower-case h is not a cursor move", "x\x1b[1hy", "xy"},
        {"unterminated tail stays", "a\x1b[1mb\x1b[12", "ab\x1b[12"},
        {"bare ESC[ at the end stays", "ab\x1b[", "ab\x1b["},
        {"any letter ends it, at any distance", "a\x1b[1;2;3;4;5;6;7;8;9;10;11Jb", "ab"},
        {"GBK bytes do not end a sequence", "a\x1b[\xb0\xa1mb", "ab"},
        {"ESC left over joins the next [", "\x1b\x1b[m[1mz", "z"},
        {"lone ESC stays", "a\x1b" "b", "a\x1b" "b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray t = c.text;
        StripAnsi(t);
        EXPECT_EQ(t, c.expected);
    }
}

// ---------------------------------------------------------- differential

namespace {

// A fixed seed gives the same sequence on every run, so a failing case reproduces. below(n) needs
// n > 0.
class Gen
{
public:
    explicit Gen(unsigned seed) : m_rng(seed) {}
    int below(int n) { return int(m_rng() % unsigned(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T, size_t N> const T &pick(const T (&a)[N]) { return a[below(int(N))]; }

    // Text made of single bytes and whole pieces, so that patterns, markers
    // and tags occur often.
    QByteArray text(int maxPieces, const QList<QByteArray> &pieces, QByteArrayView bytes)
    {
        // The count of entries is from 0 to maxPieces. Each entry is a whole piece with a 25%
        // chance, otherwise one byte from bytes, and an empty piece adds nothing.
        QByteArray t;
        const int n = below(maxPieces + 1);
        for (int i = 0; i < n; ++i) {
            if (!pieces.isEmpty() && chance(25))
                t += pieces[below(int(pieces.size()))];
            else
                t += bytes[below(int(bytes.size()))];
        }
        return t;
    }

private:
    std::mt19937 m_rng;
};

struct Triple {
    QByteArray pattern, replacement;
};

// Patterns and replacements that stress the restart rules: overlapping
// ones, ones that re-create the pattern to their left, ">" and the
// marker's letters.
Triple randomRule(Gen &g)
{
    // The '>', the marker's letters "%ZEN" and the line breaks make tag drops and clashes with the
    // marker frequent.
    static const QByteArrayView bytes = "ab>%ZEN\n\r";
    auto word = [&](int maxLen) {
        QByteArray w;
        const int n = g.below(maxLen + 1);
        for (int i = 0; i < n; ++i)
            w += bytes[g.below(int(bytes.size()))];
        return w;
    };
    Triple r;
    r.pattern = word(3);
    // An empty pattern survives 20% of the time, so the empty-pattern path is exercised too.
    if (r.pattern.isEmpty() && g.chance(80))
        r.pattern = "a";
    // Six shapes of replacement, with the default covering 5. For example, pattern "ab>" in case 2
    // gives "b>a".
    switch (g.below(6)) {
    case 0: r.replacement = word(5); break;
    case 1: r.replacement = r.pattern.mid(1); break;              // shrinks, matches leftwards
    case 2: r.replacement = r.pattern.mid(1) + r.pattern.left(1); break; // rotation
    case 3: r.replacement = word(2) + r.pattern + word(2); break; // contains the pattern
    case 4: r.replacement = "%ZEBRIN%" + word(2); break;
    default: r.replacement = r.pattern.left(1) + word(3); break;
    }
    return r;
}

} // namespace

TEST(ReplaceDifferentialTest, MatchesTheLiteralLoop)
{
    Gen g(20240611);
    int compared = 0, skipped = 0;
    for (int i = 0; i < 100000; ++i) {
        // The op cycles All, Safe, UnlessTag, and every 50th case builds long text from up to 3000
        // entries.
        const Op op = Op(i % 3);
        const Triple rule = randomRule(g);
        const bool big = i % 50 == 0;
        const QByteArray text =
            g.text(big ? 3000 : 30, {rule.pattern, rule.replacement, "%ZEBRIN%", "<br>", ">"},
                   "ab>%ZEN\n\r");
        // Where a guard replaces once instead (tested above), the literal
        // loop would not end, or (ReplaceAllUnlessTag) its callers'
        // guarantee does not hold.
        const bool contained = !rule.pattern.isEmpty() && rule.replacement.contains(rule.pattern);
        // The marker route is closed when the pattern is part of the marker or the replacement
        // holds the marker.
        const bool noMarker = QByteArray(ReplaceMarker).contains(rule.pattern) ||
                              rule.replacement.contains(ReplaceMarker);
        // Containing rules are compared only for the safe replace with an open marker route; all
        // other ops skip them.
        if (contained && (op != Op::Safe || noMarker)) {
            ++skipped;
            continue;
        }
        QByteArray expected = text;
        // The literal loop's false result also skips the case.
        if (!applyNaive(op, expected, rule.pattern, rule.replacement)) {
            ++skipped;
            continue;
        }
        QByteArray actual = text;
        apply(op, actual, rule.pattern, rule.replacement);
        ++compared;
        ASSERT_EQ(actual, expected) << "op " << int(op) << " text [" << text.toStdString()
                                    << "] pattern [" << rule.pattern.toStdString()
                                    << "] replacement [" << rule.replacement.toStdString() << "]";
    }
    // At least 65000 of the 100000 cases must be compared, so that skipping cannot quietly shrink
    // the test.
    EXPECT_GT(compared, 65000) << skipped << " skipped";
    std::printf("compared %d, skipped %d\n", compared, skipped);
}

TEST(StripAnsiDifferentialTest, MatchesTheLiteralLoop)
{
    // The pieces and bytes are parts of escape sequences, a GBK pair and CR LF, so incomplete and
    // joined sequences occur. Every 40th text is long.
    Gen g(77);
    const QList<QByteArray> pieces = {"\x1b[", "\x1b[5;1H", "\x1b[1;32m", "\x1b[0m", "\x1b[11H",
                                      "\xb0\xa1", "\r\n"};
    for (int i = 0; i < 40000; ++i) {
        const QByteArray text = g.text(i % 40 == 0 ? 2000 : 40, pieces, "\x1b[;1H5mKax\xb0\n");
        QByteArray expected = text;
        naive::stripAnsi(expected);
        QByteArray actual = text;
        StripAnsi(actual);
        ASSERT_EQ(actual, expected) << "text [" << text.toStdString() << "]";
    }
}
