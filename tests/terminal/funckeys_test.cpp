// The function-key table and its key file.

#include "terminal/funckeys.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace trevant;

namespace {

// Writes the content to the same keys.kbd path each time and truncates it first, so every case in
// a test reads only its own lines; whether the open succeeded is not checked.
QString writeFile(const QTemporaryDir &dir, const QByteArray &content)
{
    const QString name = dir.filePath("keys.kbd");
    QFile f(name);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
    return name;
}

// A zero ScanCode marks a free slot, so this counts the defined entries; the default table has 52,
// which leaves slot 52 as the first free one.
int usedEntries(const TFuncKeysTable &t)
{
    int n = 0;
    for (const TFuncKey &k : t)
        n += k.ScanCode != 0;
    return n;
}

} // namespace

// Checks the first and last defined default entries, the free slot after them, and lookups by scan
// code, shift state and extended flag.
TEST(FuncKeysTest, DefaultTable)
{
    const TFuncKeysTable &t = DefaultFuncKeyTable();
    EXPECT_EQ(usedEntries(t), 52);
    EXPECT_EQ(t[0].ScanCode, 0x48);
    EXPECT_EQ(t[0].Value, QByteArray("\x1bOA"));
    EXPECT_EQ(t[51].ScanCode, 0x1C);
    EXPECT_EQ(t[51].Value, QByteArray("\r\n"));
    EXPECT_EQ(t[52].ScanCode, 0);
    EXPECT_EQ(FindFKeys(t, 0x3F, 0, false), QByteArray("\x1bOt"));
    EXPECT_EQ(FindFKeys(t, 0x3B, ssShift, false), QByteArray("\x1b[V"));
    EXPECT_EQ(FindFKeys(t, 0x48, 0, false), std::nullopt); // the extended flag matters
    // The function keys the window's menus name run those commands.
    const struct {
        uint8_t scan;
        QByteArray command;
    } menuKeys[] = {
        {0x3B, "\xB0\xEF\xD6\xFA\xD0\xC5\xCF\xA2"}, // F1 帮助信息
        {0x3C, "\xB5\xD8\xD6\xB7\xB2\xBE"},         // F2 地址簿
        {0x44, "\xBF\xEC\xCB\xD9\xC0\xEB\xD5\xBE"}, // F10 快速离站
        {0x58, "\xCD\xCB\xB3\xF6\xB3\xCC\xD0\xF2"}, // F12 退出程序
    };
    // Each menu key is looked up unshifted and not extended, and must carry the faMenu action with
    // the command bytes as its value.
    for (const auto &k : menuKeys) {
        const TFuncKey *key = FindFKey(t, k.scan, 0, false);
        ASSERT_NE(key, nullptr) << int(k.scan);
        EXPECT_EQ(key->Act, faMenu);
        EXPECT_EQ(key->Value, k.command);
    }
}

// Each case loads one CRLF-terminated line into a fresh default table, then finds the key by the
// case's scan, shift and extended flag and checks its value. A line for a key already in the table
// replaces it and leaves 52 entries; a new key is added and makes 53. For example, the first
// case's line says FALSE, yet the lookup uses true and still finds one of 52 entries, so the
// stored flag was kept.
TEST(FuncKeysTest, FileLines)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray line;
        uint8_t scan;
        TShiftState shift;
        bool ext;
        QByteArray value;
        bool changesExisting;
    } cases[] = {
        {"replaces Up, keeps its extended flag", "48, ssNormal, FALSE, faSend, '\\x1B[A'", 0x48, 0,
         true, "\x1b[A", true},
        {"adds Ctrl+Shift+F1", "3B, ssShift ssCtrl , FALSE, faSend, 'abc'", 0x3B,
         ssShift | ssCtrl, false, "abc", false},
        {"spaces in the value kept, lower-case hex", "  3c, ssAlt, true, FASEND, '  \\x1b\\x5bz'",
         0x3C, ssAlt, true, "  \x1b[z", false},
        {"a single space", "39, ssCtrl, FALSE, faSend, ' '", 0x39, ssCtrl, false, " ", false},
        {"cut to 30 bytes", "59, ssNormal, FALSE, faSend, '" + QByteArray(40, 'q') + "'", 0x59, 0,
         false, QByteArray(30, 'q'), false},
        {"no closing quote", "5A, ssNormal, FALSE, faSend, 'xyz", 0x5A, 0, false, "xyz", false},
        {"bad escape kept", "5B, ssNormal, FALSE, faSend, '\\xZZ\\X41'", 0x5B, 0, false,
         "\\xZZ\\X41", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TFuncKeysTable t = DefaultFuncKeyTable();
        ASSERT_TRUE(FileToFKeys(t, writeFile(dir, c.line + "\r\n")));
        const TFuncKey *k = FindFKey(t, c.scan, c.shift, c.ext);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->Value, c.value);
        // changesExisting tells the two outcomes apart: a replacement leaves 52 entries, an
        // addition makes 53.
        EXPECT_EQ(usedEntries(t), c.changesExisting ? 52 : 53);
    }

    // Lines that define nothing.
    const QByteArray ignored[] = {
        "; 48, ssNormal, TRUE, faSend, 'x'", "   ;comment", "", "00, ssNormal, TRUE, faSend, 'x'",
        "zz, ssNormal, TRUE, faSend, 'x'", "48 ssNormal TRUE faSend 'x'",
    };
    // Covers comments, an empty line, a zero or non-hex scan code, and a line without commas. The
    // return value is not checked; only an unchanged table is required.
    for (const QByteArray &line : ignored) {
        SCOPED_TRACE(line.constData());
        TFuncKeysTable t = DefaultFuncKeyTable();
        FileToFKeys(t, writeFile(dir, line + "\n"));
        EXPECT_EQ(t, DefaultFuncKeyTable());
    }
}

// Covers the 64-definition limit, which counts definitions rather than lines, and what happens
// when the table fills.
TEST(FuncKeysTest, SixtyFourDefinitionsAndFullTable)
{
    QTemporaryDir dir;
    // Comments and blank lines do not count: a definition on line 71 is read.
    QByteArray padded;
    for (int i = 0; i < 35; ++i)
        padded += "; comment\n\n";
    TFuncKeysTable t = DefaultFuncKeyTable();
    ASSERT_TRUE(FileToFKeys(t, writeFile(dir, padded + "5A, ssNormal, FALSE, faSend, 'x'\n")));
    EXPECT_EQ(FindFKeys(t, 0x5A, 0, false), QByteArray("x"));

    // Definitions do: after 64 of them the 65th is not read.
    QByteArray sixtyFour;
    // All 64 definitions redefine the same extended key, so the last one read ("v63") wins and the
    // following line is the 65th.
    for (int i = 0; i < 64; ++i)
        sixtyFour += "48, ssNormal, TRUE, faSend, 'v" + QByteArray::number(i) + "'\n";
    t = DefaultFuncKeyTable();
    FileToFKeys(t, writeFile(dir, sixtyFour + "5B, ssNormal, FALSE, faSend, 'late'\n"));
    EXPECT_EQ(FindFKeys(t, 0x48, 0, true), QByteArray("v63"));
    EXPECT_EQ(FindFKey(t, 0x5B, 0, false), nullptr);

    // 12 free places: the 13th new definition is dropped.
    t = DefaultFuncKeyTable();
    QByteArray many;
    for (int i = 0; i < 13; ++i)
        many += QByteArray::number(0x60 + i, 16) + ", ssNormal, FALSE, faSend, 'k'\n";
    FileToFKeys(t, writeFile(dir, many));
    EXPECT_EQ(usedEntries(t), 64);
    EXPECT_NE(FindFKey(t, 0x6B, 0, false), nullptr);
    EXPECT_EQ(FindFKey(t, 0x6C, 0, false), nullptr);
    EXPECT_FALSE(AddFKey(t, 0x70, 0, false, faSend, "z"));
}

TEST(FuncKeysTest, OverlongLineDefinesNothingFromItsTail)
{
    QTemporaryDir dir;
    const QByteArray tail = "5A, ssNormal, FALSE, faSend, 'tail'";
    // The tail starts exactly where a 4,095-byte read would end.
    const QByteArray longComment = ";" + QByteArray(KeyFileLineMax - 1, 'c') + tail;
    TFuncKeysTable t = DefaultFuncKeyTable();
    ASSERT_TRUE(FileToFKeys(t, writeFile(dir, longComment + "\n5B, ssNormal, FALSE, faSend, 'next'\n")));
    EXPECT_EQ(FindFKey(t, 0x5A, 0, false), nullptr);
    EXPECT_EQ(FindFKeys(t, 0x5B, 0, false), QByteArray("next")); // the next line still counts
}

// Only a regular file is read, and the reason for any other is told: a
// named pipe in place of the key file must not stall start-up.
TEST(FuncKeysTest, UnreadableFilesAreReportedAndLeaveTheTable)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.kbd");
    // mkfifo returns 0 once the named pipe exists with owner read and write rights.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        const char *name;
        QString path;
    } cases[] = {
        {"missing", dir.filePath("nope.kbd")},
        {"named pipe", fifo},
        {"directory", dir.path()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TFuncKeysTable t = DefaultFuncKeyTable();
        QString why;
        EXPECT_FALSE(FileToFKeys(t, c.path, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(t, DefaultFuncKeyTable());
    }
}

// A value holding a quote, a backslash, 0xFF, 0x01, a space and a letter must survive a write and
// a read. When read into a zeroed table, the file must rebuild the whole table.
TEST(FuncKeysTest, WriteAndReadBack)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("xterm.kbd");
    TFuncKeysTable withOdd = DefaultFuncKeyTable();
    // The explicit length takes exactly the six bytes, including the non-printing ones.
    AddFKey(withOdd, 0x5F, ssShift | ssDouble, true, faSend, QByteArray("'\\\xff\x01 x", 6));
    ASSERT_TRUE(FKeysToFile(withOdd, name));
    TFuncKeysTable empty{};
    ASSERT_TRUE(FileToFKeys(empty, name));
    EXPECT_EQ(empty, withOdd);

    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Lines end in CRLF, so splitting on '\n' leaves a '\r' on each line. The quote, backslash and
    // non-printing bytes are written as upper-case \xHH, while the space and letter stay as they
    // are.
    const QList<QByteArray> lines = f.readAll().split('\n');
    EXPECT_EQ(lines[0], "48, ssNormal, TRUE, faSend, '\\x1BOA'\r");
    EXPECT_TRUE(lines.contains("5F, ssShift ssDouble , TRUE, faSend, '\\x27\\x5C\\xFF\\x01 x'\r"));
}

TEST(FuncKeysTest, ShippedKeyFileIsTheDefaultTable)
{
    TFuncKeysTable t{};
    // The shipped key file must match the built-in default table entry for entry, so a change to
    // one needs the same change to the other.
    ASSERT_TRUE(FileToFKeys(t, TREVANT_SOURCE_DIR "/data/xterm.kbd"));
    EXPECT_EQ(t, DefaultFuncKeyTable());
}
