// Emoticon libraries: folders, codes, which files count, and the panel's
// cells.

#include "editor/emoticons.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace trevant;

TEST(EmoticonsTest, CodesAndFolders)
{
    struct Case {
        QString library, file, code;
    } cases[] = {
        {"face", "smile.gif", "[:face\\smile:]"},
        {DefaultLibrary, "01.gif", "[:01:]"},
        {"face", "a.b.gif", "[:face\\a:]"},      // the name ends at the first "."
        {"emot", "Wave.GIF", "[:emot\\Wave:]"},
        {"我的", "笑.gif", "[:我的\\笑:]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EmoticonCode(c.library, c.file), c.code);
    EXPECT_EQ(LibraryFolder("/d/", DefaultLibrary), "/d/icon/");
    EXPECT_EQ(LibraryFolder("/d/", "face"), "/d/icon/face/");
}

TEST(EmoticonsTest, OnlyGifFilesDirectlyInTheFolder)
{
    QTemporaryDir dir;
    QDir d(dir.path());
    d.mkpath("icon/sub");
    for (const char *name : {"icon/02.gif", "icon/01.gif", "icon/B.GIF", "icon/.hidden.gif",
                             "icon/notes.txt", "icon/gif", "icon/sub/inner.gif"}) {
        QFile f(d.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    d.mkpath("icon/dir.gif"); // a folder, not a picture
    // A named pipe would block whoever opens it until someone writes.
    ASSERT_EQ(mkfifo(QFile::encodeName(d.filePath("icon/x.gif")).constData(), 0600), 0);
    EXPECT_EQ(LibraryPictures(dir.path() + "/icon/"),
              QStringList({".hidden.gif", "01.gif", "02.gif", "B.GIF"}));
    EXPECT_TRUE(LibraryPictures(dir.path() + "/icon/none/").isEmpty());
}

// Reading a picture takes its bytes and closes the file; anything but a
// regular file, or one too large for a picture, is refused at once.
TEST(EmoticonsTest, ReadingPictureFiles)
{
    QTemporaryDir dir;
    const QString gif = dir.filePath("a.gif");
    {
        QFile f(gif);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("GIF89a");
    }
    EXPECT_EQ(ReadPictureFile(gif), QByteArray("GIF89a"));

    const QString pipe = dir.filePath("x.gif");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QString why;
    EXPECT_FALSE(ReadPictureFile(pipe, &why)); // returns: nothing waits on the pipe
    EXPECT_FALSE(why.isEmpty());

    const QString big = dir.filePath("big.gif");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(MaxPictureSize + 1));
    }
    EXPECT_FALSE(ReadPictureFile(big));
    EXPECT_FALSE(ReadPictureFile(dir.filePath("missing.gif"), &why));
    EXPECT_EQ(why, "No such file or directory");
}

TEST(EmoticonsTest, PanelCells)
{
    // 60 pixels hold three 19-pixel cells.
    EXPECT_EQ(PanelColumns(60), 3);
    EXPECT_EQ(PanelCellPos(0, 60), QPoint(0, 0));
    EXPECT_EQ(PanelCellPos(2, 60), QPoint(38, 0));
    EXPECT_EQ(PanelCellPos(3, 60), QPoint(0, 19));
    EXPECT_EQ(PanelCellPos(7, 60), QPoint(19, 38));
    // Narrower than a cell: one column, never a division by zero.
    EXPECT_EQ(PanelColumns(10), 1);
    EXPECT_EQ(PanelCellPos(2, 0), QPoint(0, 38));
}
