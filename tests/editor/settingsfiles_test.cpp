// The settings files: reading, atomic saves only over files that exist, a
// failed save that keeps the old file, the text box's line breaks, and the
// loader of the working structures.

#include "settings/settingsfiles.h"
#include "session/sessionstate.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

using namespace trevant;
using namespace trevant::test;

namespace {

// Lowers the largest file this process may write, so that a write fails
// for want of space as on a full disk; restored when it goes.
struct FileSizeLimit {
    // The limits in force before, put back by the destructor.
    rlimit old{};
    // The SIGXFSZ handler in force before, put back along with the limit.
    void (*oldHandler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        // By default, SIGXFSZ ends the whole test process at the first write past the limit.
        oldHandler = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead
        rlimit lower = old;
        // Only the soft limit is lowered and the hard one is kept, so the destructor can raise the
        // soft limit again.
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
};

} // namespace

// SaveExistingFile writes only over a file that is already there. For a missing path it answers
// Missing and creates nothing. Over an existing file it answers Saved, and the folder listing
// shows that no temporary or backup file is left beside it. A folder at the path gives Failed with
// a reason.
TEST(SettingsFilesTest, SaveOnlyOverExistingFiles)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("HTMLAction.txt");
    QString why;
    EXPECT_EQ(SaveExistingFile(file, "new\r\n", &why), TSaveOutcome::Missing);
    EXPECT_FALSE(QFileInfo::exists(file));

    writeFile(file, "old\r\n");
    EXPECT_EQ(SaveExistingFile(file, "new\r\n", &why), TSaveOutcome::Saved);
    EXPECT_EQ(readFile(file), "new\r\n");
    // Nothing is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"HTMLAction.txt"}));

    // A folder of that name is no file to write.
    QDir(dir.path()).mkdir("css");
    EXPECT_EQ(SaveExistingFile(dir.filePath("css"), "x", &why), TSaveOutcome::Failed);
    EXPECT_FALSE(why.isEmpty());
}

// The 4096-byte limit makes the 100000-byte save fail part way. The limit is lifted at the closing
// brace, before the checks read the file back. The old bytes stay whole, and no partly written
// file is left beside them.
TEST(SettingsFilesTest, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("ReplaceRule.xml");
    const QByteArray old = "<ReplaceRules/>\r\n";
    writeFile(file, old);
    QString why;
    {
        FileSizeLimit limit(4096);
        EXPECT_EQ(SaveExistingFile(file, QByteArray(100000, 'x'), &why), TSaveOutcome::Failed);
    }
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"ReplaceRule.xml"}));
}

// TextFromFileBytes reads CRLF, a lone LF or a lone CR as one break and drops a single break at
// the end, so a\rb\r\n\r\n gives a\nb\n and keeps the empty line. TextFileBytes ends every line
// with CRLF, the last line too, so a\nb from the box is saved as a\r\nb\r\n. Empty stays empty.
TEST(SettingsFilesTest, TextBoxLineBreaks)
{
    struct Case {
        QByteArray file;
        QString box;
        QByteArray saved;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb", "a\r\nb\r\n"},
        {"a\nb", "a\nb", "a\r\nb\r\n"},
        {"a\rb\r\n\r\n", "a\nb\n", "a\r\nb\r\n\r\n"},
        {"", "", ""},
        {"\xc4\xe3\r\n", QStringLiteral("你"), "\xc4\xe3\r\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TextFromFileBytes(c.file), c.box);
        EXPECT_EQ(TextFileBytes(c.box), c.saved);
    }
    // IsGbkText refuses a lead byte with nothing after it, a pair whose second byte is 0x7F, and
    // three high bytes, where the third byte has no partner.
    EXPECT_TRUE(IsGbkText("a\xc4\xe3\r\n"));
    for (const QByteArray &broken : {QByteArray("a\xc4"), QByteArray("\x81\x7f"), QByteArray("\xe4\xbd\xa0")})
        EXPECT_FALSE(IsGbkText(broken)) << broken.toHex().toStdString();
    // FitsGbk is false for a character outside the Basic Multilingual Plane and for the
    // replacement character itself.
    EXPECT_TRUE(FitsGbk(QStringLiteral("你好 abc")));
    EXPECT_FALSE(FitsGbk(QStringLiteral("smile \U0001F600")));
    EXPECT_FALSE(FitsGbk(QString(QChar::ReplacementCharacter)));
}

// ReadTextFile tells a missing path (Exists false) apart from one it cannot read: a folder exists
// but is not Ok. A file of exactly MaxTextFileSize is already refused, with no bytes and a reason.
// Because resize makes the file sparse, it takes no disk space.
TEST(SettingsFilesTest, ReadingLimits)
{
    QTemporaryDir dir;
    EXPECT_FALSE(ReadTextFile(dir.filePath("none")).Exists);
    const TTextFileRead folder = ReadTextFile(dir.path());
    EXPECT_TRUE(folder.Exists);
    EXPECT_FALSE(folder.Ok);
    const QString big = dir.filePath("big.txt");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(MaxTextFileSize));
    }
    const TTextFileRead r = ReadTextFile(big);
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Bytes.isEmpty());
    EXPECT_FALSE(r.Error.isEmpty());
}

// LoadSettingsLists fills the four lists from their files, one entry per line without its break,
// whether lines end in CRLF or LF. It returns the problems it met, and the result is empty when
// there are none.
TEST(SettingsFilesTest, LoadSettingsListsKeepsWhatIsMissing)
{
    QTemporaryDir dir;
    TSessionState state;
    state.AppPath = dir.path() + "/";
    writeFile(state.AppPath + "HTMLformat.txt", "<b>***</b>\r\n<i>***</i>\r\n");
    writeFile(state.AppPath + "ORVANEformat.txt", "[b]***[/b]\n");
    writeFile(state.AppPath + "HTMLAction.txt", "<html>\r\n");
    writeFile(state.AppPath + "ReplaceRule.xml",
          "<R><rule><p>[:</p><r>&lt;img src=</r></rule><rule><p>:]</p><r>&gt;</r></rule></R>");
    EXPECT_TRUE(LoadSettingsLists(state).isEmpty());
    EXPECT_EQ(state.HTMLBtnList, QList<QByteArray>({"<b>***</b>", "<i>***</i>"}));
    EXPECT_EQ(state.LBBtnList, QList<QByteArray>({"[b]***[/b]"}));
    EXPECT_EQ(state.HTMLTagList, QList<QByteArray>({"<html>"}));
    ASSERT_EQ(state.ReplaceRules.size(), 2);
    EXPECT_EQ(state.ReplaceRules[0].Pattern, "[:");

    // Files gone from disk: what was loaded before stays.
    for (const char *name : {"HTMLformat.txt", "ORVANEformat.txt", "HTMLAction.txt", "ReplaceRule.xml"})
        QFile::remove(state.AppPath + name);
    // Only the file that is back replaces its list. The three missing files leave their lists as
    // they were loaded before.
    writeFile(state.AppPath + "ORVANEformat.txt", "[u]***[/u]\r\n");
    EXPECT_TRUE(LoadSettingsLists(state).isEmpty());
    EXPECT_EQ(state.HTMLBtnList.size(), 2);
    EXPECT_EQ(state.LBBtnList, QList<QByteArray>({"[u]***[/u]"}));
    EXPECT_EQ(state.HTMLTagList.size(), 1);
    EXPECT_EQ(state.ReplaceRules.size(), 2);

    // One that cannot be read is named, and keeps its list too.
    QFile::remove(state.AppPath + "ORVANEformat.txt");
    // A folder at the file's name exists but cannot be read. It is the one problem reported, and
    // LBBtnList keeps the entry from the last good load.
    QDir().mkpath(state.AppPath + "ORVANEformat.txt");
    const QStringList problems = LoadSettingsLists(state);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains("ORVANEformat.txt"));
    EXPECT_EQ(state.LBBtnList, QList<QByteArray>({"[u]***[/u]"}));
}
