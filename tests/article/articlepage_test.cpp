// The article page: whole pages byte for byte, the page builder against the
// literal pipeline, the keyword test, and the trevant-article tool.

#include "text/articlepage.h"
#include "text/textops.h"
#include "naive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <random>

using namespace trevant;

namespace {

// The exact head for AppPath in the plain look: GB2312 charset, a policy forbidding scripts and
// objects, then the style sheet and background under the data folder. The runs of spaces are part
// of the expected bytes.
const QByteArray Head = "<HTML><HEAD><meta http-equiv='Content-Type' content='text/html; "
                        "charset=gb2312'><meta http-equiv='Content-Security-Policy' "
                        "content=\"script-src 'none'; object-src 'none'\">     "
                        "<link rel=stylesheet type=text/css "
                        "href=\"/usr/share/trevant/css/style.css\"></HEAD>     <BODY "
                        "background=\"/usr/share/trevant/css/bbsback.jpg\">";
const QByteArray AppPath = "/usr/share/trevant/";
// The two rules wrap an emoticon name, so "[:01:]" becomes an img tag for icon/01.gif under the
// data folder.
const TReplaceRules EmoticonRules = {{"[:", "<img src=\"%PATH%icon/"}, {":]", ".gif\">"}};

} // namespace

// Each case gives the article, whether it is an HTML article, and the exact text expected between
// Head and "</BODY></HTML>".
TEST(ArticlePageTest, WholePages)
{
    struct Case {
        const char *name;
        QByteArray article;
        bool htmlArticle;
        QByteArray body;
    } cases[] = {
        {"preformatted article",
         "\x1b[1;33mTitle\x1b[0m\x1b[m\r\n\n\rline\x1b[5;1Hnext [:01:]\n\n\n", false,
         "<pre><b>Title</font></i></b>\r\r\nline<hr>next "
         "<img src=\"/usr/share/trevant/icon/01.gif\">\n</pre>"},
        {"HTML article, paragraph runs collapse", "\x1b[1;1H\x1b[2;1Hx<p><p>y", true,
         "<p>x<p>y"},
        {"two resets give one closing group", "a\x1b[0m\x1b[mb", true, "a</font></i></b>b"},
        {"reset to white and the rule after a tag drop", "<i>\x1b[37m\x1b[5;1Hz", true, "<i>z"},
        {"empty article", "", false, "<pre></pre>"},
        // The article's own markup characters are text in a preformatted
        // page; the tags of the conversion and the rules stay tags.
        {"comparison in code", "\x1b[1;32mif (a<b && c>d)\x1b[m [:01:]", false,
         "<pre><font color=green>if (a&lt;b &amp;&amp; c&gt;d)</font></i></b> "
         "<img src=\"/usr/share/trevant/icon/01.gif\"></pre>"},
        {"script line and template argument", "<script>alert(1)</script>\n\rvector<int>", false,
         "<pre>&lt;script&gt;alert(1)&lt;/script&gt;\r\nvector&lt;int&gt;</pre>"},
        {"an escaped > is no tag: the reset after it stays", "->\x1b[0m", false,
         "<pre>-&gt;</font></i></b></pre>"},
        {"an HTML article keeps its markup", "<b>a&amp;b</b>", true, "<b>a&amp;b</b>"},
        // Only the rules' "%PATH%" becomes the data folder.
        {"the article's own %PATH% stays", "%PATH%css [:x:]", true,
         "%PATH%css <img src=\"/usr/share/trevant/icon/x.gif\">"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TArticlePage page = BuildArticlePage(c.article, AppPath, EmoticonRules,
                                                   c.htmlArticle);
        EXPECT_EQ(page.Html, Head + c.body + "</BODY></HTML>");
        // Status stays empty for these inputs. RuleGrowthIsCapped shows it filled when the growth
        // cap is reached.
        EXPECT_TRUE(page.Status.isEmpty());
        EXPECT_FALSE(page.ScriptsAllowed);
    }
}

// The terminal's look: spans whose classes name the colours and
// attributes the terminal would show; everything but the colours converts
// as in the other look, and the replace rules still apply.
TEST(ArticlePageTest, TerminalColours)
{
    // Colour classes are fgN for a normal foreground, fgbN for a bold one and bgN for a
    // background, with ul and blink for the other attributes. In "\x1b[7m", reverse video gives
    // fg0 bg7.
    struct Case {
        const char *name;
        QByteArray article, body;
    } cases[] = {
        {"bold yellow, then reset", "\x1b[1;33mTitle\x1b[0m plain",
         "<span class=\"fgb3\">Title</span> plain"},
        {"background", "\x1b[37;44m blue \x1b[m.", "<span class=\"bg4\"> blue </span>."},
        {"reverse video swaps the colours", "\x1b[7mrev\x1b[27m\x1b[31;7mred",
         "<span class=\"fg0 bg7\">rev</span><span class=\"fg0 bg1\">red</span>"},
        {"underline and blink", "\x1b[4;5;31mx", "<span class=\"fg1 ul blink\">x</span>"},
        {"bright codes 90-97", "\x1b[91mr\x1b[39;49mw", "<span class=\"fgb1\">r</span><span class=\"fgb7\">w</span>"},
        // White after bold stays bold, as on the terminal.
        {"white is a colour, not a reset", "\x1b[1;31mA\x1b[37mB",
         "<span class=\"fgb1\">A</span><span class=\"fgb7\">B</span>"},
        {"a move to column 1 ends the span", "\x1b[32ma\x1b[3;1Hb",
         "<span class=\"fg2\">a</span><p><span class=\"fg2\">b</span>"},
        {"erasures go inside a span", "\x1b[32ma\x1b[Kb", "<span class=\"fg2\">ab</span>"},
        {"the row-5 rule and the replace rules", "\x1b[5;1H\x1b[36m[:01:]\x1b[m",
         "<hr><span class=\"fg6\"><img src=\"/usr/share/trevant/icon/01.gif\"></span>"},
        {"a sequence without a final letter", "x\x1b[12", "x[12"},
        {"other escapes go", "\x1b" "7a\x1b" "8b\x1b", "ab"},
        {"the article's markup is text", "\x1b[31m<b>", "<span class=\"fg1\">&lt;b&gt;</span>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fifth argument selects the terminal look; the page then carries
        // ArticlePageHead(AppPath, true) and always wraps the body in <pre>.
        const TArticlePage page = BuildArticlePage(c.article, AppPath, EmoticonRules, false, true);
        EXPECT_EQ(page.Html, ArticlePageHead(AppPath, true) + "<pre>" + c.body + "</pre></BODY></HTML>");
    }
    const QByteArray head = ArticlePageHead(AppPath, true);
    EXPECT_TRUE(head.contains("<BODY class=terminal background="));
    // The built-in look stands before the user's style sheet, which may
    // restyle every class.
    EXPECT_LT(head.indexOf(".fg1{"), head.indexOf("css/style.css"));
    // The background colour for class bg4 is fixed in the built-in style.
    EXPECT_TRUE(head.contains(".bg4{background-color:#000080}"));
}

// A downloaded article's line ends made CR LF keep its blank lines on
// the page, which the builder's collapse of LF runs would otherwise take.
TEST(ArticlePageTest, BlankLinesOfADownloadedArticle)
{
    // The input mixes LF CR pairs, a lone LF after an erase sequence, and CR LF. NormalizeLineEnds
    // turns every LF CR pair and every lone LF into CR LF and keeps existing CR LF pairs.
    QByteArray text = "a\n\r\n\rb\n\r\x1b[K\nc\r\n\r\nd";
    NormalizeLineEnds(text);
    EXPECT_EQ(text, "a\r\n\r\nb\r\n\x1b[K\r\nc\r\n\r\nd");
    QByteArray body = BuildArticlePage(text, AppPath, {}, false).Html;
    // "<pre>" is five bytes, so mid starts right after it, and chop removes the fixed tail,
    // leaving only the body.
    body = body.mid(body.indexOf("<pre>") + 5);
    body.chop(QByteArray("</pre></BODY></HTML>").size());
    // As the browser reads line ends: CR LF and a lone CR are each one.
    body.replace("\r\n", "\n");
    body.replace('\r', '\n');
    // The erase sequence is gone, and each of the three blank lines survives as an empty line.
    EXPECT_EQ(body, "a\n\nb\n\nc\n\nd");
}

// A rule whose replacements keep making new matches: the page stops
// growing at the limit, says why, and is still a whole page.
TEST(ArticlePageTest, RuleGrowthIsCapped)
{
    // In "aab" each replacement of "ab" leaves an 'a' before a new "ab", so the text keeps growing
    // until the limit that GrowthLimit gives for the 7-byte article.
    const TArticlePage page = BuildArticlePage("x aab y", AppPath, {{"ab", "bbaa"}}, false);
    EXPECT_FALSE(page.Status.isEmpty());
    // The 30 covers "<pre>" and "</pre></BODY></HTML>", which are 25 bytes together.
    EXPECT_LE(page.Html.size(), GrowthLimit(7) + Head.size() + 30);
    // The text before and after the growing part is intact, and the page still closes properly.
    EXPECT_TRUE(page.Html.startsWith(Head + "<pre>x "));
    EXPECT_TRUE(page.Html.endsWith(" y</pre></BODY></HTML>"));
}

// ArticleAppPath adds a trailing slash only when it is missing and returns the folder as GBK
// bytes; the third case is a non-ASCII name.
TEST(ArticlePageTest, AppPathIsGbkWithTrailingSlash)
{
    EXPECT_EQ(ArticleAppPath("/opt/trevant"), "/opt/trevant/");
    EXPECT_EQ(ArticleAppPath("/opt/trevant/"), "/opt/trevant/");
    EXPECT_EQ(ArticleAppPath(QString::fromUtf8("/home/\xe7\x94\xa8/")), "/home/\xd3\xc3/");
    EXPECT_EQ(ArticlePageHead(AppPath), Head);
}

// A data folder whose name holds quotes, ampersands or URL characters
// still gives whole attribute values that name files inside it.
TEST(ArticlePageTest, AppPathIsEscapedForAttributesAndUrls)
{
    // Quotes, ampersand, apostrophe and angle brackets become entities. '%', '#' and '?' become
    // %25, %23 and %3F.
    EXPECT_EQ(ArticleAppPath(R"(/home/a"b&c'd<e>/)"), "/home/a&quot;b&amp;c&#39;d&lt;e&gt;/");
    EXPECT_EQ(ArticleAppPath("/data/50%#1?x"), "/data/50%25%231%3Fx/");
    // A GBK character whose second byte is ASCII stays whole.
    EXPECT_EQ(ArticleAppPath(QString::fromUtf8("/\xe4\xb8\x82/")), "/\x81\x40/");

    const QByteArray head = ArticlePageHead(ArticleAppPath(R"(/x/"&"/)"));
    // The head holds four double quotes plus those in PageScriptPolicy, so the quotes of the
    // folder name added none.
    EXPECT_EQ(head.count('"'), 4 + QByteArray(PageScriptPolicy).count('"')) << head.constData();
    const TArticlePage page = BuildArticlePage("[:01:]", ArticleAppPath(R"(/x/"q"/)"),
                                               {{"[:", R"(<img src="%PATH%icon/)"}, {":]", R"(.gif">)"}},
                                               false);
    // The escaped folder reaches the page through a rule's %PATH%, and the src value still ends
    // where it should.
    EXPECT_TRUE(page.Html.contains(R"(<img src="/x/&quot;q&quot;/icon/01.gif">)")) << page.Html.constData();
}

// The builder against the same steps done by the literal operations.
TEST(ArticlePageDifferentialTest, MatchesTheLiteralPipeline)
{
    // The expected page is built by the naive steps in a fixed order. The article is escaped
    // unless it is HTML, then the fixed replacements run, then the escape conversion, then each
    // rule, then the collapse of "\n\n" and "<p><p>".
    std::mt19937 rng(99);
    const QByteArray pieces[] = {"\x1b[0m",  "\x1b[m",    "\x1b[37m", "\x1b[5;1H", "\x1b[1;32m",
                                 "\x1b[1H",  "\n\r",      "\r\n",     "<p>",       "<br>",
                                 "[:01:]",   "\xb0\xa1",  "%PATH%",   "%ZEBRIN%",  "\n\n"};
    const QByteArrayView bytes = "ab>\n\r\x1b[;1m";
    // The four rule sets are: none; the emoticons; growing rules, where "a" doubles, each LF gains
    // "<br>" and '&' becomes the data folder; and rules that delete '>' or make tags.
    const TReplaceRules ruleSets[] = {
        {},
        EmoticonRules,
        {{"a", "aa"}, {"\n", "<br>\n"}, {"&", "%PATH%"}},
        {{">", ""}, {"b", "<p>"}},
    };
    for (int i = 0; i < 8000; ++i) {
        QByteArray text;
        const int n = int(rng() % (i % 50 == 0 ? 2000 : 40));
        for (int k = 0; k < n; ++k)
            text += rng() % 3 == 0 ? pieces[rng() % std::size(pieces)]
                                   : QByteArray(1, bytes[rng() % bytes.size()]);
        const TReplaceRules &rules = ruleSets[i % std::size(ruleSets)];
        // Odd iterations are HTML articles; even ones are escaped and preformatted.
        const bool html = i % 2;

        QByteArray expected = text;
        if (!html)
            naive::escapeHtml(expected);
        // The && chains stop at the first step that returns false. Such a text gets no expected
        // page and is skipped at 389.
        bool ended = naive::replaceAll(expected, "\n\r", "\r\n", true) &&
                     naive::replaceAll(expected, "\x1b[0m", "</font></i></b>", true) &&
                     naive::replaceAll(expected, "\x1b[m", "</font></i></b>", true) &&
                     naive::replaceAll(expected, "\x1b[37m", "</font></i></b>", true) &&
                     naive::replaceAll(expected, "\x1b[5;1H", "<hr>", true);
        naive::convertAnsiToHTML(expected);
        for (const TReplaceRule &r : rules) {
            // %PATH% is resolved in a copy of the replacement, never in the article, so the
            // article's own %PATH% stays.
            QByteArray replacement = r.Replacement;
            naive::replaceAll(replacement, "%PATH%", AppPath);
            ended = ended && naive::replaceAllSafe(expected, r.Pattern, replacement);
        }
        ended = ended && naive::replaceAll(expected, "\n\n", "\n") &&
                naive::replaceAll(expected, "<p><p>", "<p>");
        if (!ended)
            continue;
        // HTML articles get no <pre> wrapper.
        expected = Head + (html ? "" : "<pre>") + expected + (html ? "" : "</pre>") +
                   "</BODY></HTML>";

        ASSERT_EQ(BuildArticlePage(text, AppPath, rules, html).Html, expected)
            << "article [" << text.toStdString() << "]";
    }
}

// ------------------------------------------------------------- keywords

TEST(KeywordTest, ParsingTheList)
{
    // CR LF, a lone CR and a lone LF each end one line, but LF CR ends two. A final line end adds
    // no empty entry. Spaces and empty lines are kept.
    struct Case {
        const char *name;
        QByteArray file;
        TKeywordList expected;
    } cases[] = {
        {"three line ends", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"final line end adds no line", "x\r\n", {"x"}},
        {"spaces are part of the keyword", " html \n", {" html "}},
        {"empty lines are kept as empty", "a\r\n\r\nb", {"a", "", "b"}},
        {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"empty file", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseKeywordList(c.file), c.expected);
    }
}

// IsHTMLArticle is true when any non-empty keyword occurs in the text, with ASCII letters compared
// regardless of case.
TEST(KeywordTest, IsHTMLArticle)
{
    struct Case {
        const char *name;
        QByteArray text;
        TKeywordList keywords;
        bool expected;
    } cases[] = {
        {"case does not matter", "x <HtMl> y", {"<html>"}, true},
        {"keyword written in upper case", "<body bgcolor=x>", {"<BODY"}, true},
        {"trailing space is part of the keyword", "only <html> here", {"html "}, false},
        {"empty lines never match", "anything", {"", ""}, false},
        {"no keywords", "<html>", {}, false},
        {"later keyword matches", "a <img src=x>", {"<table", "<img"}, true},
        {"GBK keyword", "\xb3\xac\xce\xc4\xb1\xbe\xce\xc4\xd5\xc2", {"\xce\xc4\xd5\xc2"}, true},
        // A GBK character whose second byte is an ASCII capital stays as it
        // is: it does not turn into another character that happens to end
        // in the lower-case letter.
        {"double-byte characters stay intact", "\x81\x41", {"\x81\x61"}, false},
        {"an ASCII letter after a character is lowered", "\xb0\xa1" "A", {"\xb0\xa1" "a"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsHTMLArticle(c.text, c.keywords), c.expected);
    }
}

// The one-pass matcher against a search per keyword, on keyword sets
// whose keywords overlap, nest and share their ends.
TEST(KeywordTest, MatchesASearchPerKeyword)
{
    std::mt19937 rng(5);
    // The bytes include both cases of letters, '<' and GBK bytes, so keywords overlap, nest, and
    // can follow a lead byte.
    const QByteArrayView bytes = "abAB<\xb0\xa1";
    auto word = [&](int maxLen) {
        QByteArray w;
        // Every word has at least one byte, because an empty keyword would be found in any text by
        // contains yet never counts as a match.
        for (int n = 1 + int(rng() % unsigned(maxLen)); n > 0; --n)
            w += bytes[rng() % bytes.size()];
        return w;
    };
    // Lower-cases ASCII capitals only. The byte after a GBK lead byte (0x81 to 0xFE) is skipped,
    // so a second byte that is an ASCII capital keeps its value.
    auto lower = [](QByteArray s) {
        for (qsizetype i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            // A lead byte as the last byte has no second byte and is left alone.
            if (c >= 0x81 && c <= 0xFE && i + 1 < s.size())
                ++i;
            else if (c >= 'A' && c <= 'Z')
                s[i] = char(c + 32);
        }
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        TKeywordList keywords;
        for (int k = int(rng() % 5); k > 0; --k)
            keywords.append(word(5));
        const QByteArray text = word(30);
        bool expected = false;
        for (const QByteArray &k : keywords)
            expected = expected || lower(text).contains(lower(k));
        ASSERT_EQ(IsHTMLArticle(text, keywords), expected)
            << "text [" << text.toStdString() << "] keywords "
            << keywords.join('|').toStdString();
    }
}

// The shipped keyword file must tell a full HTML page from an escape-coloured plain article. A
// missing file gives an empty list.
TEST(KeywordTest, ShippedKeywordFile)
{
    const TKeywordList list = LoadKeywordList(TREVANT_SOURCE_DIR "/data/HTMLAction.txt");
    ASSERT_FALSE(list.isEmpty());
    EXPECT_TRUE(IsHTMLArticle("<HTML><BODY>hi</BODY></HTML>", list));
    EXPECT_FALSE(IsHTMLArticle("\x1b[1;32mplain article\x1b[m\r\n", list));
    EXPECT_TRUE(LoadKeywordList("/nonexistent/HTMLAction.txt").isEmpty());
}

// ------------------------------------------------------------------ tool

namespace {

// exitCode is -1 when the tool did not exit normally, so it can never equal an expected code.
struct ToolRun {
    int exitCode;
    QByteArray out;
};

ToolRun runTool(const QStringList &args, const QString &dir)
{
    QProcess p;
    // The tool runs in the temporary folder, so the relative file names in the arguments resolve
    // there.
    p.setWorkingDirectory(dir);
    p.start(TREVANT_ARTICLE_TOOL, args);
    // waitForFinished waits at most 30 seconds.
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

// Writes the bytes to a file in the temporary folder and fails the test if the file cannot be
// opened.
void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(ArticleToolTest, ConvertsFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path() + '/';
    const QByteArray article = "\x1b[1;32m<HTML> page\x1b[m [:01:]\n\n";
    writeFile(d + "in.txt", article);
    writeFile(d + "rules.xml", "<r><x><a>[:</a><b><![CDATA[<img src=\"%PATH%icon/]]></b></x>"
                               "<x><a>:]</a><b><![CDATA[.gif\">]]></b></x></r>");
    writeFile(d + "keys.txt", "<table\r\n<html>\r\n");
    writeFile(d + "nokeys.txt", "<table\r\n");
    QDir(d).mkdir("data");
    // The expected pages use the absolute data folder with a slash, so the tool must turn the
    // relative "--app-path data" into exactly that.
    const QByteArray app = QFile::encodeName(d + "data/");

    auto page = [&](bool html) {
        return BuildArticlePage(article, app,
                                {{"[:", "<img src=\"%PATH%icon/"}, {":]", ".gif\">"}}, html)
            .Html;
    };
    const QStringList common = {"--rules", "rules.xml", "--app-path", "data"};
    // Exit code 2 marks wrong arguments, such as both modes or no input file. Exit code 1 marks a
    // file that cannot be read. Neither writes a page.
    struct Case {
        const char *name;
        QStringList args;
        int exitCode;
        QByteArray out;
    } cases[] = {
        {"plain: <pre>", common + QStringList{"in.txt"}, 0, page(false)},
        {"forced HTML", common + QStringList{"--html-article", "in.txt"}, 0, page(true)},
        {"auto with a keyword", common + QStringList{"--auto", "--keywords", "keys.txt", "in.txt"},
         0, page(true)},
        {"auto without", common + QStringList{"--auto", "--keywords", "nokeys.txt", "in.txt"}, 0,
         page(false)},
        {"both modes", common + QStringList{"--auto", "--html-article", "in.txt"}, 2, ""},
        {"no input", common, 2, ""},
        {"missing input", common + QStringList{"nothere.txt"}, 1, ""},
        {"missing rules file", QStringList{"--rules", "none.xml", "in.txt"}, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = runTool(c.args, d);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, c.out);
    }
}
