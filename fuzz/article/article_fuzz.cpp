// The article path: the text operations, the escape conversions (in both
// looks), the line ends of a download, the page builder and the keyword
// test, on any text with patterns, rules and
// keywords taken from the input.
//
// Each result is compared with the deliberately literal implementation the
// article tests keep (tests/article/naive.h) wherever that finishes within
// a small budget, and checked against what the operation promises in its
// header whatever the size: a finished replace leaves no occurrence, no
// text grows past its limit, the page has its frame. Under libFuzzer each
// operation also has a time budget per kilobyte of text it reads and
// writes, so that a superlinear path shows as a finding; the text is
// sometimes repeated up to 64 KiB to make such a path visible.

#include "../common/fuzzinput.h"

#include "text/ansihtml.h"
#include "text/articlepage.h"
#include "article/naive.h"
#include "text/textops.h"

#include <ctime>

using namespace trevant;
using namespace trevant::fuzz;

namespace {

// Texts up to this size are also run through the literal implementation.
constexpr qsizetype LiteralMaxSize = 2048;
constexpr int LiteralSteps = 300;
const QByteArray AppPath = "/usr/share/trevant/";

// The processor time of the thread, so that time the machine gives to
// others does not count.
qint64 ThreadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A clock per operation; only a fuzzing build enforces the budget, since
// the replay runs in builds of any speed.
class TBudget
{
public:
    void Check(const char *what, qsizetype bytes) const
    {
#ifdef TREVANT_FUZZING
        const qint64 ms = ThreadMs() - start;
        const qint64 budget = 100 + 4 * (bytes / 1024);
        FUZZ_CHECK_MSG(ms <= budget, "%s took %lld ms for %lld bytes (budget %lld ms)", what,
                       (long long)ms, (long long)bytes, (long long)budget);
#else
        (void)what;
        (void)bytes;
#endif
    }

private:
    qint64 start = ThreadMs();
};

// A short pattern or replacement: pieces that occur in articles, or bytes.
QByteArray Piece(TFuzzInput &in, int maxBytes)
{
    static const char *const pieces[] = {
        "\x1b[",  "\x1b[0m", "\x1b[m",  "\x1b[1;32m", "\x1b[5;1H", "\n\r", "\r\n", "\n\n",
        "<p>",    "<p><p>",  ">",       "%PATH%",     "%ZEBRIN%",  "[:",   ":]",   "\xb0\xa1",
        "a",      "aa",      "ab",      "ba",         "",          "&",    "<",    "%",
    };
    if (in.Bool())
        return pieces[in.Range(0, int(std::size(pieces)) - 1)];
    QByteArray p;
    for (int n = in.Range(0, maxBytes); n > 0; --n)
        p.append(char(in.Byte()));
    return p;
}

bool LiteralReplace(int op, QByteArray &t, const QByteArray &p, const QByteArray &r)
{
    switch (op) {
    case 0: return naive::replaceAll(t, p, r, false, LiteralSteps);
    case 1:
        if (p.isEmpty() || !r.contains(p))
            return naive::replaceAll(t, p, r, false, LiteralSteps);
        return naive::replaceAll(t, p, ReplaceMarker, false, LiteralSteps)
               && naive::replaceAll(t, ReplaceMarker, r, false, LiteralSteps);
    default: return naive::replaceAll(t, p, r, true, LiteralSteps);
    }
}

void CheckReplace(TFuzzInput &in, const QByteArray &text)
{
    const int op = in.Range(0, 2);
    const QByteArray pattern = Piece(in, 4);
    const QByteArray replacement = Piece(in, 6);
    const qsizetype limit = in.Range(0, 7) == 0 ? text.size() + in.Range(0, 64) : -1;
    const qsizetype maxSize = limit < 0 ? GrowthLimit(text.size()) : limit;

    QByteArray out = text;
    TBudget budget;
    TReplaceStatus status = TReplaceStatus::Done;
    switch (op) {
    case 0: status = ReplaceAll(out, pattern, replacement, limit); break;
    case 1: status = ReplaceAllSafe(out, pattern, replacement, limit); break;
    default: status = ReplaceAllUnlessTag(out, pattern, replacement, limit); break;
    }
    budget.Check("a replace", text.size() + out.size());

    FUZZ_CHECK(out.size() <= std::max(maxSize, text.size()));
    if (pattern.isEmpty())
        FUZZ_CHECK(out == text && status == TReplaceStatus::Done);
    // A finished replace whose replacement cannot bring the pattern back
    // leaves no occurrence (the literal loop ends only there).
    if (status == TReplaceStatus::Done && !pattern.isEmpty() && !replacement.contains(pattern))
        FUZZ_CHECK_MSG(!out.contains(pattern), "op %d", op);

    if (text.size() > LiteralMaxSize || status != TReplaceStatus::Done)
        return;
    QByteArray expected = text;
    if (LiteralReplace(op, expected, pattern, replacement)
        && (op == 1 || !replacement.contains(pattern)))
        FUZZ_CHECK_MSG(out == expected, "op %d", op);
}

void CheckConversions(TFuzzInput &in, const QByteArray &text)
{
    const bool literal = text.size() <= LiteralMaxSize;
    switch (in.Range(0, 4)) {
    case 0: {
        QByteArray out = text;
        TBudget budget;
        StripAnsi(out);
        budget.Check("StripAnsi", text.size());
        FUZZ_CHECK(out.size() <= text.size() + text.size() / 2);
        if (literal) {
            QByteArray expected = text;
            naive::stripAnsi(expected);
            FUZZ_CHECK(out == expected);
        }
        break;
    }
    case 1: {
        QByteArray out = text;
        TBudget budget;
        EscapeHtml(out);
        budget.Check("EscapeHtml", out.size());
        FUZZ_CHECK(!out.contains('<') && !out.contains('>'));
        if (literal) {
            QByteArray expected = text;
            naive::escapeHtml(expected);
            FUZZ_CHECK(out == expected);
        }
        break;
    }
    case 2: {
        QByteArray out = text;
        TBudget budget;
        ConvertAnsiToHTML(out);
        budget.Check("ConvertAnsiToHTML", text.size() + out.size());
        FUZZ_CHECK(!out.contains("\x1b["));
        if (literal) {
            QByteArray expected = text;
            naive::convertAnsiToHTML(expected);
            FUZZ_CHECK(out == expected);
        }
        break;
    }
    case 3: {
        // The terminal's look: no sequence left, every span closed, and a
        // bounded growth (a span's tags per sequence at most).
        QByteArray out = text;
        TBudget budget;
        ConvertAnsiToTerminalHTML(out);
        budget.Check("ConvertAnsiToTerminalHTML", text.size() + out.size());
        FUZZ_CHECK(!out.contains('\x1b'));
        if (!text.contains('<'))
            FUZZ_CHECK(out.count("<span") == out.count("</span>"));
        FUZZ_CHECK(out.size() <= 24 * text.size() + 64);
        break;
    }
    case 4: {
        // Line ends: every LF now follows a CR, and nothing else changed.
        QByteArray out = text;
        NormalizeLineEnds(out);
        FUZZ_CHECK(out.size() <= 2 * text.size());
        for (qsizetype i = 0; i < out.size(); ++i)
            if (out[i] == '\n')
                FUZZ_CHECK(i > 0 && out[i - 1] == '\r');
        QByteArray a = out, b = text;
        a.replace("\r", "");
        a.replace("\n", "");
        b.replace("\r", "");
        b.replace("\n", "");
        FUZZ_CHECK(a == b);
        break;
    }
    }
}

// Lower-cases A-Z as the keyword test does: the two bytes of a GBK
// character are left alone.
QByteArray KeywordLower(const QByteArray &s)
{
    QByteArray out = s;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < out.size())
            ++i;
        else if (c >= 'A' && c <= 'Z')
            out[i] = char(c + 32);
    }
    return out;
}

void CheckPage(TFuzzInput &in, const QByteArray &text)
{
    // The rules as a ReplaceRule.xml file would give them: texts in CDATA
    // sections, read back by the file's reader (which trims them).
    QByteArray ruleFile = "<ReplaceRules>";
    for (int n = in.Range(0, 4); n > 0; --n) {
        ruleFile += "<rule><pattern><![CDATA[" + Piece(in, 4) + "]]></pattern>";
        ruleFile += "<replacement><![CDATA[" + Piece(in, 8) + "]]></replacement></rule>";
    }
    ruleFile += "</ReplaceRules>";
    TXmlDocument ruleDocument;
    ruleDocument.loadFromData(ruleFile);
    const TReplaceRules rules = ReadReplaceRules(ruleDocument);
    QByteArray keywordFile;
    for (int n = in.Range(0, 3); n > 0; --n) {
        keywordFile += Piece(in, 6);
        keywordFile += in.Bool() ? "\r\n" : "\n";
    }
    const TKeywordList keywords = ParseKeywordList(keywordFile);

    TBudget keywordBudget;
    const bool html = IsHTMLArticle(text, keywords);
    keywordBudget.Check("IsHTMLArticle", text.size() + keywordFile.size());
    if (text.size() <= LiteralMaxSize) {
        bool expected = false;
        const QByteArray lowered = KeywordLower(text);
        for (const QByteArray &k : keywords)
            expected = expected || (!k.isEmpty() && lowered.contains(KeywordLower(k)));
        FUZZ_CHECK(html == expected);
    }

    const bool asHtml = in.Bool() ? html : in.Bool();
    TBudget budget;
    const TArticlePage page = BuildArticlePage(text, AppPath, rules, asHtml);
    budget.Check("BuildArticlePage", text.size() + page.Html.size());
    QByteArray head = ArticlePageHead(AppPath);
    QByteArray tail = ArticlePageEnd;
    if (!asHtml) {
        head += "<pre>";
        tail.prepend("</pre>");
    }
    FUZZ_CHECK(page.Html.startsWith(head) && page.Html.endsWith(tail));
    FUZZ_CHECK(!page.ScriptsAllowed);
    if (text.size() > LiteralMaxSize || !page.Status.isEmpty())
        return;

    // The page builder's passes, literally.
    QByteArray expected = text;
    if (!asHtml)
        naive::escapeHtml(expected);
    bool ended = naive::replaceAll(expected, "\n\r", "\r\n", true, LiteralSteps)
                 && naive::replaceAll(expected, "\x1b[0m", "</font></i></b>", true, LiteralSteps)
                 && naive::replaceAll(expected, "\x1b[m", "</font></i></b>", true, LiteralSteps)
                 && naive::replaceAll(expected, "\x1b[37m", "</font></i></b>", true, LiteralSteps)
                 && naive::replaceAll(expected, "\x1b[5;1H", "<hr>", true, LiteralSteps);
    naive::convertAnsiToHTML(expected);
    for (const TReplaceRule &r : rules) {
        QByteArray replacement = r.Replacement;
        if (!naive::replaceAll(replacement, "%PATH%", AppPath, false, LiteralSteps))
            return;
        ended = ended && LiteralReplace(1, expected, r.Pattern, replacement);
    }
    ended = ended && naive::replaceAll(expected, "\n\n", "\n", false, LiteralSteps)
            && naive::replaceAll(expected, "<p><p>", "<p>", false, LiteralSteps);
    if (ended)
        FUZZ_CHECK(page.Html == head + expected + tail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The last bytes (at most 40, at most half) steer; the rest is the text.
    const size_t steering = std::min<size_t>(size / 2, 40);
    TFuzzInput in(data + size - steering, steering);
    const unsigned mode = in.Byte();
    const unsigned repeat = in.Byte();
    QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size - steering));
    // Now and then the text repeated to 64 KiB, for the time budget.
    if (repeat % 8 == 1 && !text.isEmpty()) {
        const QByteArray unit = text;
        while (text.size() + unit.size() <= 64 * 1024)
            text += unit;
    }
    switch (mode % 3) {
    case 0: CheckReplace(in, text); break;
    case 1: CheckConversions(in, text); break;
    case 2: CheckPage(in, text); break;
    }
    return 0;
}
