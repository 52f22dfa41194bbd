#include "terminal/termscreen.h"

#include <algorithm>
#include <cstring>

namespace trevant {

namespace {

// Bytes 0xA0..0xFF of both translation tables: code page 437 neighbours.
constexpr unsigned char HighHalf[96] = {
    0xB1, 0xAD, 0x9B, 0x9C, 0x0F, 0x9D, 0xB3, 0x15, 0x20, 0x43, 0xA6, 0xAE, 0xAA, 0xC4, 0x52, 0xC4,
    0xF8, 0xF1, 0xFD, 0x20, 0x27, 0xE6, 0x14, 0xFA, 0x2C, 0x20, 0xA7, 0xAF, 0xAC, 0xAB, 0x20, 0xA8,
    0x41, 0x41, 0x41, 0x41, 0x8E, 0x8F, 0x92, 0x80, 0x45, 0x45, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49,
    0x44, 0xA5, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x78, 0xED, 0x55, 0x55, 0x55, 0x55, 0x59, 0x70, 0xE1,
    0x85, 0xA0, 0x83, 0x61, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x49,
    0x64, 0xA4, 0x95, 0xA2, 0x93, 0x6F, 0x94, 0xF6, 0xED, 0x97, 0xA3, 0x96, 0x9A, 0x79, 0x70, 0x98,
};

// DEC special-graphics letters and the box codes they stand for.
constexpr unsigned char DecGraphics[][2] = {
    {0x6A, 0xD9}, {0x6B, 0xBF}, {0x6C, 0xDA}, {0x6D, 0xC0}, {0x6E, 0xC5}, {0x71, 0xC4},
    {0x74, 0xC3}, {0x75, 0xB4}, {0x76, 0xC1}, {0x77, 0xC2}, {0x78, 0xB3},
};

constexpr std::array<unsigned char, 256> makeNormalTable()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 0x80; ++i)
        t[i] = static_cast<unsigned char>(i);
    for (int i = 0x80; i < 0xA0; ++i)
        t[i] = 0x20;
    for (int i = 0xA0; i < 0x100; ++i)
        t[i] = HighHalf[i - 0xA0];
    return t;
}

constexpr std::array<unsigned char, 256> makeGraphicsTable()
{
    std::array<unsigned char, 256> t = makeNormalTable();
    for (const auto &g : DecGraphics)
        t[g[0]] = g[1];
    return t;
}

// Bytes that continue a control sequence: parameters, separators and the
// private marker.
constexpr std::array<bool, 256> makeParameterBytes()
{
    std::array<bool, 256> t{};
    for (unsigned char c : {' ', ';', '?'})
        t[c] = true;
    for (int c = '0'; c <= '9'; ++c)
        t[size_t(c)] = true;
    return t;
}
constexpr std::array<bool, 256> ParameterBytes = makeParameterBytes();

// Whether byte b is the final byte of an escape sequence of which `len`
// bytes after the ESC have been collected, `first` the first of them:
//  - ESC 7 8 < = > D E H M are complete with their one byte;
//  - ESC ( ) * + take one designator byte;
//  - ESC ] (an operating-system command) ends only with BEL;
//  - ESC [ and everything else collect parameter bytes (space, digits,
//    ";", "?") and end with the first other byte, whatever it is.
bool EndsSequence(int len, unsigned char first, unsigned char b)
{
    if (len > 0 && first == '[')
        return !ParameterBytes[b];
    if (len == 0) {
        switch (b) {
        case '7': case '8': case '<': case '=': case '>': case 'D': case 'E': case 'H': case 'M':
            return true;
        case ']': case '(': case ')': case '*': case '+': case '[':
            return false;
        default:
            return !ParameterBytes[b];
        }
    }
    if (len == 1 && (first == '(' || first == ')' || first == '*' || first == '+'))
        return true;
    if (first == ']')
        return b == 0x07;
    return !ParameterBytes[b];
}

// Sets n attribute words, four at a time: rows are written and erased in
// runs.
void fillAttrs(uint16_t *dst, qsizetype n, uint16_t attr)
{
    const uint64_t four = attr * 0x0001000100010001ull;
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4)
        std::memcpy(dst + i, &four, sizeof four);
    for (; i < n; ++i)
        dst[i] = attr;
}

} // namespace

constinit const std::array<unsigned char, 256> TTermScreen::NormalTable = makeNormalTable();
constinit const std::array<unsigned char, 256> TTermScreen::GraphicsTable = makeGraphicsTable();

// --- TLine

TLine::TLine()
{
    std::memset(Chars, ' ', MaxCells);
    Chars[MaxCells] = 0;
    std::fill(Attrs, Attrs + MaxCells - 1, uint16_t(AttrDefault));
    Attrs[MaxCells - 1] = 0;
}

void TLine::Clear(uint16_t)
{
    std::memset(Chars, ' ', MaxCells);
    std::fill(Attrs, Attrs + MaxCells - 1, uint16_t(AttrDefault));
}

// --- TTermScreen

TTermScreen::TTermScreen()
{
    outTable = NormalTable.data();
    inTable = NormalTable.data();
    Lines.reserve(rowCount + backRowCount);
    for (int i = 0; i < rowCount + backRowCount; ++i)
        Lines.push_back(new TLine);
    ResetScrollRegion();
}

TTermScreen::~TTermScreen()
{
    for (TLine *l : Lines)
        delete l;
}

void TTermScreen::TurnRing(int rows)
{
    // Every element becomes `rows` older; the topmost lines of the ring come
    // round to the bottom.
    const int size = int(Lines.size());
    Base = int((long(Base) + size - rows % size) % size);
}

void TTermScreen::SetLines(int index, TLine *line)
{
    Lines[Element(index)] = line;
}

void TTermScreen::ClearRow(int row)
{
    GetLines(row)->Clear(AttrDefault);
}

void TTermScreen::ClampCursorCol()
{
    cursorCol = std::clamp(cursorCol, 0, MaxCells - 1);
}

void TTermScreen::WriteStr(const QByteArray &text)
{
    WriteBuffer(text.constData(), text.size());
}

inline qsizetype TTermScreen::TakeWholeSequence(const unsigned char *p, qsizetype n)
{
    // The collector's own rule decides where the sequence ends, so the
    // sequence means here what it means when it arrives byte by byte. A
    // sequence that reaches the collector's limit overflows there, with
    // its sound: the collector takes it.
    const qsizetype end = std::min<qsizetype>(n, EscMax + 1);
    qsizetype i = 1;
    if (end > 2 && p[1] == '[') {
        // A control sequence, the usual case: parameter bytes up to the
        // first other byte.
        i = 2 + blockwrite::ParameterRun(p + 2, end - 2);
        if (i == end)
            return 0;
        graphicNow = 0;
        ProcessCSI(EscSeq{p + 1, int(i - 1), int(n - 1)}, p[i]);
        return i + 1;
    } else {
        while (i < end && !EndsSequence(int(i - 1), p[1], p[i]))
            ++i;
        if (i == end)
            return 0;
    }
    // What WriteChar leaves: the bytes of a sequence never come through
    // the graphics table.
    graphicNow = 0;
    ProcessEscape(EscSeq{p + 1, int(i - 1), int(n - 1)}, p[i]);
    return i + 1;
}

void TTermScreen::WriteBuffer(const char *data, qsizetype len)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    qsizetype i = 0;
    while (i < len) {
        // Literal mode and a sequence begun in an earlier block take their
        // bytes one at a time.
        if (literalCount > 0 || inEscape) {
            WriteChar(p[i++]);
            continue;
        }
        if (p[i] >= 0x20) {
            const qsizetype j = i + blockwrite::PrintableRun(p + i, len - i);
            if (Translating()) {
                // A byte the table turns into a control byte is that
                // control byte: it goes the way WriteChar takes it.
                const qsizetype written = WriteTranslatedRun(p + i, j - i);
                i += written;
                if (i < j)
                    WriteChar(p[i++]);
            } else {
                graphicNow = 0;
                if (!StoreRunInRow(p + i, j - i, len - i))
                    WriteRun(p + i, j - i, len - i);
                i = j;
            }
        } else if (p[i] == 0x1B) {
            const qsizetype taken = TakeWholeSequence(p + i, len - i);
            if (taken > 0)
                i += taken;
            else
                WriteChar(p[i++]);
        } else {
            WriteChar(p[i++]);
        }
    }
}

void TTermScreen::WriteRun(const unsigned char *p, qsizetype len, qsizetype readable)
{
    while (len > 0) {
        if (cursorCol >= colCount && autoWrap)
            WrapToNextRow();
        const int limit = autoWrap ? colCount : MaxCells - 1;
        const qsizetype room = std::min<qsizetype>(limit - cursorCol, len);
        if (room <= 0) {
            // The overflow cell: each further byte overwrites it.
            WriteLiteralChar(*p++);
            --len;
            --readable;
            continue;
        }
        if (reverseOn)
            curAttr |= AttrReverse;
        if (underlineOn)
            curAttr |= AttrUnderline;
        TLine *line = ScreenLine(cursorRow);
        if (room <= blockwrite::ShortRun && readable >= blockwrite::ShortRun
            && cursorCol + blockwrite::ShortRun <= MaxCells) {
            blockwrite::StoreShortRun(line->Chars + cursorCol, line->Attrs + cursorCol, p, room, curAttr);
        } else {
            std::memcpy(line->Chars + cursorCol, p, size_t(room));
            fillAttrs(line->Attrs + cursorCol, room, curAttr);
        }
        InvSpan(cursorRow, cursorCol, cursorCol + int(room) - 1);
        cursorCol += int(room);
        p += room;
        len -= room;
        readable -= room;
    }
}

qsizetype TTermScreen::WriteTranslatedRun(const unsigned char *p, qsizetype len)
{
    unsigned char buffer[256];
    qsizetype done = 0;
    while (done < len) {
        const qsizetype chunk = std::min<qsizetype>(len - done, qsizetype(sizeof buffer));
        qsizetype k = 0;
        while (k < chunk && GraphicsTable[p[done + k]] >= 0x20) {
            buffer[k] = GraphicsTable[p[done + k]];
            ++k;
        }
        if (k > 0) {
            graphicNow = 1;
            curAttr |= AttrGraphic;
            WriteRun(buffer, k, k);
            done += k;
        }
        if (k < chunk)
            break;
    }
    return done;
}

void TTermScreen::WriteChar(unsigned char ch)
{
    if (literalCount > 0) {
        if (literalCount & 1)
            WriteLiteralChar(ch);
        --literalCount;
        return;
    }

    if (!inEscape && xlatOn && outTable == GraphicsTable.data()) {
        ch = GraphicsTable[ch];
        graphicNow = 1;
    } else {
        graphicNow = 0;
    }

    if (inEscape) {
        CollectEscape(ch);
        return;
    }

    switch (ch) {
    case 0x00:
        break;
    case 0x07:
        allInvalid = true;
        if (OnBeep)
            OnBeep(this);
        break;
    case 0x08:
        BackSpace();
        break;
    case 0x09:
        // Tab stops every 8 columns; the last stop is the overflow cell.
        cursorCol = std::min((cursorCol / 8 + 1) * 8, MaxCells - 1);
        break;
    case 0x0A:
        CursorDown();
        if (autoCR)
            CarriageReturn();
        break;
    case 0x0D:
        CarriageReturn();
        if (autoLF)
            CursorDown();
        break;
    case 0x0E:
        outTable = inTable = GraphicsTable.data();
        break;
    case 0x0F:
        outTable = inTable = NormalTable.data();
        break;
    case 0x1B:
        escBuffer.len = 0;
        inEscape = true;
        break;
    default:
        WriteLiteralChar(ch);
        break;
    }
}

void TTermScreen::CollectEscape(unsigned char b)
{
    if (EndsSequence(escBuffer.len, escBuffer.data[0], b)) {
        escBuffer.data[escBuffer.len] = b;
        ProcessEscape(EscSeq{escBuffer.data, escBuffer.len, int(sizeof escBuffer.data)}, b);
        escBuffer.len = 0;
        inEscape = false;
        return;
    }
    escBuffer.data[escBuffer.len++] = b;
    if (escBuffer.len >= EscMax) {
        // Too long to be a real sequence: give up and show what follows.
        if (OnOverflowSound)
            OnOverflowSound(this);
        escBuffer.len = 0;
        inEscape = false;
    }
}

void TTermScreen::WrapToNextRow()
{
    cursorCol = 0;
    // The screen's last row scrolls too when it lies below the region.
    if (cursorRow == scrollBottom || cursorRow >= rowCount - 1)
        ScrollUp();
    else
        ++cursorRow;
}

void TTermScreen::WriteLiteralChar(unsigned char ch)
{
    if (cursorCol >= colCount && autoWrap)
        WrapToNextRow();
    if (reverseOn)
        curAttr |= AttrReverse;
    if (graphicNow == 1)
        curAttr |= AttrGraphic;
    if (underlineOn)
        curAttr |= AttrUnderline;

    TLine *line = GetLines(cursorRow);
    line->Chars[cursorCol] = ch;
    line->Attrs[cursorCol] = curAttr;
    InvRect(cursorRow, cursorCol);
    if (cursorCol < MaxCells - 1)
        ++cursorCol;
}

QByteArray TTermScreen::ReadStr() const
{
    if (cursorCol >= colCount)
        return {};
    const TLine *line = GetLines(cursorRow);
    return QByteArray(line->text() + cursorCol, colCount - cursorCol);
}

void TTermScreen::GotoXY(int col, int row)
{
    cursorCol = std::clamp(col, 0, colCount - 1);
    cursorRow = std::clamp(row, 0, rowCount - 1);
}

void TTermScreen::CursorDown()
{
    if (cursorRow >= scrollBottom) {
        cursorRow = scrollBottom;
        ScrollUp();
    } else {
        ++cursorRow;
    }
}

void TTermScreen::CarriageReturn()
{
    cursorCol = 0;
}

void TTermScreen::BackSpace()
{
    if (cursorCol > 0)
        --cursorCol;
}

void TTermScreen::ScrollUp()
{
    // The history holds at most BackRows-1 lines, so a history of one line
    // keeps none.
    const bool keep = backRowCount > 1;
    if (keep && -backEnd < backRowCount - 1)
        --backEnd;

    if (scrollTop == 0 && scrollBottom == rowCount - 1) {
        // The whole screen scrolls: turning the ring by one makes every row
        // one older at once, the top row the newest history line. The line
        // that comes round to the bottom lay beyond the oldest line kept.
        TurnRing(1);
        GetLines(scrollBottom)->Clear(AttrDefault);
    } else if (!keep) {
        TLine *recycled = GetLines(scrollTop);
        for (int r = scrollTop + 1; r <= scrollBottom; ++r)
            SetLines(r - 1, GetLines(r));
        recycled->Clear(AttrDefault);
        SetLines(scrollBottom, recycled);
    } else {
        // A region scrolls: the ring turns as above, then the rows outside
        // the region are put back. The region's top line becomes the newest
        // history line and the region moves up. This costs the rows outside
        // the region, whatever the history.
        TLine *above[MaxRows + 1];
        for (int r = 0; r <= scrollTop; ++r)
            above[r] = GetLines(r);
        TurnRing(1);
        TLine *recycled = GetLines(rowCount - 1);
        for (int r = rowCount - 1; r > scrollBottom; --r)
            SetLines(r, GetLines(r - 1));
        recycled->Clear(AttrDefault);
        SetLines(scrollBottom, recycled);
        for (int r = 0; r < scrollTop; ++r)
            SetLines(r, above[r]);
        SetLines(-1, above[scrollTop]);
    }
    if (keep)
        ++linesIntoHistory;
    allInvalid = true;
}

void TTermScreen::ScrollDown()
{
    TLine *taken = GetLines(scrollBottom);
    for (int r = scrollBottom; r > scrollTop; --r)
        SetLines(r, GetLines(r - 1));
    taken->Clear(AttrDefault);
    SetLines(scrollTop, taken);
    allInvalid = true;
}

void TTermScreen::ClearScreen()
{
    for (int r = 0; r < rowCount; ++r)
        ClearRow(r);
    cursorRow = 0;
    cursorCol = 0;
    allInvalid = true;
}

void TTermScreen::Eol()
{
    if (cursorCol > colCount)
        return;
    TLine *line = GetLines(cursorRow);
    std::memset(line->Chars + cursorCol, ' ', size_t(colCount - cursorCol));
    // The attribute reaches one cell further, into the overflow cell at
    // ColCount.
    fillAttrs(line->Attrs + cursorCol, colCount - cursorCol + 1, curAttr);
    InvRect(cursorRow, cursorCol);
    InvRect(cursorRow, colCount);
}

void TTermScreen::Eop()
{
    Eol();
    for (int r = cursorRow + 1; r < rowCount; ++r)
        ClearRow(r);
    if (cursorRow != 0) {
        InvRect(cursorRow, 0);
        InvRect(rowCount, colCount);
    } else {
        allInvalid = true;
    }
}

void TTermScreen::InvClear()
{
    invRectangle = CellRect{};
    allInvalid = false;
}

// Keeps the elements from index 0 (the bottom row upwards): blank lines are
// added at the high end, surplus lines there destroyed.
void TTermScreen::ResizeLines(int total)
{
    std::rotate(Lines.begin(), Lines.begin() + Base, Lines.end());
    Base = 0;
    while (int(Lines.size()) < total)
        Lines.push_back(new TLine);
    while (int(Lines.size()) > total) {
        delete Lines.back();
        Lines.pop_back();
    }
}

void TTermScreen::SetRowCount(int n)
{
    n = std::clamp(n, 1, MaxRows);
    if (n == rowCount)
        return;
    const int old = rowCount;
    ResizeLines(n + backRowCount);
    rowCount = n;
    // The text stays attached to the bottom: rows added at the top come
    // out of the history, rows removed at the top go into it.
    backEnd = std::clamp(backEnd + (n - old), std::min(0, 1 - backRowCount), 0);
    cursorRow = std::clamp(cursorRow + (n - old), 0, n - 1);
    scrollBottom = DefaultScrollBottom();
    if (scrollTop > scrollBottom)
        scrollTop = 0;
    if (savedRow >= n)
        savedRow = n - 1;
}

int TTermScreen::DefaultScrollBottom() const
{
    return (hostRows > 0 && hostRows < rowCount ? hostRows : rowCount) - 1;
}

void TTermScreen::SetHostRows(int n)
{
    const bool wasDefault = scrollTop == 0 && scrollBottom == DefaultScrollBottom();
    hostRows = std::max(n, 0);
    if (wasDefault)
        scrollBottom = DefaultScrollBottom();
}

void TTermScreen::SetBackRowCount(int n)
{
    n = std::clamp(n, 0, BackRowsMax);
    if (n == backRowCount)
        return;
    ResizeLines(rowCount + n);
    backRowCount = n;
    backEnd = std::clamp(backEnd, std::min(0, 1 - n), 0);
}

void TTermScreen::CopyScreenToBack()
{
    if (backRowCount < rowCount)
        return;
    backEnd = std::max(backEnd - rowCount, 1 - backRowCount);
    // Turning the ring by a screen makes the screen's own lines the newest
    // history rows; the lines that come round to the screen (those beyond
    // the oldest kept) take a copy of it, so the screen does not change.
    TurnRing(rowCount);
    for (int r = 0; r < rowCount; ++r) {
        TLine *screen = GetLines(r);
        const TLine *saved = GetLines(r - rowCount);
        std::memcpy(screen->Chars, saved->Chars, sizeof screen->Chars);
        std::memcpy(screen->Attrs, saved->Attrs, sizeof screen->Attrs);
    }
    linesIntoHistory += uint64_t(rowCount);
}

void TTermScreen::SetScrollRegion(int top, int bottom)
{
    if (bottom > top && top >= 0 && bottom < rowCount) {
        scrollTop = top;
        scrollBottom = bottom;
    } else {
        ResetScrollRegion();
    }
}

void TTermScreen::SetColCount(int n)
{
    colCount = std::clamp(n, 1, MaxCols);
}

void TTermScreen::AbandonEscape()
{
    escBuffer.len = 0;
    inEscape = false;
    literalCount = 0;
}

void TTermScreen::ResetScrollRegion()
{
    scrollTop = 0;
    scrollBottom = DefaultScrollBottom();
}

void TTermScreen::Reset()
{
    curAttr = DefaultAttr();
    reverseOn = false;
    underlineOn = false;
    ResetScrollRegion();
    savedRow = -1;
    savedCol = -1;
    escBuffer.len = 0;
    inEscape = false;
    literalCount = 0;
    graphicNow = 0;
    outTable = inTable = NormalTable.data();
    charSets[0] = charSets[1] = charSets[2] = charSets[3] = 0;
    xlatOn = xlatOnInitial;
    autoWrap = true;
    cursorKeyApp = false;
    mouseReport = false;
    if (cursorOff) {
        cursorOff = false;
        if (OnCursorVisible)
            OnCursorVisible(this);
    }
    ClearScreen();
}

} // namespace trevant
