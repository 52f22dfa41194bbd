// The content folder: the seed, headers read back, posts written whole and
// found again by a new store, names from files that could reach outside the
// folder, and mail read state.

#include "demobbs/content.h"
#include "demobbs/text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace trevant::demobbs;

namespace {

// mkpath comes first so that nested paths such as a board folder can be written. A failed open
// ends only this helper.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(DemoContent, SeedsAnEmptyFolderWithBoardsArticlesMailAndFiles)
{
    QTemporaryDir dir;
    ContentStore store(dir.path() + "/content");
    QString error;
    ASSERT_TRUE(store.open(&error)) << error.toStdString();
    // The seed gives 4 categories, 2 boards in category "0", and 3 articles on Test.
    EXPECT_EQ(store.categories().size(), 4);
    ASSERT_TRUE(store.board("Test"));
    EXPECT_EQ(store.boardsIn("0").size(), 2);

    const QList<Entry> &articles = store.articles("Test");
    ASSERT_EQ(articles.size(), 3);
    EXPECT_EQ(articles[0].author, "SYSOP");
    EXPECT_TRUE(articles[0].title.startsWith("【长文】"_gbk));
    EXPECT_EQ(articles[0].date, QDate(2025, 3, 14));
    const QByteArray text = store.readArticle("Test", articles[0].file);
    // Long article lines carry a three-digit number, so 1 appears as "第 001 行".
    for (int n : {1, 57, 120})
        EXPECT_TRUE(text.contains("第 "_gbk + QByteArray::number(n).rightJustified(3, '0') + " 行"_gbk));
    EXPECT_TRUE(text.contains("\x1b[5;31m")) << "the long article has colours";

    EXPECT_TRUE(store.hasUnreadMail("guest"));
    EXPECT_EQ(store.downloadFiles(), QStringList({"pattern.bin", "trevant-demo.txt"}));

    // A second start keeps what is there.
    QFile::remove(store.filesDir() + "/pattern.bin");
    ContentStore again(store.dir());
    ASSERT_TRUE(again.open(&error));
    EXPECT_EQ(again.downloadFiles(), QStringList({"trevant-demo.txt"}));
}

TEST(DemoContent, PostsAreWrittenWholeAndFoundAfterARestart)
{
    QTemporaryDir dir;
    QString error;
    {
        ContentStore store(dir.path());
        ASSERT_TRUE(store.open(&error));
        EXPECT_EQ(store.post("Tea", "guest", "游客"_gbk, "新茶"_gbk, "今天的茶很香。"_gbk, "127.0.0.1", &error), 1);
        // An unknown board gives -1.
        EXPECT_EQ(store.post("NoSuchBoard", "guest", "x", "t", "b", "127.0.0.1", &error), -1);
    }
    ContentStore store(dir.path());
    ASSERT_TRUE(store.open(&error));
    const QList<Entry> &tea = store.articles("Tea");
    ASSERT_EQ(tea.size(), 2);
    EXPECT_EQ(tea[1].file, "000002.txt");
    EXPECT_EQ(tea[1].title, "新茶"_gbk);
    EXPECT_EQ(tea[1].date, QDate::currentDate());
    // The saved body is followed by "\n--\n".
    EXPECT_TRUE(store.readArticle("Tea", tea[1].file).contains("今天的茶很香。\n--\n"_gbk));
    // Hidden files are counted too, and only the two article files are there.
    EXPECT_EQ(QDir(dir.path() + "/boards/Tea").entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(DemoContent, NamesThatReachOutsideTheFolderAreRefused)
{
    QTemporaryDir dir;
    // Lines are tab-separated. Names holding "..", '/' or a space are dropped, and Good's manager
    // "../root" comes back as SYSOP.
    writeFile(dir.path() + "/boards.txt",
              "../outside\t0\tx\tx\tSYSOP\n"
              "a/b\t0\tx\tx\tSYSOP\n"
              "has space\t0\tx\tx\tSYSOP\n"
              "Good\t0\tx\tx\t../root\n");
    writeFile(dir.path() + "/secret.txt", "secret");
    ContentStore store(dir.path() + "/");
    QString error;
    ASSERT_TRUE(store.open(&error)) << error.toStdString();
    ASSERT_EQ(store.boards().size(), 1);
    EXPECT_EQ(store.boards()[0].name, "Good");
    EXPECT_EQ(store.boards()[0].manager, "SYSOP");
    // No folder was made outside the content folder.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/../outside"));
    EXPECT_TRUE(store.readArticle("Good", "../../secret.txt").isEmpty());
    EXPECT_TRUE(store.readArticle("../..", "secret.txt").isEmpty());
    EXPECT_TRUE(store.readMail("../..", "000001.txt").isEmpty());
    EXPECT_FALSE(store.sendMail("../x", "guest", "n", "t", "b", "o", &error));

    // A content path that is a file cannot be used, and says so.
    ContentStore broken(dir.path() + "/secret.txt");
    EXPECT_FALSE(broken.open(&error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(DemoContent, MailIsUnreadUntilReadAndCanBeDeleted)
{
    QTemporaryDir dir;
    ContentStore store(dir.path());
    QString error;
    ASSERT_TRUE(store.open(&error));
    ASSERT_TRUE(store.sendMail("SYSOP", "guest", "游客"_gbk, "问候"_gbk, "你好"_gbk, "127.0.0.1", &error));
    QList<Entry> box = store.mails("SYSOP");
    ASSERT_EQ(box.size(), 1);
    EXPECT_TRUE(box[0].unread);
    EXPECT_EQ(box[0].author, "guest");
    EXPECT_TRUE(store.readMail("SYSOP", box[0].file).contains("寄信人: guest"_gbk));
    // Reading the mail marked it read.
    EXPECT_FALSE(store.hasUnreadMail("SYSOP"));
    box = store.mails("SYSOP");
    EXPECT_FALSE(box[0].unread);
    EXPECT_TRUE(store.deleteMail("SYSOP", box[0].file));
    EXPECT_TRUE(store.mails("SYSOP").isEmpty());
}

// The accounts file: a line names an account only with a usable name (one
// that is neither guest, new nor SYSOP, nor taken) and a password; names
// are found in any case; a written file is kept as it is.
TEST(DemoContent, AccountsFromTheFolderWithUsableNamesAndPasswords)
{
    QTemporaryDir dir;
    // Only alice and bob remain. "Alice" clashes with alice in any case, guest, sysop and new are
    // reserved, "../up" has a path character, "toolongname13" is too long, and "nopass" has no
    // password.
    writeFile(dir.path() + "/accounts.txt",
              "# comment\n"
              "alice\tpw1\t" + "爱丽丝"_gbk + "\n"
              "bob\tpw2\n"
              "Alice\tother\tdup\n"
              "guest\tx\tg\n"
              "sysop\tx\ts\n"
              "new\tx\tn\n"
              "../up\tx\tu\n"
              "toolongname13\tx\tl\n"
              "nopass\n");
    ContentStore store(dir.path());
    QString error;
    ASSERT_TRUE(store.open(&error)) << error.toStdString();
    ASSERT_EQ(store.accounts().size(), 2);
    const Account *alice = store.account("ALICE");
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->nick, "爱丽丝"_gbk);
    EXPECT_EQ(store.account("bob")->nick, "bob") << "no nick: the name";
    EXPECT_TRUE(ContentStore::passwordMatches(*alice, "pw1"));
    // Passwords must match exactly: case, length and trailing space all count.
    for (const QByteArray wrong : {"", "pw", "pw1 ", "PW1", "other"})
        EXPECT_FALSE(ContentStore::passwordMatches(*alice, wrong)) << wrong.constData();
    // userName returns the stored spelling whatever case is asked for, and empty for an unknown
    // name.
    EXPECT_EQ(store.userName("Sysop"), "SYSOP");
    EXPECT_EQ(store.userName("aLiCe"), "alice");
    EXPECT_EQ(store.userName("carol"), "");
}
