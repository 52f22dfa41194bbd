// Emoticon libraries: folders, codes, which files count, and the panel's
// cells.

#include "editor/emoticons.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
    EXPECT_EQ(LibraryPictures(dir.path() + "/icon/"),
              QStringList({".hidden.gif", "01.gif", "02.gif", "B.GIF"}));
    EXPECT_TRUE(LibraryPictures(dir.path() + "/icon/none/").isEmpty());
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
