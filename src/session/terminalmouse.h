#pragma once
// The terminal's mouse for the BBS: a left click (a press and release
// without a drag; not the second press of a double click) types the keys of
// the navigation rules (TNavKeys, from mousenav.h), the pointer shows the
// edge action under it or a hand over a row that can be clicked, that row
// underlines, and a clicked web address opens in the browser page. Rows are
// screen rows: while the history is in view they follow the view. Also keeps
// the press and release points of the left button for the copy command.

#include "session/mousenav.h"

#include <QCursor>
#include <QObject>

namespace trevant {

class TTnEmulVT;
class TWindowActions;
struct TSessionState;

class TTerminalMouse : public QObject
{
public:
    TTerminalMouse(TSessionState &state, TTnEmulVT &terminal, TWindowActions &window,
                   QObject *parent = nullptr);

    // Handlers of the terminal's events; button 0 is the left one.
    void TerminalMouseDown(int button, int x, int y);
    void TerminalMouseMove(int x, int y);
    void TerminalMouseUp(int button, int x, int y);
    void TerminalClick();
    void TerminalLinkClick(const QByteArray &link);

    // The pointer shape of a slot (0, 5..8) or the hand.
    const QCursor &Cursor(TNavShape shape) const;

private:
    TNavPoint CellAt(int x, int y) const;
    void PostKeys(const TNavKeys &keys);
    void Underline(int row);
    void Unline(int row);
    bool RowQualifies(int row) const;

    TSessionState &state;
    TTnEmulVT &term;
    TWindowActions &window;
    QCursor cursors[4];
    QCursor arrow;
    QCursor hand;
    // The cells of HoverRow whose underline this class set.
    std::bitset<MaxCells> underlined;
};

} // namespace trevant
