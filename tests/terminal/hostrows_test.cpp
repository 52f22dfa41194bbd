// A screen taller than the host was told: the default scrolling region ends
// at the host's last row, so the host's screen shows exactly as it would on
// a screen of the told size.

#include "screenhelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace trevant;
using namespace trevant::test;

TEST(HostRowsTest, DefaultAndResetRegionEndAtTheHostsLastRow)
{
    TTermScreen s;
    s.SetHostRows(24);
    EXPECT_EQ(s.ScrollBottom(), 23);
    for (const char *reset : {"\x1b[r", "\x1b[0;10r", "\x1b[10;5r"}) {
        SCOPED_TRACE(reset);
        feed(s, "\x1b[3;7r");
        feed(s, reset);
        EXPECT_EQ(s.ScrollTop(), 0);
        EXPECT_EQ(s.ScrollBottom(), 23);
    }
    // A region the host sets itself may still reach the screen's last row.
    feed(s, "\x1b[2;25r");
    EXPECT_EQ(s.ScrollBottom(), 24);
    // A host region is kept when the told size changes; the default follows.
    s.SetHostRows(0);
    EXPECT_EQ(s.ScrollBottom(), 24);
    feed(s, "\x1b[r");
    s.SetHostRows(20);
    EXPECT_EQ(s.ScrollBottom(), 19);
    s.SetRowCount(10);
    EXPECT_EQ(s.ScrollBottom(), 9);

    // An LF on the host's last row scrolls; the row below stays as it was.
    TTermScreen t;
    t.SetHostRows(24);
    feed(t, "\x1b[25;1Hbottom\x1b[1;1Htop\x1b[24;1Hlast\n");
    EXPECT_EQ(rowText(t, 22), "last");
    EXPECT_EQ(rowText(t, 23), "");
    EXPECT_EQ(rowText(t, 24), "bottom");
    EXPECT_EQ(rowText(t, 0), "");
    expectInvariants(t);
}

// A line that runs past the last column of the host's last row wraps as
// a line feed there would: the region scrolls and the row below the region
// stays as it was. So do rows inside a region the host set itself.
TEST(HostRowsTest, WrapOnTheRegionsLastRowScrolls)
{
    const QByteArray full(80, 'x');
    struct Case {
        const char *name;
        QByteArray setup;
        int wrapRow;     // 0-based row of the long line
        int nextRow;     // where its tail must land
        int keptRow;     // a row outside the region that must stay
    } cases[] = {
        {"host's last row", "", 23, 23, 24},
        {"host region", "\x1b[3;10r", 9, 9, 10},
        {"inside the region", "", 5, 6, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTermScreen t;
        t.SetHostRows(24);
        feed(t, c.setup + "\x1b[" + QByteArray::number(c.keptRow + 1) + ";1Hkept");
        feed(t, "\x1b[" + QByteArray::number(c.wrapRow + 1) + ";1H" + full + "tail");
        EXPECT_EQ(rowText(t, c.nextRow), "tail");
        EXPECT_EQ(rowText(t, c.keptRow), "kept");
        if (c.nextRow == c.wrapRow) {
            EXPECT_EQ(rowText(t, c.wrapRow - 1), full.toStdString());
        }
        expectInvariants(t);
    }
}

// The recorded walk was made on a 24-row terminal. Fed into the 25-row
// screen told 24 rows, every step shows the host's 24 rows exactly as a
// 24-row screen does: on the long article's last page (step 13) the host
// scrolls with LFs from row 23, which a region ending at row 24 would
// scroll once too few.
TEST(HostRowsTest, RecordedWalkMatchesTheToldSize)
{
    QDir dir(TREVANT_FIXTURES "/bbs-walk");
    const QStringList steps = dir.entryList({"*.raw"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(steps.isEmpty());
    TTermScreen told, exact;
    told.SetHostRows(24);
    exact.SetRowCount(24);
    for (const QString &step : steps) {
        SCOPED_TRACE(step.toStdString());
        QFile f(dir.filePath(step));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        feed(told, bytes);
        feed(exact, bytes);
        for (int row = 0; row < 24; ++row) {
            const TLine *a = told.GetLines(row), *b = exact.GetLines(row);
            ASSERT_EQ(QByteArray(a->text(), 80), QByteArray(b->text(), 80)) << "row " << row;
            ASSERT_TRUE(std::equal(a->Attrs, a->Attrs + 80, b->Attrs)) << "row " << row;
        }
        expectInvariants(told);
    }
}
