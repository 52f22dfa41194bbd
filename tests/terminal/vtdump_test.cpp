// The session-dump tool: its exact output format.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QByteArray runDump(const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(TREVANT_VTDUMP, args);
    p.waitForFinished(30000);
    if (exitCode)
        *exitCode = p.exitCode();
    return p.readAllStandardOutput();
}

} // namespace

TEST(VtDumpTest, PrintsRowsAttributesAndCursor)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.raw"), b = dir.filePath("b.raw");
    QFile fa(a), fb(b);
    ASSERT_TRUE(fa.open(QIODevice::WriteOnly));
    ASSERT_TRUE(fb.open(QIODevice::WriteOnly));
    // "中" split over two files, a colour, and a lead byte in the last cell.
    fa.write("ab \x1b[1;33;44m\xD6");
    fb.write("\xD0\x1b[m\r\n\x1b(0q\x1b(B  \xB0");
    fa.close();
    fb.close();

    int code = -1;
    const QByteArray out = runDump({"--rows", "2", "--cols", "6", a, b}, &code);
    EXPECT_EQ(code, 0);
    const QByteArray expected = "ab \xE4\xB8\xAD\n"  // ab 中
                                "q  \xEF\xBF\xBD\n"  // the lone lead byte
                                "--\n"
                                "0007 0007 0007 004b 004b 0007\n"
                                "0207 0007 0007 0007 0007 0007\n"
                                "cursor 1 4\n";
    EXPECT_EQ(out, expected);

    // Translation on: the DEC letter becomes a box code, shown as GBK text
    // paired with the next cell.
    const QByteArray xlat = runDump({"--rows", "2", "--cols", "6", "--xlat", a, b});
    EXPECT_NE(xlat.split('\n')[1], expected.split('\n')[1]);

    const QString plain = dir.filePath("plain.raw");
    QFile fp(plain);
    ASSERT_TRUE(fp.open(QIODevice::WriteOnly));
    fp.write("a");
    fp.close();
    EXPECT_EQ(runDump({"--rows", "1", "--cols", "2", "--default-highlight", plain}),
              QByteArray("a\n--\n000f 0007\ncursor 0 1\n"));

    runDump({"--rows", "99", a}, &code);
    EXPECT_EQ(code, 2);
    runDump({dir.filePath("missing")}, &code);
    EXPECT_EQ(code, 1);
}
