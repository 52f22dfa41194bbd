// The mouse navigation rules on a real screen model: the click and shape
// tables at the edges and corners, list clicks under the ">" cursor,
// hotkeys before ")", and which rows underline and how.

#include "session/bbsstate.h"
#include "session/mousenav.h"

#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

using namespace trevant;

namespace trevant {
void PrintTo(const TNavKey &k, std::ostream *os)
{
    *os << "key 0x" << std::hex << k.key << (k.text ? " '" + std::string(1, k.text) + "'" : "");
}
} // namespace trevant

namespace {

const TNavKey Left{Qt::Key_Left}, Right{Qt::Key_Right}, Up{Qt::Key_Up}, Down{Qt::Key_Down},
    PgUp{Qt::Key_PageUp}, PgDn{Qt::Key_PageDown}, Enter{Qt::Key_Return}, E{Qt::Key_E};

TNavKeys repeat(const TNavKey &k, int n)
{
    return TNavKeys(size_t(n), k);
}

TNavKeys operator+(TNavKeys a, const TNavKeys &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A 25 x 80 screen with the given rows written at column 1 (ESC [ r;1 H).
struct Screen {
    TTermScreen s;
    Screen(std::initializer_list<std::pair<int, const char *>> rows = {})
    {
        for (const auto &[row, text] : rows)
            s.WriteStr("\x1b[" + QByteArray::number(row + 1) + ";1H" + text);
    }
    TNavKeys click(int row, int col, int8_t state) const
    {
        return ClickKeys(s, TNavPoint{row, col, 25, 80}, state);
    }
};

QByteArray keyNames(const TNavKeys &keys)
{
    QByteArray out;
    for (const TNavKey &k : keys) {
        switch (k.key) {
        case Qt::Key_Left: out += "L "; break;
        case Qt::Key_Right: out += "R "; break;
        case Qt::Key_Up: out += "U "; break;
        case Qt::Key_Down: out += "D "; break;
        case Qt::Key_PageUp: out += "PgUp "; break;
        case Qt::Key_PageDown: out += "PgDn "; break;
        case Qt::Key_Return: out += "Enter "; break;
        default: out += QByteArray::number(k.key, 16) + (k.text ? QByteArray(1, k.text) : "") + " ";
        }
    }
    return out.trimmed();
}

} // namespace

TEST(MouseNavTest, EdgesAndCorners)
{
    const Screen blank;
    const struct {
        int row, col;
        int8_t state;
        const char *keys;
        TNavShape shape;
    } cases[] = {
        {10, 2, stMainMenu, "L", nsLeft},
        {10, 2, stMoreBelow, "L L", nsLeft},
        {10, 3, stArticleList, "L", nsLeft},
        {10, 4, stMainMenu, "", nsArrow},
        {1, 40, stMainMenu, "PgUp", nsUp},
        {2, 40, stMainMenu, "PgUp", nsUp},
        {3, 40, stMainMenu, "", nsArrow},
        {10, 79, stMainMenu, "R", nsRight},
        {10, 78, stMainMenu, "R", nsRight},
        {10, 77, stMainMenu, "", nsArrow},
        {23, 40, stMainMenu, "PgDn", nsDown},
        {22, 40, stMainMenu, "", nsArrow},
        // The corners: a click and the pointer disagree.
        {0, 0, stMainMenu, "L", nsUp},
        {0, 79, stMainMenu, "PgUp", nsUp},
        {24, 0, stMoreBelow, "L L", nsDown},
        {24, 79, stMainMenu, "R", nsDown},
        // Rows below the screen and columns past the grid count as edges.
        {50, 40, stMainMenu, "PgDn", nsDown},
        {10, 132, stMainMenu, "R", nsRight},
        // History rows, in view while scrolled back, are no edge and no row
        // of the BBS's screen.
        {-1, 2, stMainMenu, "", nsArrow},
        {-20, 40, stArticleList, "", nsArrow},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " col " << c.col);
        EXPECT_EQ(keyNames(blank.click(c.row, c.col, c.state)), c.keys);
        EXPECT_EQ(PointerShape(TNavPoint{c.row, c.col, 25, 80}), c.shape);
        // Over a row that can be clicked the body shows a hand; the edges
        // keep their own shapes.
        EXPECT_EQ(PointerShape(TNavPoint{c.row, c.col, 25, 80}, true),
                  c.shape == nsArrow && c.row >= 0 ? nsHand : c.shape);
    }
}

TEST(MouseNavTest, ListClicksMoveTheCursor)
{
    const struct {
        const char *what;
        int8_t state;
        const char *cursor; // written at the start of row 8
        int clicked;
        TNavKeys keys;
    } cases[] = {
        {"article list, up", stArticleList, "> 12 author", 5, repeat(Up, 3) + TNavKeys{Enter}},
        {"article list, on the cursor", stArticleList, "> 12 author", 8, {Enter}},
        {"article list, down", stArticleList, "> 12 author", 12, repeat(Down, 4) + TNavKeys{Enter}},
        {"board list", stBoardList, ">  1 Board", 20, repeat(Down, 12) + TNavKeys{Enter}},
        {"digest, cursor in column 1", stDigest, " > 3 file", 5, repeat(Up, 3) + TNavKeys{Enter}},
        {"article list, cursor in column 1 not found", stArticleList, " > 12 author", 5, {Enter}},
        {"no list state: nothing", stMainMenu, "> 12 author", 5, {}},
        {"unknown screen: nothing", stUnknown, "> 12 author", 5, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Screen screen{{8, c.cursor}};
        EXPECT_EQ(screen.click(c.clicked, 40, c.state), c.keys);
    }

    // The cursor is looked for on rows 3 to 23; none found still opens.
    EXPECT_EQ(Screen({{23, ">"}}).click(21, 40, stArticleList), (TNavKeys{Up, Up, Enter}));
    EXPECT_EQ(Screen({{2, ">"}, {24, ">"}}).click(10, 40, stArticleList), TNavKeys{Enter});

    // A list row that also shows a hotkey: the moves, Enter, the key, Enter.
    const Screen both{{8, ">"}, {6, "   6 (E)dit"}};
    EXPECT_EQ(both.click(6, 40, stArticleList), (TNavKeys{Up, Up, Enter, E, Enter}));
}

TEST(MouseNavTest, Hotkeys)
{
    const struct {
        const char *row;
        char hotkey;
    } rows[] = {
        {"   (E)Enter Board   (G)Goodbye", 'E'}, // the first ")" wins
        {"   [1] x) y", 'x'},
        {"   (nothing closes", 0},
        {"   no parentheses", 0},
        {")  closes first", 0},
        {"   \xce\xc4\xd5\xc2)", '\xc2'},
    };
    for (const auto &r : rows)
        EXPECT_EQ(RowHotkey(r.row), r.hotkey) << r.row;

    const struct {
        char hotkey;
        TNavKeys keys;
    } keys[] = {
        {'E', {E}},
        {'e', {E}},
        {'5', {{Qt::Key_5, '5'}}},
        {'?', {{Qt::Key_Question, '?'}}},
        {' ', {{Qt::Key_Space, ' '}}},
        {'\xc2', {}}, // half a GBK character types nothing
        {'\t', {}},
        {0, {}},
    };
    for (const auto &k : keys)
        EXPECT_EQ(HotkeyKeys(k.hotkey), k.keys) << int(k.hotkey);

    // A click on a menu row presses its hotkey and Enter, in any state;
    // a row whose hotkey no key types sends nothing, not even Enter.
    EXPECT_EQ(Screen({{10, "        (E) Edit  (G) Goodbye"}}).click(10, 50, stMainMenu),
              (TNavKeys{E, Enter}));
    EXPECT_EQ(Screen({{10, ")"}}).click(10, 50, stUnknown), TNavKeys{});
    EXPECT_EQ(Screen({{10, "   \xce\xc4\xd5\xc2)"}}).click(10, 50, stUnknown), TNavKeys{});
}

TEST(MouseNavTest, UnderlineRows)
{
    const struct {
        const char *text;
        int row;
        int8_t state;
        bool underlines;
    } rows[] = {
        {"  (M)ail", 10, stMainMenu, true},
        {"  closes)", 24, stUnknown, true},
        {"  plain", 10, stMainMenu, false},
        {"  item", 3, stArticleList, true},
        {"  item", 22, stBoardList, true},
        {"  item", 12, stDigest, true},
        {"  item", 2, stArticleList, false},
        {"  item", 23, stArticleList, false},
        {"  item", 12, stReading, false},
    };
    for (const auto &r : rows)
        EXPECT_EQ(RowUnderlines(r.text, r.row, r.state), r.underlines) << r.text << " " << r.row;

    // Underlining marks the non-space cells; taking it away keeps what the
    // BBS underlined itself.
    TTermScreen s;
    s.WriteStr("\x1b[4;1Ha \x1b[4mb\x1b[0m c");
    TLine &line = *s.GetLines(3);
    const auto set = UnderlineRow(line);
    for (int c : {0, 2, 4})
        EXPECT_TRUE(line.Attrs[c] & AttrUnderline) << c;
    for (int c : {1, 3, 5, 132})
        EXPECT_FALSE(line.Attrs[c] & AttrUnderline) << c;
    EXPECT_EQ(set.count(), 2u);
    RemoveUnderline(line, set);
    EXPECT_FALSE(line.Attrs[0] & AttrUnderline);
    EXPECT_TRUE(line.Attrs[2] & AttrUnderline);
    EXPECT_FALSE(line.Attrs[4] & AttrUnderline);
}
