// The post editor's text: GBK pairs and colour sequences are never cut,
// lines wrap at the width, the size limit holds, and line joins and moves
// keep the cursor on a character boundary, whatever keys come.

#include "demobbs/editor.h"
#include "demobbs/text.h"
#include "terminal/gbk.h"

#include <gtest/gtest.h>

#include <random>

using namespace trevant::demobbs;

namespace {

KeyEvent ch(unsigned char c)
{
    KeyEvent k;
    k.ch = c;
    return k;
}

KeyEvent key(Key k)
{
    KeyEvent e;
    e.key = k;
    return e;
}

void typeText(TextEditor &e, const QByteArray &bytes)
{
    KeyDecoder decoder;
    for (const KeyEvent &k : decoder.feed(bytes))
        e.apply(k);
}

void expectInvariants(const TextEditor &e, qsizetype max, int maxLines)
{
    ASSERT_FALSE(e.lines().isEmpty());
    ASSERT_GE(e.row(), 0);
    ASSERT_LT(e.row(), e.lines().size());
    const QByteArray &line = e.lines()[e.row()];
    qsizetype i = 0;
    while (i < e.col())
        i += unitLength(line, i);
    ASSERT_EQ(i, e.col()) << "the cursor stands inside a character";
    qsizetype bytes = 0;
    for (const QByteArray &l : e.lines()) {
        ASSERT_LE(l.size(), e.wrapWidth());
        bytes += l.size() + 1;
    }
    ASSERT_EQ(e.size(), bytes) << "the kept size drifted from the text";
    ASSERT_LE(e.size(), max);
    ASSERT_LE(e.lines().size(), maxLines);
}

} // namespace

TEST(DemoTextEditor, TypedTextBecomesLinesWithGbkAndColoursIntact)
{
    TextEditor e(4096, 78, 1000);
    typeText(e, "你好 ab\r\n"_gbk + "\x1b[1;31m" + "红"_gbk + "\x1b[m\r\n\r\n");
    EXPECT_EQ(e.text(), "你好 ab\n"_gbk + "\x1b[1;31m" + "红"_gbk + "\x1b[m") << "blank lines at the end are left out";

    // Backspace removes a whole sequence, then a whole pair.
    e.apply(key(Key::Up));
    e.apply(key(Key::Up));
    e.apply(key(Key::End));
    e.apply(key(Key::Backspace));
    e.apply(key(Key::Backspace));
    EXPECT_EQ(e.lines()[1], "\x1b[1;31m");
    // Left steps over the sequence in one go; Backspace at the start of a
    // line joins it to the one above.
    e.apply(key(Key::Left));
    EXPECT_EQ(e.col(), 0);
    e.apply(key(Key::Backspace));
    EXPECT_EQ(e.lines()[0], "你好 ab"_gbk + "\x1b[1;31m");
    EXPECT_EQ(e.col(), 7);
    // A lone lead byte followed by Enter is dropped, not stored; so is a
    // pair that GBK does not hold.
    e.apply(key(Key::End));
    e.apply(ch(0xc4));
    e.apply(key(Key::Enter));
    EXPECT_EQ(e.lines()[0], "你好 ab"_gbk + "\x1b[1;31m");
    e.apply(key(Key::Up));
    e.apply(key(Key::End));
    for (unsigned char b : {0x81, 0x7f, 0xd6, 0xff})
        e.apply(ch(b));
    EXPECT_EQ(e.lines()[0], "你好 ab"_gbk + "\x1b[1;31m");
}

TEST(DemoTextEditor, MovesBetweenLinesLandOnCharacterBoundaries)
{
    TextEditor e(4096, 78, 1000);
    typeText(e, "你好\r\nabc"_gbk);
    e.apply(key(Key::Up));
    EXPECT_EQ(e.row(), 0);
    EXPECT_EQ(e.col(), 2) << "column 3 is inside the second character";
    e.apply(key(Key::End));
    e.apply(key(Key::Delete)); // at the end of a line: joins the next
    EXPECT_EQ(e.lines(), QList<QByteArray>({"你好abc"_gbk}));
    e.apply(ch(ctrl('Y')));
    EXPECT_EQ(e.lines(), QList<QByteArray>({QByteArray()}));
}

TEST(DemoTextEditor, WrapsWithoutCuttingCharacters)
{
    TextEditor e(4096, 78, 1000);
    typeText(e, "x" + QByteArray("中"_gbk.repeated(45)));
    ASSERT_EQ(e.lines().size(), 2);
    EXPECT_EQ(e.lines()[0].size(), 77) << "the pair that does not fit moves on";
    for (const QByteArray &l : e.lines())
        EXPECT_FALSE(gbk::decode(l).contains(QChar(0xFFFD)));
    EXPECT_EQ(e.row(), 1);
    EXPECT_EQ(e.col(), e.lines()[1].size());
}

// Bytes and lines are both bounded: a flood of Enter keys stops at the
// line limit long before the byte limit, and a refused key changes nothing.
TEST(DemoTextEditor, StopsAtItsByteAndLineLimits)
{
    struct Case {
        const char *name;
        QByteArray typed;
        qsizetype maxBytes;
        int maxLines;
        const char *refused; // a key that would pass a limit
    };
    const Case cases[] = {
        {"letters", QByteArray(300, 'a'), 100, 1000, "b"},
        {"Enter keys", QByteArray(300, '\r'), 4096, 50, "\r"},
        {"wrapped lines", QByteArray(5000, 'a'), 4096, 50, "b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextEditor e(c.maxBytes, 78, c.maxLines);
        typeText(e, c.typed);
        EXPECT_TRUE(e.full());
        expectInvariants(e, c.maxBytes, c.maxLines);
        const QList<QByteArray> before = e.lines();
        typeText(e, c.refused);
        EXPECT_EQ(e.lines(), before);
        e.apply(key(Key::Backspace));
        EXPECT_FALSE(e.full());
    }
}

TEST(DemoTextEditor, RandomKeysKeepEveryInvariant)
{
    std::mt19937 random(3);
    const qsizetype max = 2000;
    const int maxLines = 30;
    TextEditor e(max, 40, maxLines);
    e.setPageHeight(5);
    const std::vector<KeyEvent> keys = [] {
        std::vector<KeyEvent> k;
        for (Key each : {Key::Enter, Key::Backspace, Key::Delete, Key::Up, Key::Down, Key::Left,
                         Key::Right, Key::Home, Key::End, Key::PageUp, Key::PageDown})
            k.push_back(key(each));
        for (int c : {int('a'), int(' '), int('\t'), 0xb0, 0xa1, 0xd6, 0xd0, 0x01, 0x0b, 0x19, 0x04})
            k.push_back(ch(static_cast<unsigned char>(c)));
        KeyEvent seq = key(Key::Sequence);
        seq.seq = "\x1b[1;33m";
        k.push_back(seq);
        return k;
    }();
    for (int i = 0; i < 20000; ++i) {
        e.apply(keys[random() % keys.size()]);
        expectInvariants(e, max, maxLines);
        if (HasFatalFailure())
            return;
    }
}
