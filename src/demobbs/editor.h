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
//    byte limit given at construction, nor the number of lines its line
//    limit; a key that would pass either changes nothing and sets full();
//  - size() is kept as the text changes, never counted: no key costs more
//    than the line it is on (and moving the lines after it).

#include "demobbs/keys.h"

#include <QByteArray>
#include <QList>

namespace trevant::demobbs {

class TextEditor
{
public:
    enum class Change { None, Line, All };

    TextEditor(qsizetype byteLimit, int wrapWidth, int lineLimit);

    Change apply(const KeyEvent &key);
    void setPageHeight(int rows) { pageRows = rows > 1 ? rows : 1; }

    // The lines joined with LF, blank lines at the end left out.
    QByteArray text() const;
    qsizetype size() const { return byteCount; }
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
    // Appends line r + 1 to line r. Rewrapped, the joined line breaks at
    // most once (at or after the first line's end, since a unit never
    // spans the join), so a join never passes a limit.
    void join(int r);
    Change refuse();
    // Breaks line r after the wrap width into following lines; keeps the
    // cursor on the same text.
    void rewrap(int r);
    // Where a line longer than the wrap width breaks.
    int breakAt(const QByteArray &line) const;
    // The unit boundary at or before byte `col` of the line.
    static int boundaryAtOrBefore(const QByteArray &line, int col);
    int previousBoundary(int r, int col) const;

    QList<QByteArray> textLines{QByteArray()};
    int cursorRow = 0;
    int cursorCol = 0;
    int pageRows = 20;
    int wrap;
    qsizetype maxBytes;
    int maxLines;
    qsizetype byteCount = 1; // the one empty line's newline
    bool isFull = false;
    int pendingLead = -1; // the first byte of a GBK pair still to be completed
};

} // namespace trevant::demobbs
