/*
 * Holds a text being typed as a list of byte lines with a cursor, and turns each key into an edit
 * while keeping a byte limit, a line limit and a wrap width. apply() is the single entry point and
 * dispatches to insert(), newline(), backspace(), deleteForward() and moveTo(). These share
 * byteCount (the bytes of all lines plus one for each break between lines), the cursor row and
 * column, and isFull, which marks a refused edit. A GBK character arrives as two keys, so its lead
 * byte waits in pendingLead for the next one. rewrap() splits rows longer than the wrap width, and
 * the cursor only rests on unit boundaries as unitLength() measures them.
 */
#include "demobbs/editor.h"

#include "demobbs/text.h"

#include <algorithm>

namespace trevant::demobbs {

namespace {

bool isColourSequence(const QByteArray &seq)
{
    // The text must be "\x1b[" plus "m" with only digits and ';' between: "\x1b[m" and
    // "\x1b[1;31m" pass, "\x1b[2J" does not.
    if (seq.size() < 3 || !seq.startsWith("\x1b[") || !seq.endsWith('m'))
        return false;
    return std::all_of(seq.begin() + 2, seq.end() - 1,
                       [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
}

} // namespace

// The wrap width is raised to at least 38 and both limits to at least 1, so zero or negative
// arguments still give a working editor.
TextEditor::TextEditor(qsizetype byteLimit, int wrapWidth, int lineLimit)
    : wrap(std::max(wrapWidth, 38))
    , maxBytes(std::max<qsizetype>(byteLimit, 1))
    , maxLines(std::max(lineLimit, 1))
{
}

QByteArray TextEditor::text() const
{
    // Trailing empty lines are dropped, and lines are joined with '\n' without a final one: the
    // lines "a", "", "" give "a".
    qsizetype last = textLines.size();
    while (last > 0 && textLines[last - 1].isEmpty())
        --last;
    QByteArray out;
    for (qsizetype i = 0; i < last; ++i) {
        if (i)
            out += '\n';
        out += textLines[i];
    }
    return out;
}

TextEditor::Change TextEditor::apply(const KeyEvent &key)
{
    if (pendingLead >= 0) {
        // pendingLead is cleared first, so a lead byte is paired with at most the one key that
        // follows it.
        const int lead = pendingLead;
        pendingLead = -1;
        if (key.key == Key::Char && isGbkPair(static_cast<unsigned char>(lead), key.ch)) {
            QByteArray pair;
            pair.append(char(lead)).append(char(key.ch));
            return insert(pair);
        }
        // A pair GBK does not hold is dropped whole; after a byte that is
        // no trail byte, the lone lead byte is dropped and the key counts.
        if (key.key == Key::Char && key.ch >= 0x40 && key.ch != 0x7f && key.ch != 0xff)
            return Change::None;
    }
    // Relies on textLines holding at least one line; Ctrl-Y keeps this by clearing the last line
    // instead of removing it.
    const QByteArray &line = textLines[cursorRow];
    switch (key.key) {
    case Key::Char:
        if (key.ch >= 0x81 && key.ch <= 0xfe) {
            pendingLead = key.ch;
            return Change::None;
        }
        if (key.ch >= 0x20 && key.ch < 0x7f)
            return insert(QByteArray(1, char(key.ch)));
        switch (key.ch) {
        // A tab becomes four spaces, so the stored text holds no tab bytes.
        case '\t': return insert("    ");
        case ctrl('A'): return moveTo(cursorRow, 0);
        case ctrl('E'): return moveTo(cursorRow, int(line.size()));
        case ctrl('D'): return deleteForward();
        case ctrl('K'):
            // Ctrl-K cuts from the cursor to the end of the line only; at the end of a line it
            // leaves the line as it is and does not join the next one.
            byteCount -= textLines[cursorRow].size() - cursorCol;
            textLines[cursorRow].truncate(cursorCol);
            isFull = false;
            return Change::Line;
        case ctrl('Y'):
            if (textLines.size() == 1) {
                byteCount -= textLines[0].size();
                textLines[0].clear();
            } else {
                // Removing a row also removes one line break, hence the extra 1.
                byteCount -= textLines[cursorRow].size() + 1;
                textLines.removeAt(cursorRow);
            }
            // Deleting the last row moves the cursor up one row; column 0 is always a boundary.
            cursorRow = std::min(cursorRow, int(textLines.size()) - 1);
            cursorCol = 0;
            isFull = false;
            return Change::All;
        default: return Change::None;
        }
    case Key::Enter: return newline();
    case Key::Backspace: return backspace();
    case Key::Delete: return deleteForward();
    case Key::Left:
        if (cursorCol > 0)
            return moveTo(cursorRow, previousBoundary(cursorRow, cursorCol));
        return cursorRow > 0 ? moveTo(cursorRow - 1, int(textLines[cursorRow - 1].size()))
                             : Change::None;
    case Key::Right:
        if (cursorCol < line.size())
            return moveTo(cursorRow, cursorCol + int(unitLength(line, cursorCol)));
        return cursorRow + 1 < textLines.size() ? moveTo(cursorRow + 1, 0) : Change::None;
    // Up and Down keep the byte column, and moveTo() pulls it back inside the new row.
    case Key::Up: return moveTo(cursorRow - 1, cursorCol);
    case Key::Down: return moveTo(cursorRow + 1, cursorCol);
    case Key::PageUp: return moveTo(cursorRow - pageRows, cursorCol);
    case Key::PageDown: return moveTo(cursorRow + pageRows, cursorCol);
    case Key::Home: return moveTo(cursorRow, 0);
    case Key::End: return moveTo(cursorRow, int(line.size()));
    case Key::Sequence:
        // Colour sequences go in as one unit; any other escape sequence is ignored.
        return isColourSequence(key.seq) ? insert(key.seq) : Change::None;
    case Key::Insert: return Change::None;
    }
    return Change::None;
}

TextEditor::Change TextEditor::insert(const QByteArray &unit)
{
    QByteArray &line = textLines[cursorRow];
    // A line that grows past the wrap width breaks once (a unit is shorter
    // than what stays on the line): one more byte and one more line.
    const bool wraps = line.size() + unit.size() > wrap;
    // Example: with maxBytes 100 and byteCount 99, even a one-byte insert is refused, since 99 + 1
    // + 1 > 100. A refusal changes nothing and sets isFull.
    if (byteCount + unit.size() + 1 > maxBytes || (wraps && textLines.size() >= maxLines))
        return refuse();
    isFull = false;
    line.insert(cursorCol, unit);
    cursorCol += int(unit.size());
    byteCount += unit.size();
    if (!wraps)
        return Change::Line;
    rewrap(cursorRow);
    return Change::All;
}

TextEditor::Change TextEditor::newline()
{
    // A break costs one byte and one row, and both limits are checked before the row is split.
    if (byteCount + 1 > maxBytes || textLines.size() >= maxLines)
        return refuse();
    const QByteArray tail = textLines[cursorRow].mid(cursorCol);
    textLines[cursorRow].truncate(cursorCol);
    textLines.insert(cursorRow + 1, tail);
    ++byteCount;
    ++cursorRow;
    cursorCol = 0;
    return Change::All;
}

TextEditor::Change TextEditor::backspace()
{
    if (cursorCol > 0) {
        const int prev = previousBoundary(cursorRow, cursorCol);
        // The whole unit found by previousBoundary() goes in one keystroke, never half of it.
        textLines[cursorRow].remove(prev, cursorCol - prev);
        byteCount -= cursorCol - prev;
        cursorCol = prev;
        isFull = false;
        return Change::Line;
    }
    if (cursorRow == 0)
        return Change::None;
    // At column 0 the row joins the previous one, and the cursor lands at that row's old end. The
    // joined row may exceed the wrap width, so it is rewrapped.
    const int joinAt = int(textLines[cursorRow - 1].size());
    join(cursorRow - 1);
    --cursorRow;
    cursorCol = joinAt;
    rewrap(cursorRow);
    return Change::All;
}

TextEditor::Change TextEditor::deleteForward()
{
    QByteArray &line = textLines[cursorRow];
    if (cursorCol < line.size()) {
        const qsizetype n = unitLength(line, cursorCol);
        line.remove(cursorCol, n);
        byteCount -= n;
        isFull = false;
        return Change::Line;
    }
    // Delete at the end of the last row does nothing; at any other row end it pulls the next row
    // up.
    if (cursorRow + 1 >= textLines.size())
        return Change::None;
    join(cursorRow);
    rewrap(cursorRow);
    return Change::All;
}

void TextEditor::join(int r)
{
    textLines[r] += textLines[r + 1];
    textLines.removeAt(r + 1);
    --byteCount;
    isFull = false;
}

TextEditor::Change TextEditor::refuse()
{
    // isFull records that the last edit hit a limit; the next successful edit clears it.
    isFull = true;
    return Change::None;
}

TextEditor::Change TextEditor::moveTo(int row, int col)
{
    // The column is clamped to the row, then moved back to the start of the unit it falls in, so
    // the cursor never sits inside a unit. Only the cursor moves, hence None.
    cursorRow = std::clamp(row, 0, int(textLines.size()) - 1);
    const QByteArray &line = textLines[cursorRow];
    cursorCol = boundaryAtOrBefore(line, std::clamp(col, 0, int(line.size())));
    return Change::None;
}

void TextEditor::rewrap(int r)
{
    // Each pass splits the row at breakAt(), adds one break byte and goes on with the tail. A
    // cursor exactly at the split stays at the end of the first row. Example, wrap 40: a 45-byte
    // ASCII row with the cursor at 43 splits at 40 and leaves the cursor at column 3 of the new
    // row.
    while (textLines[r].size() > wrap) {
        const int split = breakAt(textLines[r]);
        const QByteArray tail = textLines[r].mid(split);
        textLines[r].truncate(split);
        textLines.insert(r + 1, tail);
        ++byteCount;
        if (cursorRow == r && cursorCol > split) {
            cursorRow = r + 1;
            cursorCol -= split;
        } else if (cursorRow > r) {
            ++cursorRow;
        }
        ++r;
    }
}

int TextEditor::breakAt(const QByteArray &line) const
{
    const int split = boundaryAtOrBefore(line, wrap);
    // When even the first unit is wider than the wrap width, the split falls after that unit, so
    // each pass of rewrap() still shortens the row.
    return split > 0 ? split : int(unitLength(line, 0));
}

int TextEditor::boundaryAtOrBefore(const QByteArray &line, int col)
{
    // The scan stops before the first unit that would end past col; for ASCII this is col itself,
    // capped at the row length.
    qsizetype i = 0;
    while (i < line.size()) {
        const qsizetype n = unitLength(line, i);
        if (i + n > col)
            break;
        i += n;
    }
    return int(i);
}

int TextEditor::previousBoundary(int r, int col) const
{
    const QByteArray &line = textLines[r];
    // Gives the start of the last unit that begins before col: in ASCII, col 3 gives 2.
    qsizetype i = 0, prev = 0;
    while (i < col && i < line.size()) {
        prev = i;
        i += unitLength(line, i);
    }
    return int(prev);
}

} // namespace trevant::demobbs
