#include "demobbs/editor.h"

#include "demobbs/text.h"

#include <algorithm>

namespace trevant::demobbs {

namespace {

bool isColourSequence(const QByteArray &seq)
{
    if (seq.size() < 3 || !seq.startsWith("\x1b[") || !seq.endsWith('m'))
        return false;
    return std::all_of(seq.begin() + 2, seq.end() - 1,
                       [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
}

} // namespace

TextEditor::TextEditor(qsizetype limit, int wrapWidth)
    : wrap(std::max(wrapWidth, 38))
    , maxBytes(std::max<qsizetype>(limit, 1))
{
}

qsizetype TextEditor::size() const
{
    qsizetype n = textLines.size();
    for (const QByteArray &l : textLines)
        n += l.size();
    return n;
}

QByteArray TextEditor::text() const
{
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
        const int lead = pendingLead;
        pendingLead = -1;
        if (key.isText() && key.ch >= 0x40 && key.ch != 0xff) {
            QByteArray pair;
            pair.append(char(lead)).append(char(key.ch));
            return insert(pair);
        }
        // Not a trail byte: the lone lead byte is dropped and the key counts.
    }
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
        case '\t': return insert("    ");
        case ctrl('A'): return moveTo(cursorRow, 0);
        case ctrl('E'): return moveTo(cursorRow, int(line.size()));
        case ctrl('D'): return deleteForward();
        case ctrl('K'):
            textLines[cursorRow].truncate(cursorCol);
            return Change::Line;
        case ctrl('Y'):
            if (textLines.size() == 1)
                textLines[0].clear();
            else
                textLines.removeAt(cursorRow);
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
    case Key::Up: return moveTo(cursorRow - 1, cursorCol);
    case Key::Down: return moveTo(cursorRow + 1, cursorCol);
    case Key::PageUp: return moveTo(cursorRow - pageRows, cursorCol);
    case Key::PageDown: return moveTo(cursorRow + pageRows, cursorCol);
    case Key::Home: return moveTo(cursorRow, 0);
    case Key::End: return moveTo(cursorRow, int(line.size()));
    case Key::Sequence:
        return isColourSequence(key.seq) ? insert(key.seq) : Change::None;
    case Key::Insert: return Change::None;
    }
    return Change::None;
}

TextEditor::Change TextEditor::insert(const QByteArray &unit)
{
    // One more byte in reserve for the line break a wrap may add.
    if (size() + unit.size() + 1 > maxBytes) {
        isFull = true;
        return Change::None;
    }
    isFull = false;
    textLines[cursorRow].insert(cursorCol, unit);
    cursorCol += int(unit.size());
    if (textLines[cursorRow].size() <= wrap)
        return Change::Line;
    rewrap(cursorRow);
    return Change::All;
}

TextEditor::Change TextEditor::newline()
{
    if (size() + 1 > maxBytes) {
        isFull = true;
        return Change::None;
    }
    const QByteArray tail = textLines[cursorRow].mid(cursorCol);
    textLines[cursorRow].truncate(cursorCol);
    textLines.insert(cursorRow + 1, tail);
    ++cursorRow;
    cursorCol = 0;
    return Change::All;
}

TextEditor::Change TextEditor::backspace()
{
    if (cursorCol > 0) {
        const int prev = previousBoundary(cursorRow, cursorCol);
        textLines[cursorRow].remove(prev, cursorCol - prev);
        cursorCol = prev;
        isFull = false;
        return Change::Line;
    }
    if (cursorRow == 0)
        return Change::None;
    const int joinAt = int(textLines[cursorRow - 1].size());
    textLines[cursorRow - 1] += textLines[cursorRow];
    textLines.removeAt(cursorRow);
    --cursorRow;
    cursorCol = joinAt;
    rewrap(cursorRow);
    isFull = false;
    return Change::All;
}

TextEditor::Change TextEditor::deleteForward()
{
    QByteArray &line = textLines[cursorRow];
    if (cursorCol < line.size()) {
        line.remove(cursorCol, unitLength(line, cursorCol));
        isFull = false;
        return Change::Line;
    }
    if (cursorRow + 1 >= textLines.size())
        return Change::None;
    line += textLines[cursorRow + 1];
    textLines.removeAt(cursorRow + 1);
    rewrap(cursorRow);
    isFull = false;
    return Change::All;
}

TextEditor::Change TextEditor::moveTo(int row, int col)
{
    cursorRow = std::clamp(row, 0, int(textLines.size()) - 1);
    cursorCol = boundaryAtOrBefore(cursorRow, std::clamp(col, 0, int(textLines[cursorRow].size())));
    return Change::None;
}

void TextEditor::rewrap(int r)
{
    while (textLines[r].size() > wrap) {
        int split = boundaryAtOrBefore(r, wrap);
        if (split == 0)
            split = int(unitLength(textLines[r], 0));
        const QByteArray tail = textLines[r].mid(split);
        textLines[r].truncate(split);
        textLines.insert(r + 1, tail);
        if (cursorRow == r && cursorCol > split) {
            cursorRow = r + 1;
            cursorCol -= split;
        } else if (cursorRow > r) {
            ++cursorRow;
        }
        ++r;
    }
}

int TextEditor::boundaryAtOrBefore(int r, int col) const
{
    const QByteArray &line = textLines[r];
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
    qsizetype i = 0, prev = 0;
    while (i < col && i < line.size()) {
        prev = i;
        i += unitLength(line, i);
    }
    return int(prev);
}

} // namespace trevant::demobbs
