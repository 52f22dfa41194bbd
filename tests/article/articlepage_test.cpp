// The article page: whole pages byte for byte, the page builder against the
// literal pipeline, the keyword test, and the trevant-article tool.

#include "article/articlepage.h"
#include "naive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <random>

using namespace trevant;

namespace {

const QByteArray Head = "<HTML><HEAD><meta http-equiv='Content-Type' content='text/html; "
                        "charset=gb2312'>     <link rel=stylesheet type=text/css "
                        "href=\"/usr/share/trevant/css/style.css\"></HEAD>     <BODY "
                        "background=\"/usr/share/trevant/css/bbsback.jpg\">";
const QByteArray AppPath = "/usr/share/trevant/";
const TReplaceRules EmoticonRules = {{"[:", "<img src=\"%PATH%icon/"}, {":]", ".gif\">"}};

} // namespace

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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray t = c.article;
        BuildArticlePage(t, AppPath, EmoticonRules, c.htmlArticle);
        EXPECT_EQ(t, Head + c.body + "</BODY></HTML>");
    }
}

TEST(ArticlePageTest, AppPathIsGbkWithTrailingSlash)
{
    EXPECT_EQ(ArticleAppPath("/opt/trevant"), "/opt/trevant/");
    EXPECT_EQ(ArticleAppPath("/opt/trevant/"), "/opt/trevant/");
    EXPECT_EQ(ArticleAppPath(QString::fromUtf8("/home/\xe7\x94\xa8/")), "/home/\xd3\xc3/");
    EXPECT_EQ(ArticlePageHead(AppPath), Head);
}

// The builder against the same steps done by the literal operations.
TEST(ArticlePageDifferentialTest, MatchesTheLiteralPipeline)
{
    std::mt19937 rng(99);
    const QByteArray pieces[] = {"\x1b[0m",  "\x1b[m",    "\x1b[37m", "\x1b[5;1H", "\x1b[1;32m",
                                 "\x1b[1H",  "\n\r",      "\r\n",     "<p>",       "<br>",
                                 "[:01:]",   "\xb0\xa1",  "%PATH%",   "%ZEBRIN%",  "\n\n"};
    const QByteArrayView bytes = "ab>\n\r\x1b[;1m";
    const TReplaceRules ruleSets[] = {
        {},
        EmoticonRules,
        {{"a", "aa"}, {"\n", "<br>\n"}},
        {{">", ""}, {"b", "<p>"}},
    };
    for (int i = 0; i < 8000; ++i) {
        QByteArray text;
        const int n = int(rng() % (i % 50 == 0 ? 2000 : 40));
        for (int k = 0; k < n; ++k)
            text += rng() % 3 == 0 ? pieces[rng() % std::size(pieces)]
                                   : QByteArray(1, bytes[rng() % bytes.size()]);
        const TReplaceRules &rules = ruleSets[i % std::size(ruleSets)];
        const bool html = i % 2;

        QByteArray expected = text;
        bool ended = naive::replaceAll(expected, "\n\r", "\r\n", true) &&
                     naive::replaceAll(expected, "\x1b[0m", "</font></i></b>", true) &&
                     naive::replaceAll(expected, "\x1b[m", "</font></i></b>", true) &&
                     naive::replaceAll(expected, "\x1b[37m", "</font></i></b>", true) &&
                     naive::replaceAll(expected, "\x1b[5;1H", "<hr>", true);
        naive::convertAnsiToHTML(expected);
        for (const TReplaceRule &r : rules)
            ended = ended && naive::replaceAllSafe(expected, r.Pattern, r.Replacement);
        ended = ended && naive::replaceAllSafe(expected, "%PATH%", AppPath) &&
                naive::replaceAll(expected, "\n\n", "\n") &&
                naive::replaceAll(expected, "<p><p>", "<p>");
        if (!ended)
            continue;
        expected = Head + (html ? "" : "<pre>") + expected + (html ? "" : "</pre>") +
                   "</BODY></HTML>";

        QByteArray actual = text;
        BuildArticlePage(actual, AppPath, rules, html);
        ASSERT_EQ(actual, expected) << "article [" << text.toStdString() << "]";
    }
}

// ------------------------------------------------------------- keywords

TEST(KeywordTest, ParsingTheList)
{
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

struct ToolRun {
    int exitCode;
    QByteArray out;
};

ToolRun runTool(const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(TREVANT_ARTICLE_TOOL, args);
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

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
    const QByteArray app = QFile::encodeName(d + "data/");

    auto page = [&](bool html) {
        QByteArray t = article;
        BuildArticlePage(t, app, {{"[:", "<img src=\"%PATH%icon/"}, {":]", ".gif\">"}}, html);
        return t;
    };
    const QStringList common = {"--rules", "rules.xml", "--app-path", "data"};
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
