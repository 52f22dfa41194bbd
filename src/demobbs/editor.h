#pragma once
// The text of the BBS's full-screen post editor, without any drawing: lines
// of GBK bytes, a cursor, and the editing keys. Colour sequences typed or
// pasted into the text (ESC [ ... m) are kept as units of their own and
// shown by the screen as "*" followed by the rest of the sequence, as BBS
// editors show them.
//
// Invariants (the tests check them after every key):
//  - there is always at least one line; row is a valid line index and col
//    a unit boundary of that line (never inside a GBK pair or a sequence);
//  - no line is wider than the wrap width (a byte per column);
//  - size() (bytes of all lines plus one newline each) never exceeds the
//    limit given at construction; a key that would pass it changes nothing
//    and sets full().

#include "demobbs/keys.h"

#include <QByteArray>
#include <QList>

namespace trevant::demobbs {

class TextEditor
{
public:
    enum class Change { None, Line, All };

    TextEditor(qsizetype limit, int wrapWidth);

    Change apply(const KeyEvent &key);
    void setPageHeight(int rows) { pageRows = rows > 1 ? rows : 1; }

    // The lines joined with LF, blank lines at the end left out.
    QByteArray text() const;
    qsizetype size() const;
    bool full() const { return isFull; }

    const QList<QByteArray> &lines() const { return textLines; }
    int row() const { return cursorRow; }
    int col() const { return cursorCol; }
    int wrapWidth() const { return wrap; }

private:
    Change insert(const QByteArray &unit);
    Change newline();
    Change backspace();
    Change deleteForward();
    Change moveTo(int row, int col);
    // Breaks line r after the wrap width into following lines; keeps the
    // cursor on the same text.
    void rewrap(int r);
    // The unit boundary at or before byte `col` of line r.
    int boundaryAtOrBefore(int r, int col) const;
    int previousBoundary(int r, int col) const;

    QList<QByteArray> textLines{QByteArray()};
    int cursorRow = 0;
    int cursorCol = 0;
    int pageRows = 20;
    int wrap;
    qsizetype maxBytes;
    bool isFull = false;
    int pendingLead = -1; // the first byte of a GBK pair still to be completed
};

} // namespace trevant::demobbs
