#include "session/mousenav.h"

#include "session/bbsstate.h"

#include <QtCore/qnamespace.h>

#include <cstdlib>
#include <cstring>

namespace trevant {

namespace {

struct Context {
    const TTermScreen &screen;
    const TNavPoint &p;
    int8_t state;
};

// --- click regions

void goBack(const Context &c, TNavKeys &keys)
{
    keys.push_back({Qt::Key_Left});
    // A second Left leaves a multi-page article instead of its page.
    if (c.state == stMoreBelow)
        keys.push_back({Qt::Key_Left});
}

void pageUp(const Context &, TNavKeys &keys)
{
    keys.push_back({Qt::Key_PageUp});
}

void goForward(const Context &, TNavKeys &keys)
{
    keys.push_back({Qt::Key_Right});
}

void pageDown(const Context &, TNavKeys &keys)
{
    keys.push_back({Qt::Key_PageDown});
}

// How many leading columns of a list row may hold the ">" cursor.
int cursorColumns(int8_t state)
{
    static const struct {
        int8_t state;
        int columns;
    } lists[] = {{stBoardList, 1}, {stArticleList, 1}, {stDigest, 2}};
    for (const auto &l : lists)
        if (l.state == state)
            return l.columns;
    return 0;
}

// A list row: move the ">" cursor from its row to the clicked one and
// open the item (Enter also when no cursor was found).
void listRow(const Context &c, TNavKeys &keys)
{
    const int columns = cursorColumns(c.state);
    if (columns == 0)
        return;
    for (int i = 3; i <= c.p.rows - 2; ++i) {
        const unsigned char *chars = c.screen.GetLines(i)->Chars;
        if (!std::memchr(chars, '>', size_t(columns)))
            continue;
        const int key = i > c.p.row ? Qt::Key_Up : Qt::Key_Down;
        for (int n = std::abs(i - c.p.row); n > 0; --n)
            keys.push_back({key});
    }
    keys.push_back({Qt::Key_Return});
}

// A menu row: press the hotkey shown before its first ")", then Enter.
void menuRow(const Context &c, TNavKeys &keys)
{
    const TNavKeys hotkey = HotkeyKeys(RowHotkey(c.screen.GetLines(c.p.row)->text()));
    if (hotkey.empty())
        return;
    keys.insert(keys.end(), hotkey.begin(), hotkey.end());
    keys.push_back({Qt::Key_Return});
}

void body(const Context &c, TNavKeys &keys)
{
    listRow(c, keys);
    menuRow(c, keys);
}

void nothing(const Context &, TNavKeys &)
{
}

struct ClickRegion {
    bool (*holds)(const TNavPoint &);
    void (*keys)(const Context &, TNavKeys &);
};

const ClickRegion ClickRegions[] = {
    {[](const TNavPoint &p) { return p.row < 0; }, nothing},
    {[](const TNavPoint &p) { return p.col <= 3; }, goBack},
    {[](const TNavPoint &p) { return p.row < 3; }, pageUp},
    {[](const TNavPoint &p) { return p.col >= p.cols - 2; }, goForward},
    {[](const TNavPoint &p) { return p.row >= p.rows - 2; }, pageDown},
    {[](const TNavPoint &) { return true; }, body},
};

// --- pointer shapes

struct ShapeRegion {
    bool (*holds)(const TNavPoint &);
    TNavShape shape;
};

const ShapeRegion ShapeRegions[] = {
    {[](const TNavPoint &p) { return p.row < 0; }, nsArrow},
    {[](const TNavPoint &p) { return p.row < 3; }, nsUp},
    {[](const TNavPoint &p) { return p.row >= p.rows - 2; }, nsDown},
    {[](const TNavPoint &p) { return p.col <= 3; }, nsLeft},
    {[](const TNavPoint &p) { return p.col >= p.cols - 2; }, nsRight},
};

} // namespace

TNavKeys ClickKeys(const TTermScreen &screen, const TNavPoint &p, int8_t bbsState)
{
    TNavKeys keys;
    const Context c{screen, p, bbsState};
    for (const ClickRegion &r : ClickRegions) {
        if (r.holds(p)) {
            r.keys(c, keys);
            break;
        }
    }
    return keys;
}

TNavShape PointerShape(const TNavPoint &p, bool clickableRow)
{
    for (const ShapeRegion &r : ShapeRegions)
        if (r.holds(p))
            return r.shape;
    return clickableRow ? nsHand : nsArrow;
}

char RowHotkey(const char *text)
{
    // A row with "(" but no ")" has no hotkey either.
    const char *close = std::strchr(text, ')');
    return close && close > text ? close[-1] : 0;
}

TNavKeys HotkeyKeys(char hotkey)
{
    const auto c = static_cast<unsigned char>(hotkey);
    if (c < 0x20 || c > 0x7E)
        return {};
    // Letter keys type the lower-case letter (upper case under Caps Lock),
    // as the BBS's hotkeys expect; Qt's key codes of the other printable
    // characters are their ASCII codes.
    if (c >= 'a' && c <= 'z')
        return {{Qt::Key_A + (c - 'a')}};
    if (c >= 'A' && c <= 'Z')
        return {{Qt::Key_A + (c - 'A')}};
    return {{int(c), hotkey}};
}

bool IsListState(int8_t bbsState)
{
    return cursorColumns(bbsState) > 0;
}

bool RowUnderlines(const char *text, int row, int8_t bbsState)
{
    if (std::strchr(text, '(') || std::strchr(text, ')'))
        return true;
    // The item rows of a 25-row list screen.
    return IsListState(bbsState) && row >= 3 && row <= 22;
}

std::bitset<MaxCells> UnderlineRow(TLine &line)
{
    std::bitset<MaxCells> set;
    for (int c = 0; c < MaxCells; ++c) {
        if (line.Chars[c] != ' ' && !(line.Attrs[c] & AttrUnderline)) {
            line.Attrs[c] |= AttrUnderline;
            set.set(size_t(c));
        }
    }
    return set;
}

void RemoveUnderline(TLine &line, const std::bitset<MaxCells> &cells)
{
    for (int c = 0; c < MaxCells; ++c)
        if (cells.test(size_t(c)))
            line.Attrs[c] &= uint16_t(~AttrUnderline);
}

} // namespace trevant
