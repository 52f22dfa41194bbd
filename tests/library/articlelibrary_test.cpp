// The article library on real SQLite files: what a search finds, what a
// second keep of the same article does, and what becomes of a damaged file
// and of a full disk.

#include "library/articleheader.h"
#include "library/articlelibrary.h"
#include "library/pairindex.h"
#include "smalldisk.h"
#include "terminal/gbk.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace trevant;
using namespace trevant::test;

namespace {

QByteArray G(const char *utf8)
{
    return gbk::encode(QString::fromUtf8(utf8));
}

// An article as the BBS sends it: its header, coloured text, CR LF lines.
QByteArray articleText(const char *author, const char *board, const char *title, const char *date,
                       const char *body)
{
    return G("发信人: ") + author + " (nick), " + G("信区: ") + board + "\r\n" + G("标  题: ")
        + G(title) + "\r\n" + G("发信站: 演示站 (") + G(date) + G("), 站内信件") + "\r\n\r\n"
        + "\x1b[1;32m" + G(body) + "\x1b[m\r\n--\r\n";
}

TLibraryArticle article(const char *author, const char *board, const char *title, const char *date,
                        const char *body)
{
    TLibraryArticle a;
    a.Text = articleText(author, board, title, date, body);
    const TArticleHeader h = ReadArticleHeader(a.Text);
    a.Site = "bbs.example.org";
    a.Author = h.Author;
    a.Board = h.Board;
    a.Title = h.Title;
    a.Date = h.Date;
    a.Page = "<html>" + a.Text + "</html>";
    return a;
}

QStringList titles(const QList<TLibraryHit> &hits)
{
    QStringList t;
    for (const TLibraryHit &h : hits)
        t << h.Title;
    return t;
}

} // namespace

TEST(ArticleLibraryTest, ReadsTheHeaderOfAnArticle)
{
    const TArticleHeader h = ReadArticleHeader(
        articleText("trevant", "Test", "短文一：你好，世界", "2026年12月13日08:45:48 星期天", "大家好"));
    EXPECT_EQ(h.Author, "trevant (nick)");
    EXPECT_EQ(h.Board, "Test");
    EXPECT_EQ(h.Title, QString::fromUtf8("短文一：你好，世界"));
    EXPECT_EQ(h.Date, QString::fromUtf8("2026年12月13日08:45:48 星期天"));
    EXPECT_EQ(ReadArticleHeader("no header at all\r\n").Title, "");
}

// Any substring of title, author, board or body, Chinese or ASCII, of one
// character or more, regardless of case and line breaks; text that looks
// like search syntax is only text.
TEST(ArticleLibraryTest, FindsAnySubstringNewestFirst)
{
    QTemporaryDir dir;
    TArticleLibrary lib(dir.filePath("Library.db"));
    ASSERT_NE(lib.Keep(article("ann", "Test", "春天的故事", "2026年1月1日", "今天天气很好，我们去公园。\r\nHello World")), 0);
    ASSERT_NE(lib.Keep(article("bob", "Linux", "内核编译", "2026年1月2日", "make menuconfig 之后编译内核。\"引号\" AND NEAR(x)")), 0);
    ASSERT_NE(lib.Keep(article("cat", "Test", "秋天", "2026年1月3日", "天气转凉，树叶黄了。50% off_sale")), 0);
    EXPECT_EQ(lib.Count(), 3);
    struct Case {
        const char *needle;
        QStringList found;
    };
    const QStringList all{QString::fromUtf8("秋天"), QString::fromUtf8("内核编译"), QString::fromUtf8("春天的故事")};
    const Case cases[] = {
        {"", all},
        {"天气", {QString::fromUtf8("秋天"), QString::fromUtf8("春天的故事")}},  // two characters, in the body
        {"天", {QString::fromUtf8("秋天"), QString::fromUtf8("春天的故事")}},    // one character
        {"凉", {QString::fromUtf8("秋天")}},                                    // one character, last before punctuation
        {"的故事", {QString::fromUtf8("春天的故事")}},                          // title
        {"编译内核", {QString::fromUtf8("内核编译")}},
        {"bob", {QString::fromUtf8("内核编译")}},                               // author
        {"linu", {QString::fromUtf8("内核编译")}},                              // board, any case
        {"ELLO wor", {QString::fromUtf8("春天的故事")}},                        // inside words, any case
        {"公园。 Hello", {QString::fromUtf8("春天的故事")}},                    // across the line break
        {"menuconfig 之后", {QString::fromUtf8("内核编译")}},
        {"\"引号\"", {QString::fromUtf8("内核编译")}},                          // quotes are text
        {"AND NEAR(", {QString::fromUtf8("内核编译")}},                         // so are operators
        {"50%", {QString::fromUtf8("秋天")}},
        {"off_s", {QString::fromUtf8("秋天")}},
        {"天气很凉", {}},
        {"' OR 1=1 --", {}},
        {"x", {QString::fromUtf8("内核编译")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(titles(lib.Search(QString::fromUtf8(c.needle))), c.found) << c.needle;

    // The snippet shows the match, marked, with the text around it.
    const QList<TLibraryHit> hits = lib.Search(QString::fromUtf8("公园"));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].Snippet.mid(hits[0].MatchAt, hits[0].MatchLength), QString::fromUtf8("公园"));
    EXPECT_TRUE(hits[0].Snippet.contains(QString::fromUtf8("今天天气很好"))) << hits[0].Snippet.toStdString();
    EXPECT_FALSE(hits[0].Snippet.contains(QChar(0x1b)));
}

// The same article downloaded again replaces its row: one copy, with the
// new text, found by it and no longer by the old; newest again. A removed
// article is found no more.
TEST(ArticleLibraryTest, SameArticleReplacesItsRowAndRemovedIsGone)
{
    QTemporaryDir dir;
    TArticleLibrary lib(dir.filePath("Library.db"));
    const qint64 first = lib.Keep(article("ann", "Test", "甲", "d1", "旧的正文"));
    lib.Keep(article("bob", "Test", "乙", "d2", "别的文章"));
    const qint64 again = lib.Keep(article("ann", "Test", "甲", "d1", "新的正文"));
    ASSERT_NE(again, 0);
    EXPECT_NE(again, first);
    EXPECT_EQ(lib.Count(), 2);
    EXPECT_EQ(titles(lib.Search("")), (QStringList{QString::fromUtf8("甲"), QString::fromUtf8("乙")}));
    EXPECT_EQ(titles(lib.Search(QString::fromUtf8("新的"))), QStringList{QString::fromUtf8("甲")});
    EXPECT_TRUE(lib.Search(QString::fromUtf8("旧的")).isEmpty());
    EXPECT_EQ(lib.Article(again).Text, articleText("ann", "Test", "甲", "d1", "新的正文"));
    EXPECT_EQ(lib.Article(again).Page, "<html>" + articleText("ann", "Test", "甲", "d1", "新的正文") + "</html>");

    EXPECT_TRUE(lib.Remove(again));
    EXPECT_EQ(lib.Count(), 1);
    EXPECT_TRUE(lib.Search(QString::fromUtf8("正文")).isEmpty());
    EXPECT_EQ(lib.Article(again).Id, 0);

    // Kept across a reopening of the file.
    TArticleLibrary reopened(dir.filePath("Library.db"));
    EXPECT_EQ(titles(reopened.Search(QString::fromUtf8("别的"))), QStringList{QString::fromUtf8("乙")});
}

// A file that is not a database is set aside under a dated name and a new
// library is started; the user hears of it once.
TEST(ArticleLibraryTest, DamagedFileIsSetAsideAndANewOneStarted)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Library.db");
    const QByteArray junk = QByteArray("SQLite format 3").append('\0').append(QByteArray(8192, '\x5a'));
    writeFile(file, junk);
    TArticleLibrary lib(file);
    ASSERT_TRUE(lib.Open());
    const QString problem = lib.TakeProblem();
    EXPECT_TRUE(problem.contains(QString::fromUtf8("损坏"))) << problem.toStdString();
    EXPECT_TRUE(lib.TakeProblem().isEmpty());
    const QStringList aside = QDir(dir.path()).entryList({"Library.db.damaged-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(dir.filePath(aside[0])), junk) << "the damaged file is kept as it was";
    EXPECT_NE(lib.Keep(article("ann", "Test", "新", "d", "重新开始")), 0);
    EXPECT_EQ(lib.Count(), 1);
}

// On a full disk the keep fails with the reason and the library keeps
// what it had.
TEST(ArticleLibraryTest, FullDiskSaysTheArticleWasNotKept)
{
    const QString disk = SmallDisk::Folder();
    if (disk.isEmpty())
        return SmallDisk::RunInside(512);
    TArticleLibrary lib(disk + "/Library.db");
    ASSERT_NE(lib.Keep(article("ann", "Test", "first", "d", "short")), 0);
    QString why;
    qint64 id = 1;
    QByteArray big;
    for (int i = 0; i < 4000; ++i)
        big += G("很长的正文") + QByteArray::number(i);
    int kept = 0;
    for (int i = 0; i < 200 && id != 0; ++i) {
        TLibraryArticle a = article("bob", "Test", "big", "d", "x");
        a.Title = QString::number(i);
        a.Text += big;
        id = lib.Keep(a, &why);
        kept += id != 0;
    }
    ASSERT_EQ(id, 0) << "the disk never filled";
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(lib.Count(), kept + 1);
    EXPECT_EQ(titles(lib.Search("short")), QStringList{"first"});
}

TEST(PairIndexTest, TokensAndQueries)
{
    EXPECT_EQ(PairTokens("Ab"), "000061000062 000062000000");
    EXPECT_EQ(PairTokens(" a \r\n b "), "000061000020 000020000062 000062000000");
    EXPECT_EQ(PairTokens(""), "");
    EXPECT_EQ(PairQuery("ab"), "\"000061000062\"");
    EXPECT_EQ(PairQuery("A"), "\"000061\"*");
    EXPECT_EQ(PairQuery("  "), "");
    EXPECT_EQ(PairQuery(QString::fromUtf8("天气好")), "\"005929006c14 006c1400597d\"");
}
