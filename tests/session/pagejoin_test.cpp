// Joining the pages of a download: what the start of a page leaves in the
// capture, for the ways a BBS starts a page, fed whole and split at every
// byte.

#include "session/pagejoin.h"

#include <gtest/gtest.h>

using namespace trevant;

namespace {

// The capture after a complete page, then the next page fed in pieces of
// `step` bytes (0: whole); the join closes after it.
QByteArray join(const QByteArray &captured, const QByteArray &next, int step = 0,
                bool message = false)
{
    TPageJoin j;
    j.Start(captured, true);
    if (message)
        j.MessageShown();
    QByteArray out = captured;
    const int size = int(next.size());
    const int n = step <= 0 ? size : step;
    for (int at = 0; at < size; at += n)
        out += j.Take(next.mid(at, n), out);
    j.ClosePage();
    return out;
}

} // namespace

TEST(PageJoinTest, PageStarts)
{
    const QByteArray page1 = "\x1b[H\x1b[Jtitle\n\rone\n\r\x1b[32mtwo\x1b[m\n\r";
    struct Case {
        const char *name;
        QByteArray next, joined;
        bool message = false;
    } cases[] = {
        {"redraw repeating the last line", "\r\x1b[K\x1b[H\x1b[J\x1b[32mtwo\x1b[m\n\rthree\n\r",
         page1 + "three\n\r"},
        {"the status line's tail first", "(19%) \x1b[33m| h\x1b[K\x1b[m\r\x1b[K\x1b[H\x1b[Jtwo\n\rthree",
         page1 + "three"},
        {"scrolled on", "\r\x1b[K\n\n\n\x1b[7;1H\x1b[36mthree\x1b[m\n\rfour",
         page1 + "\x1b[36mthree\x1b[m\n\rfour"},
        {"a first line that is new", "\r\x1b[K\x1b[H\x1b[Jthree\n\rfour", page1 + "three\n\rfour"},
        {"CR LF line ends", "\r\x1b[K\x1b[1;1Htwo\r\nthree", page1 + "three"},
        {"a blank line after the repeated one", "\r\x1b[K\x1b[Htwo\n\r\n\rthree", page1 + "\n\rthree"},
        {"a message drawn at the top first", "\x1b" "7\x1b[1;1Hmsg\x1b" "8\r\x1b[K\x1b[H\x1b[Jtwo\n\rthree",
         page1 + "three"},
        // After a message, the BBS took the key to put it away and drew
        // the same page again: nothing of it is new.
        {"the page again after a message", "\x1b[H\x1b[Jtitle\n\rone\n\rtwo\n\r", page1, true},
        {"the first page's title again without a message",
         "\x1b[H\x1b[Jtitle\n\rone\n\rtwo\n\r", page1 + "title\n\rone\n\rtwo\n\r"},
    };
    for (const Case &c : cases) {
        for (const int step : {0, 1, 2, 3, 5}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << step);
            EXPECT_EQ(join(page1, c.next, step, c.message), c.joined);
        }
    }
}

TEST(PageJoinTest, ModesAndLimits)
{
    TPageJoin j;
    j.Start("page one\n\r", true);
    EXPECT_EQ(j.Mode(), TPageJoin::jmClosed);
    EXPECT_FALSE(j.PageStarted());
    // The erase alone: the next page has not started.
    EXPECT_EQ(j.Take("\r\x1b[K", "page one\n\r"), "");
    EXPECT_FALSE(j.PageStarted());
    EXPECT_EQ(j.Take("\x1b[H\x1b[Jpage one\n\rpage two", "page one\n\r"), "page two");
    EXPECT_TRUE(j.PageStarted());
    EXPECT_EQ(j.KeptTail(), QByteArray("page two").size());

    // A first line that never ends is text, not a repeated line.
    j.ClosePage();
    const QByteArray endless(TPageJoin::MaxLine + 10, 'x');
    EXPECT_EQ(j.Take("\r\x1b[H" + endless, "page two"), endless);

    // In a page that is not joined every byte is kept.
    TPageJoin body;
    body.Start("", false);
    EXPECT_EQ(body.Take("\r\x1b[K\x1b[Hx", ""), "\r\x1b[K\x1b[Hx");
}
