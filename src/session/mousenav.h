#pragma once
// Mouse navigation on the BBS screen, as rules on cells: which keys a left
// click types, which pointer shape the pointer takes, which rows underline
// under the pointer. The widget side (TTerminalMouse) only maps pixels to
// cells, posts the keys and paints.
//
// A click is handled by the first region of a table that holds the cell:
// the left margin goes back, the top rows page up, the right margin goes
// forward, the bottom rows page down, and the body moves the BBS's list
// cursor (in the list states) and presses a menu row's hotkey. The shape
// table tests the same regions in another order (top and bottom first), so
// the corners show a different shape from what a click there does; in the
// body a row that can be clicked shows a hand. Rows of the history (a view
// scrolled back) are not the BBS's screen: a click there types nothing.

#include "terminal/termscreen.h"

#include <bitset>
#include <cstdint>
#include <vector>

namespace trevant {

// A key to type into the terminal: a Qt key code, and for a character that
// no key of its own produces, the character.
struct TNavKey {
    int key = 0;
    char text = 0;
    bool operator==(const TNavKey &) const = default;
};
using TNavKeys = std::vector<TNavKey>;

// Pointer shapes, numbered by their cursor slots: 0 the normal arrow,
// 5..8 the edge actions; and the hand over a row that can be clicked.
enum TNavShape { nsArrow = 0, nsLeft = 5, nsRight = 6, nsUp = 7, nsDown = 8, nsHand = 9 };

// The cell under the pointer on a screen of rows x cols; a negative row is
// a history row.
struct TNavPoint {
    int row = 0, col = 0;
    int rows = 25, cols = 80;
};

// The keys a left click on the cell types, in the BBS state given.
TNavKeys ClickKeys(const TTermScreen &screen, const TNavPoint &p, int8_t bbsState);
// `clickableRow`: the row under the pointer underlines (RowUnderlines).
TNavShape PointerShape(const TNavPoint &p, bool clickableRow = false);

// The hotkey of a row: the byte before its first ")" when the row holds a
// "(" or ")"; 0 when there is none, or ")" stands in the first column.
char RowHotkey(const char *text);
// The key that types a hotkey; an empty list for a byte no key types
// (control and GBK bytes).
TNavKeys HotkeyKeys(char hotkey);
// Board lists, article lists and the digest: the states whose rows are
// items under a ">" cursor.
bool IsListState(int8_t bbsState);

// Whether a row underlines under the pointer: a menu row (one holding "("
// or ")"), or an item row (3..22) of a list.
bool RowUnderlines(const char *text, int row, int8_t bbsState);
// Sets the underline bit of the row's non-space cells; returns the cells
// whose bit it set, so that taking the underline away leaves alone the
// cells the BBS itself underlined.
std::bitset<MaxCells> UnderlineRow(TLine &line);
void RemoveUnderline(TLine &line, const std::bitset<MaxCells> &cells);

} // namespace trevant
