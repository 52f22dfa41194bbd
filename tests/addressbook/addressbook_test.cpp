// The address book document: the written layout, round trips through the
// file, and that an existing book is never lost.

#include "addressbook/addressbook.h"
#include "smalldisk.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace trevant;
using namespace trevant::test;

namespace {

// 水木 in GBK.
const QByteArray Gbk = "\xcb\xae\xc4\xbe";

TSiteEntry site(const QByteArray &name, const QByteArray &domain)
{
    return TSiteEntry{name, domain, "23", "", "", "", false};
}

} // namespace

TEST(AddressBookTest, WrittenLayout)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Address.xml");
    TAddressBook book;
    EXPECT_EQ(book.Load(path), TAddressBook::lrMissing);
    book.Add({Gbk, "bbs.example.org", "23", "http://x/a.php?u=1&v=2", "", "", true});
    ASSERT_TRUE(book.Save());
    EXPECT_EQ(readFile(path), "<AddressBook>\r\n"
                             "  <bbs>\r\n"
                             "    <name>" + Gbk + "\r\n    </name>\r\n"
                             "    <domain>bbs.example.org\r\n    </domain>\r\n"
                             "    <port>23\r\n    </port>\r\n"
                             "    <WWW>http://x/a.php?u=1&v=2\r\n    </WWW>\r\n"
                             "    <imageupload/>\r\n"
                             "    <proxy/>\r\n"
                             "    <usessh>yes\r\n    </usessh>\r\n"
                             "  </bbs>\r\n"
                             "</AddressBook>\r\n");

    // Deleting the only entry leaves the root and nothing in it.
    book.Remove(0);
    ASSERT_TRUE(book.Save());
    EXPECT_EQ(readFile(path), "<AddressBook/>\r\n");
    EXPECT_EQ(book.Load(path), TAddressBook::lrLoaded);
    EXPECT_EQ(book.Count(), 0);
}

// What a value turns into after being written and read back.
TEST(AddressBookTest, ValuesSurviveARestart)
{
    const struct {
        const char *what;
        QByteArray value, readBack;
    } cases[] = {
        {"bare ampersands", "http://x/?a=1&b=2&amp;c", "http://x/?a=1&b=2&amp;c"},
        {"GBK text", Gbk + " BBS", Gbk + " BBS"},
        {"blanks around are trimmed", "  x y \t", "x y"},
        {"a < keeps its text and the entries after it", "a<b>c", "a<b>c"},
        {"a < with ]]> is cut where the reader would stop", "a <b ]]> c", "a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("Address.xml");
        TAddressBook book;
        book.Load(path);
        book.Add({c.value, "h1", "23", c.value, "", c.value, false});
        book.Add(site("next", "h2"));
        ASSERT_TRUE(book.Save());

        TAddressBook again;
        ASSERT_EQ(again.Load(path), TAddressBook::lrLoaded);
        ASSERT_EQ(again.Count(), 2);
        const TSiteEntry e = again.Entry(0);
        EXPECT_EQ(e.name, c.readBack);
        EXPECT_EQ(e.www, c.readBack);
        EXPECT_EQ(e.proxy, c.readBack);
        EXPECT_EQ(again.Entry(1), site("next", "h2"));
    }
}

TEST(AddressBookTest, EntriesAsFound)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Address.xml");
    writeFile(path, "<?xml version=\"1.0\"?>\r\n<MyBook>\r\n"
                    " <site><name>a</name><domain>h</domain><usessh>Yes</usessh></site>\r\n"
                    " <bbs><name>b</name><port>2323</port><port>1</port><usessh>yes</usessh></bbs>\r\n"
                    "</MyBook>\r\n");
    TAddressBook book;
    ASSERT_EQ(book.Load(path), TAddressBook::lrLoaded);
    ASSERT_EQ(book.Count(), 2);
    EXPECT_EQ(book.Name(1), "b");
    EXPECT_FALSE(book.Entry(0).useSSH); // only "yes" checks the box
    EXPECT_TRUE(book.Entry(1).useSSH);
    EXPECT_EQ(book.Entry(1).port, "2323"); // the first of the name counts

    // Update fills the elements the entry has and adds none.
    book.Update(0, {"a2", "h2", "99", "w", "u", "p", true});
    book.Update(7, site("x", "y")); // no such entry: nothing
    ASSERT_TRUE(book.Save());
    const QByteArray written = readFile(path);
    EXPECT_TRUE(written.startsWith("<MyBook>\r\n  <site>\r\n")); // names kept
    TAddressBook again;
    again.Load(path);
    EXPECT_EQ(again.Entry(0), (TSiteEntry{"a2", "h2", "", "", "", "", true}));
    EXPECT_EQ(again.Document().root()->child(0).childCount(), 3);
}

TEST(AddressBookTest, UnreadableBookIsKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Address.xml");
    const QByteArray broken = "<AddressBook><bbs><name>kept</name></bbs><bbs><name>cut";
    writeFile(path, broken);

    TAddressBook book;
    EXPECT_EQ(book.Load(path), TAddressBook::lrUnreadable);
    EXPECT_FALSE(book.LoadError().isEmpty());
    ASSERT_EQ(book.Count(), 1); // what could be read is shown
    EXPECT_EQ(book.Name(0), "kept");

    // Unchanged: nothing is written anywhere.
    ASSERT_TRUE(book.Save());
    EXPECT_EQ(readFile(path), broken);
    EXPECT_FALSE(QFile::exists(book.RecoveryFileName()));

    // Changed: the changes go beside it, the file stays as it was.
    book.Add(site("new", "h"));
    ASSERT_TRUE(book.Save());
    EXPECT_EQ(readFile(path), broken);
    EXPECT_EQ(book.SaveFileName(), path + ".new");
    TAddressBook recovered;
    ASSERT_EQ(recovered.Load(book.RecoveryFileName()), TAddressBook::lrLoaded);
    EXPECT_EQ(recovered.Count(), 2);

    // A blank file holds nothing to lose and is written over.
    writeFile(path, " \r\n");
    EXPECT_EQ(book.Load(path), TAddressBook::lrMissing);
    book.Add(site("a", "h"));
    ASSERT_TRUE(book.Save());
    EXPECT_TRUE(readFile(path).startsWith("<AddressBook>"));
}

// A write that fails half-way (here: the file-size limit, which holds even
// for root) leaves the old book whole.
TEST(AddressBookTest, FailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Address.xml");
    TAddressBook book;
    book.Load(path);
    book.Add(site("old", "h"));
    ASSERT_TRUE(book.Save());
    const QByteArray old = readFile(path);

    for (int i = 0; i < 200; ++i)
        book.Add(site("another site with a long name", "bbs.example.org"));
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    QString error;
    const bool saved_ok = book.Save(&error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(error, "File too large"); // the system's reason
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Address.xml"}); // no leftovers
    EXPECT_TRUE(book.Unsaved()); // the changes wait for the next save
}

// A disk that fills up half-way through the book: the old book stays, and
// the message says why.
TEST(AddressBookTest, FullDiskKeepsTheOldFileAndSaysSo)
{
    const QString disk = SmallDisk::Folder();
    if (disk.isEmpty())
        return SmallDisk::RunInside(64);
    const QString path = disk + "/Address.xml";
    TAddressBook book;
    book.Load(path);
    book.Add(site("old", "h"));
    ASSERT_TRUE(book.Save());
    const QByteArray old = readFile(path);
    for (int i = 0; i < 2000; ++i)
        book.Add(site("another site with a long name", "bbs.example.org"));
    QString error;
    EXPECT_FALSE(book.Save(&error));
    EXPECT_EQ(error, "No space left on device");
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(QDir(disk).entryList(QDir::Files), QStringList{"Address.xml"});
}

// The book holds proxy passwords: its file (and the recovery file of a
// book that could not be read) is for its owner's eyes only, even when an
// older one was readable by others.
TEST(AddressBookTest, OnlyTheOwnerMayReadTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Address.xml");
    auto mode = [](const QString &file) {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    writeFile(path, "<AddressBook/>");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    TAddressBook book;
    ASSERT_EQ(book.Load(path), TAddressBook::lrLoaded);
    book.Add({"n", "h", "23", "", "", "socks5://me:secret@p:1080", false});
    ASSERT_TRUE(book.Save());
    EXPECT_EQ(mode(path), 0600u);

    writeFile(path, "<AddressBook><bbs>");
    ASSERT_EQ(book.Load(path), TAddressBook::lrUnreadable);
    book.Add(site("n", "h"));
    ASSERT_TRUE(book.Save());
    EXPECT_EQ(mode(book.RecoveryFileName()), 0600u);
}

// Files no one typed are refused before they can take the memory or freeze
// the dialog, and left as they are; what came before the bound is shown.
TEST(AddressBookTest, OversizedBooksAreRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Address.xml");
    TAddressBook book;

    const QByteArray longName = "<AddressBook><bbs><name>first</name></bbs><bbs><name>" +
                                QByteArray(TAddressBook::MaxFieldLength + 1, 'x') +
                                "</name></bbs></AddressBook>";
    writeFile(path, longName);
    EXPECT_EQ(book.Load(path), TAddressBook::lrUnreadable);
    EXPECT_TRUE(book.LoadError().contains("longer than")) << book.LoadError().toStdString();
    ASSERT_EQ(book.Count(), 1);
    EXPECT_EQ(book.Name(0), "first");
    book.Add(site("n", "h"));
    ASSERT_TRUE(book.Save());
    EXPECT_EQ(readFile(path), longName);

    // Millions of empty elements: refused before any tree is built.
    writeFile(path, "<r>" + QByteArray("<a/>").repeated(2 * TAddressBook::MaxElements + 16) + "</r>");
    EXPECT_EQ(book.Load(path), TAddressBook::lrUnreadable);
    EXPECT_TRUE(book.LoadError().contains("elements")) << book.LoadError().toStdString();
    EXPECT_EQ(book.Count(), 0);

    // Larger than any book: refused without being read (a sparse file).
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<AddressBook>");
        ASSERT_TRUE(f.resize(TAddressBook::MaxFileSize + 1));
    }
    EXPECT_EQ(book.Load(path), TAddressBook::lrUnreadable);
    EXPECT_TRUE(book.LoadError().contains("larger than")) << book.LoadError().toStdString();
    EXPECT_EQ(book.Count(), 0);

    // A named pipe in the book's place does not hold up the start.
    QFile::remove(path);
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_EQ(book.Load(path), TAddressBook::lrUnreadable);
}

TEST(AddressBookTest, SecondInstanceArguments)
{
    // One element each: nothing in an address becomes a switch of its own
    // or a shell word.
    EXPECT_EQ(SecondInstanceArguments("bbs.example.org; rm -rf ~", "23 -a x"),
              (QStringList{"-a", "bbs.example.org; rm -rf ~", "-p", "23 -a x"}));
    // SSH and the proxy go along; the proxy's password does not.
    EXPECT_EQ(SecondInstanceArguments("guest@h", "22", true, "socks5://me:pw@p:1080"),
              (QStringList{"-a", "guest@h", "-p", "22", "--ssh", "--proxy", "socks5://me@p:1080"}));
}
