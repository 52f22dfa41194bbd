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

TextEditor::TextEditor(qsizetype maxBytes, int wrapWidth)
    : m_wrap(std::max(wrapWidth, 38))
    , m_max(std::max<qsizetype>(maxBytes, 1))
{
}

qsizetype TextEditor::size() const
{
    qsizetype n = m_lines.size();
    for (const QByteArray &l : m_lines)
        n += l.size();
    return n;
}

QByteArray TextEditor::text() const
{
    qsizetype last = m_lines.size();
    while (last > 0 && m_lines[last - 1].isEmpty())
        --last;
    QByteArray out;
    for (qsizetype i = 0; i < last; ++i) {
        if (i)
            out += '\n';
        out += m_lines[i];
    }
    return out;
}

TextEditor::Change TextEditor::apply(const KeyEvent &key)
{
    if (m_pendingLead >= 0) {
        const int lead = m_pendingLead;
        m_pendingLead = -1;
        if (key.isText() && key.ch >= 0x40 && key.ch != 0xff) {
            QByteArray pair;
            pair.append(char(lead)).append(char(key.ch));
            return insert(pair);
        }
        // Not a trail byte: the lone lead byte is dropped and the key counts.
    }
    const QByteArray &line = m_lines[m_row];
    switch (key.key) {
    case Key::Char:
        if (key.ch >= 0x81 && key.ch <= 0xfe) {
            m_pendingLead = key.ch;
            return Change::None;
        }
        if (key.ch >= 0x20 && key.ch < 0x7f)
            return insert(QByteArray(1, char(key.ch)));
        switch (key.ch) {
        case '\t': return insert("    ");
        case ctrl('A'): return moveTo(m_row, 0);
        case ctrl('E'): return moveTo(m_row, int(line.size()));
        case ctrl('D'): return deleteForward();
        case ctrl('K'):
            m_lines[m_row].truncate(m_col);
            return Change::Line;
        case ctrl('Y'):
            if (m_lines.size() == 1)
                m_lines[0].clear();
            else
                m_lines.removeAt(m_row);
            m_row = std::min(m_row, int(m_lines.size()) - 1);
            m_col = 0;
            m_full = false;
            return Change::All;
        default: return Change::None;
        }
    case Key::Enter: return newline();
    case Key::Backspace: return backspace();
    case Key::Delete: return deleteForward();
    case Key::Left:
        if (m_col > 0)
            return moveTo(m_row, previousBoundary(m_row, m_col));
        return m_row > 0 ? moveTo(m_row - 1, int(m_lines[m_row - 1].size())) : Change::None;
    case Key::Right:
        if (m_col < line.size())
            return moveTo(m_row, m_col + int(unitLength(line, m_col)));
        return m_row + 1 < m_lines.size() ? moveTo(m_row + 1, 0) : Change::None;
    case Key::Up: return moveTo(m_row - 1, m_col);
    case Key::Down: return moveTo(m_row + 1, m_col);
    case Key::PageUp: return moveTo(m_row - m_page, m_col);
    case Key::PageDown: return moveTo(m_row + m_page, m_col);
    case Key::Home: return moveTo(m_row, 0);
    case Key::End: return moveTo(m_row, int(line.size()));
    case Key::Sequence:
        return isColourSequence(key.seq) ? insert(key.seq) : Change::None;
    case Key::Insert: return Change::None;
    }
    return Change::None;
}

TextEditor::Change TextEditor::insert(const QByteArray &unit)
{
    // One more byte in reserve for the line break a wrap may add.
    if (size() + unit.size() + 1 > m_max) {
        m_full = true;
        return Change::None;
    }
    m_full = false;
    m_lines[m_row].insert(m_col, unit);
    m_col += int(unit.size());
    if (m_lines[m_row].size() <= m_wrap)
        return Change::Line;
    rewrap(m_row);
    return Change::All;
}

TextEditor::Change TextEditor::newline()
{
    if (size() + 1 > m_max) {
        m_full = true;
        return Change::None;
    }
    const QByteArray tail = m_lines[m_row].mid(m_col);
    m_lines[m_row].truncate(m_col);
    m_lines.insert(m_row + 1, tail);
    ++m_row;
    m_col = 0;
    return Change::All;
}

TextEditor::Change TextEditor::backspace()
{
    if (m_col > 0) {
        const int prev = previousBoundary(m_row, m_col);
        m_lines[m_row].remove(prev, m_col - prev);
        m_col = prev;
        m_full = false;
        return Change::Line;
    }
    if (m_row == 0)
        return Change::None;
    const int joinAt = int(m_lines[m_row - 1].size());
    m_lines[m_row - 1] += m_lines[m_row];
    m_lines.removeAt(m_row);
    --m_row;
    m_col = joinAt;
    rewrap(m_row);
    m_full = false;
    return Change::All;
}

TextEditor::Change TextEditor::deleteForward()
{
    QByteArray &line = m_lines[m_row];
    if (m_col < line.size()) {
        line.remove(m_col, unitLength(line, m_col));
        m_full = false;
        return Change::Line;
    }
    if (m_row + 1 >= m_lines.size())
        return Change::None;
    line += m_lines[m_row + 1];
    m_lines.removeAt(m_row + 1);
    rewrap(m_row);
    m_full = false;
    return Change::All;
}

TextEditor::Change TextEditor::moveTo(int row, int col)
{
    m_row = std::clamp(row, 0, int(m_lines.size()) - 1);
    m_col = boundaryAtOrBefore(m_row, std::clamp(col, 0, int(m_lines[m_row].size())));
    return Change::None;
}

void TextEditor::rewrap(int r)
{
    while (m_lines[r].size() > m_wrap) {
        int split = boundaryAtOrBefore(r, m_wrap);
        if (split == 0)
            split = int(unitLength(m_lines[r], 0));
        const QByteArray tail = m_lines[r].mid(split);
        m_lines[r].truncate(split);
        m_lines.insert(r + 1, tail);
        if (m_row == r && m_col > split) {
            m_row = r + 1;
            m_col -= split;
        } else if (m_row > r) {
            ++m_row;
        }
        ++r;
    }
}

int TextEditor::boundaryAtOrBefore(int r, int col) const
{
    const QByteArray &line = m_lines[r];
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
    const QByteArray &line = m_lines[r];
    qsizetype i = 0, prev = 0;
    while (i < col && i < line.size()) {
        prev = i;
        i += unitLength(line, i);
    }
    return int(prev);
}

} // namespace trevant::demobbs
