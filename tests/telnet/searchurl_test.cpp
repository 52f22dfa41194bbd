// Link search on a screen row.

#include "terminal/searchurl.h"

#include <gtest/gtest.h>

#include <QByteArray>

using namespace trevant;

// Passes each word with its byte length to IsUrlWord and checks only the yes/no answer. The cases
// cover host names, dotted IPv4 addresses, schemes in either letter case and the mail form, plus
// near-misses such as a trailing dot, a leading hyphen or a digit in the last label.
TEST(SearchUrlTest, Words)
{
    struct Case {
        const char *word;
        bool link;
    } cases[] = {
        {"www.example.com", true},
        {"bbs.fudan.edu.cn", true},
        {"a.bc", false},               // four characters or fewer
        {"abc.example.museum", false}, // last label of six letters
        {"a.b.c.museum", true},        // ... unless three dots
        {"10.0.0.1", true},
        {"10.0.1", false},
        {"http://bbs.example.cn/bbsdoc?board=Test&x=1", true},
        {"HTTP://Example.COM", true},
        {"https://example.org:8080/a/b.html", true},
        {"telnet://bbs.example.org:23", true},
        {"ftp://ftp.example.net/pub/", true},
        {"news://news.example.com", true},
        {"user@mail.example.com", true},
        {"first.last@example.com", true},
        {"user_name@example.com", false}, // "_" is not allowed in the mail form
        {"mailto:user@example.org", true},
        {"user@example.c", false},
        {"user@example.info", true},
        {"user@examplecom", false},
        {"example.com.", false},
        {"-example.com", false},
        {"ex_ample-1.co", true},
        {"example.c0m", false},
        {"xhttp://example.com", false},
        {"example.com:abc", true},
        {"example.com/path with", false},
        {"localhost", false},
    };
    for (const Case &c : cases) {
        // The word goes into any failure message, so a failing row of the table can be told apart.
        SCOPED_TRACE(c.word);
        EXPECT_EQ(IsUrlWord(c.word, int(strlen(c.word))), c.link);
    }
}

TEST(SearchUrlTest, WordBoundsOnARow)
{
    struct Case {
        // The row is a QByteArray so that it can hold NUL bytes, which the last two cases build
        // with an explicit size of 18.
        QByteArray row;
        int col;
        bool found;
        int start, end;
    } cases[] = {
        {"see (www.example.com) now", 8, true, 5, 20},
        {"see (www.example.com) now", 4, false, 0, 0},   // on the parenthesis
        {"see www.example.com", 2, false, 0, 0},          // on another word
        {"\xCD\xF8\xD6\xB7www.example.com\xB0\xA1", 6, true, 4, 19}, // touching Chinese text
        {"www.example.com", 0, true, 0, 15},
        {"www.example.com", 14, true, 0, 15},
        {"<user@example.org>;", 3, true, 1, 17},
        {"www.example.com", 20, false, 0, 0},             // past the row
        {QByteArray("www.example.com/\0\0", 18), 3, false, 0, 0}, // NUL bytes are no path
        {QByteArray("www.example.com\0/a", 18), 3, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row.constData());
        // SearchURL reads unsigned bytes, so GBK bytes above 0x7F stay positive.
        const TUrlMatch m = SearchURL(reinterpret_cast<const unsigned char *>(c.row.constData()),
                                      int(c.row.size()), c.col);
        EXPECT_EQ(m.found, c.found);
        // The bounds are compared only when a link is expected, because a miss gives no expected
        // bounds to compare.
        if (c.found) {
            EXPECT_EQ(m.StartCol, c.start);
            EXPECT_EQ(m.EndCol, c.end);
        }
    }
}
