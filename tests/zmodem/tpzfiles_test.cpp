// Files of a transfer: the file information subpacket, safe names for what
// the host sends, and download files that never replace or follow anything.

#include "zmodem/tpzfiles.h"
#include "terminal/gbk.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace trevant;
using namespace trevant::test;

namespace {

} // namespace

TEST(ZFilesTest, FileInformation)
{
    struct Case {
        const char *name;
        QByteArray data;
        QByteArray file;
        qint64 size, modTime;
    };
    const Case cases[] = {
        {"name, size, date", QByteArray("a.txt\0" "1234 14523051123 100644\0", 30), "a.txt", 1234, 014523051123},
        {"size only", QByteArray("b\0" "77\0", 5), "b", 77, -1},
        {"no size", QByteArray("c\0\0", 3), "c", -1, -1},
        {"no NUL at all", "just a name", "just a name", -1, -1},
        {"absurd size is capped, not overflowed", QByteArray("d\0" "99999999999999999999999999\0", 29), "d",
         999999999999999999, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TZFileInfo info = ParseFileInfo(c.data.constData(), int(c.data.size()));
        EXPECT_EQ(info.Name, c.file);
        EXPECT_EQ(info.Size, c.size);
        EXPECT_EQ(info.ModTime, c.modTime);
    }
    // What the engine sends reads back the same.
    const QByteArray built = BuildFileInfo("\xb2\xe2.bin", 5, 0777);
    EXPECT_EQ(built, QByteArray("\xb2\xe2.bin\0" "5 777\0", 13));
}

// Names from the host are hostile: one component, no control characters,
// never empty, ".", "..", and GBK decoded whole (a trail byte 0x5C is no
// path separator).
TEST(ZFilesTest, HostileNames)
{
    const QByteArray gbkTrail5C = "\xce\xc4\xbc\xfe_\x81\x5c\x83\x7c.txt"; // 文件_乗億.txt
    struct Case {
        const char *name;
        QByteArray sent;
        QString stored;
    };
    const Case cases[] = {
        {"parent directories", "../../etc/passwd", "passwd"},
        {"absolute path", "/etc/cron.d/job", "job"},
        {"drive and backslashes", "C:\\Windows\\System32\\evil.exe", "evil.exe"},
        {"mixed separators", "a/b\\c/d.txt", "d.txt"},
        {"empty", "", "noname"},
        {"dot", ".", "noname"},
        {"dot dot", "..", "noname"},
        {"ends in a separator", "dir/", "noname"},
        {"ends in dot dot", "x/..", "noname"},
        {"control characters", "be\x01\x1b[31mware\x7f.txt", "be[31mware.txt"},
        {"only controls", "\r\n\t", "noname"},
        {"surrounding spaces", "  report .txt  ", "report .txt"},
        {"GBK name", "\xb2\xe2\xca\xd4\xce\xc4\xbc\xfe.txt", QStringLiteral("测试文件.txt")},
        {"GBK trail bytes 0x5C and 0x7C", gbkTrail5C, QStringLiteral("文件_乗億.txt")},
        {"hidden file stays as named", ".bashrc", ".bashrc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SafeFileName(c.sent), c.stored);
    }

    // Too long for a file system: shortened before the extension, in whole
    // characters.
    const QString longName = SafeFileName(gbk::encode(QString(150, QChar(0x4E2D)) + ".txt"));
    EXPECT_LE(longName.toUtf8().size(), NameMaxBytes);
    EXPECT_TRUE(longName.endsWith(".txt"));
    EXPECT_TRUE(longName.startsWith(QChar(0x4E2D)));
    EXPECT_EQ(SafeFileName(QByteArray(300, 'a')).size(), NameMaxBytes);
}

TEST(ZFilesTest, NumberedNames)
{
    EXPECT_EQ(NumberedName("a.txt", 1), "a (1).txt");
    EXPECT_EQ(NumberedName("a", 2), "a (2)");
    EXPECT_EQ(NumberedName("archive.tar.gz", 1), "archive (1).tar.gz");
    EXPECT_EQ(NumberedName(".profile", 3), ".profile (3)");
    EXPECT_EQ(NumberedName("v1.2.zip", 1), "v1.2 (1).zip");
}

// A download is written as NAME.part and named NAME when complete; it never
// replaces a file, never writes through a link, and keeps what it has when
// it fails.
TEST(ZFilesTest, DownloadFiles)
{
    QTemporaryDir tmp;
    const QString dl = tmp.filePath("dl/nested");
    const QString outside = tmp.filePath("outside.txt");
    writeFile(outside, "keep me");

    // A missing folder is created; the file is written as .part first.
    {
        TZDownload d;
        ASSERT_TRUE(d.Create(dl, "a.txt")) << d.ErrorString().toStdString();
        EXPECT_TRUE(QFile::exists(dl + "/a.txt.part"));
        EXPECT_FALSE(QFile::exists(dl + "/a.txt"));
        ASSERT_TRUE(d.Write("first", 5));
        ASSERT_TRUE(d.Complete(1000000000));
        EXPECT_EQ(d.FinalPath(), dl + "/a.txt");
        EXPECT_EQ(QFileInfo(dl + "/a.txt").lastModified().toSecsSinceEpoch(), 1000000000);
    }
    // The same name again: " (1)"; a .part of another transfer also counts;
    // so does a link, even one that points nowhere.
    QFile::link(outside, dl + "/b.txt.part");
    QFile::link(tmp.filePath("nowhere"), dl + "/c.txt");
    struct Case {
        QString wanted, stored;
    };
    for (const Case &c : {Case{"a.txt", "a (1).txt"}, Case{"b.txt", "b (1).txt"}, Case{"c.txt", "c (1).txt"}}) {
        TZDownload d;
        ASSERT_TRUE(d.Create(dl, c.wanted));
        ASSERT_TRUE(d.Write("second", 6));
        ASSERT_TRUE(d.Complete(-1));
        EXPECT_EQ(d.FileName(), c.stored);
        EXPECT_EQ(readFile(dl + "/" + c.stored), "second");
    }
    EXPECT_EQ(readFile(dl + "/a.txt"), "first");
    EXPECT_EQ(readFile(outside), "keep me");
    EXPECT_FALSE(QFile::exists(tmp.filePath("nowhere")));

    // A name taken while the file was coming: the finished file moves on to
    // the next free name.
    {
        TZDownload d;
        ASSERT_TRUE(d.Create(dl, "race.txt"));
        writeFile(dl + "/race.txt", "theirs");
        ASSERT_TRUE(d.Complete(-1));
        EXPECT_EQ(d.FileName(), "race (1).txt");
        EXPECT_EQ(readFile(dl + "/race.txt"), "theirs");
    }

    // Abandoned: what arrived stays as .part; an empty file goes.
    {
        TZDownload d;
        ASSERT_TRUE(d.Create(dl, "cut.bin"));
        ASSERT_TRUE(d.Write("12345", 5));
    }
    EXPECT_EQ(readFile(dl + "/cut.bin.part"), "12345");
    {
        TZDownload d;
        ASSERT_TRUE(d.Create(dl, "none.bin"));
    }
    EXPECT_FALSE(QFile::exists(dl + "/none.bin.part"));

    // A folder that cannot be made fails with a reason.
    TZDownload d;
    EXPECT_FALSE(d.Create(outside + "/sub", "x"));
    EXPECT_TRUE(d.ErrorString().startsWith("Cannot create the folder"));
}
