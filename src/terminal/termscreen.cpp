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
    OutTable = NormalTable.data();
    InTable = NormalTable.data();
    Lines.reserve(RowCount + BackRowCount);
    for (int i = 0; i < RowCount + BackRowCount; ++i)
        Lines.push_back(new TLine);
    ResetScrollRegion();
}

TTermScreen::~TTermScreen()
{
    for (TLine *l : Lines)
        delete l;
}

int TTermScreen::Element(int index) const
{
    const long size = long(Lines.size());
    // Rows below the screen read as its bottom row, rows older than the
    // oldest line held as the oldest line.
    const long e = index >= RowCount ? 0 : std::min<long>(long(RowCount) - 1 - index, size - 1);
    const long p = Base + e;
    return int(p >= size ? p - size : p);
}

void TTermScreen::TurnRing(int rows)
{
    // Every element becomes `rows` older; the topmost lines of the ring come
    // round to the bottom.
    const int size = int(Lines.size());
    Base = int((long(Base) + size - rows % size) % size);
}

TLine *TTermScreen::GetLines(int index) const
{
    return Lines[Element(index)];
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
    CursorCol = std::clamp(CursorCol, 0, MaxCells - 1);
}

void TTermScreen::WriteStr(const QByteArray &text)
{
    WriteBuffer(text.constData(), text.size());
}

void TTermScreen::WriteBuffer(const char *data, qsizetype len)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    qsizetype i = 0;
    while (i < len) {
        // Bytes from 0x20 up are stored as they are unless literal mode,
        // an escape sequence or the graphics translation is in force.
        if (p[i] >= 0x20 && LiteralCount <= 0 && !InEscape
            && !(XlatOn && OutTable == GraphicsTable.data())) {
            qsizetype j = i + 1;
            while (j < len && p[j] >= 0x20)
                ++j;
            GraphicNow = 0;
            WriteRun(p + i, j - i);
            i = j;
        } else {
            WriteChar(p[i++]);
        }
    }
}

void TTermScreen::WriteRun(const unsigned char *p, qsizetype len)
{
    while (len > 0) {
        if (CursorCol >= ColCount && AutoWrap)
            WrapToNextRow();
        const int limit = AutoWrap ? ColCount : MaxCells - 1;
        const qsizetype room = std::min<qsizetype>(limit - CursorCol, len);
        if (room <= 0) {
            // The overflow cell: each further byte overwrites it.
            WriteLiteralChar(*p++);
            --len;
            continue;
        }
        if (ReverseOn)
            CurAttr |= AttrReverse;
        if (UnderlineOn)
            CurAttr |= AttrUnderline;
        TLine *line = GetLines(CursorRow);
        std::memcpy(line->Chars + CursorCol, p, size_t(room));
        std::fill(line->Attrs + CursorCol, line->Attrs + CursorCol + room, CurAttr);
        InvRect(CursorRow, CursorCol);
        InvRect(CursorRow, CursorCol + int(room) - 1);
        CursorCol += int(room);
        p += room;
        len -= room;
    }
}

void TTermScreen::WriteChar(unsigned char ch)
{
    if (LiteralCount > 0) {
        if (LiteralCount & 1)
            WriteLiteralChar(ch);
        --LiteralCount;
        return;
    }

    if (!InEscape && XlatOn && OutTable == GraphicsTable.data()) {
        ch = GraphicsTable[ch];
        GraphicNow = 1;
    } else {
        GraphicNow = 0;
    }

    if (InEscape) {
        CollectEscape(ch);
        return;
    }

    switch (ch) {
    case 0x00:
        break;
    case 0x07:
        AllInvalid = true;
        if (OnBeep)
            OnBeep(this);
        break;
    case 0x08:
        BackSpace();
        break;
    case 0x09:
        // Tab stops every 8 columns; the last stop is the overflow cell.
        CursorCol = std::min((CursorCol / 8 + 1) * 8, MaxCells - 1);
        break;
    case 0x0A:
        CursorDown();
        if (AutoCR)
            CarriageReturn();
        break;
    case 0x0D:
        CarriageReturn();
        if (AutoLF)
            CursorDown();
        break;
    case 0x0E:
        OutTable = InTable = GraphicsTable.data();
        break;
    case 0x0F:
        OutTable = InTable = NormalTable.data();
        break;
    case 0x1B:
        EscBuffer.clear();
        InEscape = true;
        break;
    default:
        WriteLiteralChar(ch);
        break;
    }
}

void TTermScreen::CollectEscape(unsigned char b)
{
    const int len = EscBuffer.len;
    const unsigned char first = EscBuffer.at(1);
    bool final = false;

    if (len == 0 && std::strchr("78<=>DEHM", b) && b != 0)
        final = true;
    else if (len == 1 && (first == '(' || first == ')' || first == '*' || first == '+'))
        final = true;
    else if (len == 0 && b == ']')
        final = false;
    else if (len > 0 && first == ']')
        final = (b == 0x07);
    else if (b == ' ' || (b >= '0' && b <= '9') || b == ';' || b == '?'
             || (len == 0 && (b == '(' || b == ')' || b == '*' || b == '+' || b == '[')))
        final = false;
    else
        final = true;

    if (final) {
        ProcessEscape(b);
        EscBuffer.clear();
        InEscape = false;
        return;
    }

    EscBuffer.data[EscBuffer.len++] = b;
    if (EscBuffer.len >= EscMax) {
        // Too long to be a real sequence: give up and show what follows.
        if (OnOverflowSound)
            OnOverflowSound(this);
        EscBuffer.clear();
        InEscape = false;
    }
}

void TTermScreen::WrapToNextRow()
{
    CursorCol = 0;
    // The screen's last row scrolls too when it lies below the region.
    if (CursorRow == ScrollBottom || CursorRow >= RowCount - 1)
        ScrollUp();
    else
        ++CursorRow;
}

void TTermScreen::WriteLiteralChar(unsigned char ch)
{
    if (CursorCol >= ColCount && AutoWrap)
        WrapToNextRow();
    if (ReverseOn)
        CurAttr |= AttrReverse;
    if (GraphicNow == 1)
        CurAttr |= AttrGraphic;
    if (UnderlineOn)
        CurAttr |= AttrUnderline;

    TLine *line = GetLines(CursorRow);
    line->Chars[CursorCol] = ch;
    line->Attrs[CursorCol] = CurAttr;
    InvRect(CursorRow, CursorCol);
    if (CursorCol < MaxCells - 1)
        ++CursorCol;
}

QByteArray TTermScreen::ReadStr() const
{
    if (CursorCol >= ColCount)
        return {};
    const TLine *line = GetLines(CursorRow);
    return QByteArray(line->text() + CursorCol, ColCount - CursorCol);
}

void TTermScreen::GotoXY(int col, int row)
{
    CursorCol = std::clamp(col, 0, ColCount - 1);
    CursorRow = std::clamp(row, 0, RowCount - 1);
}

void TTermScreen::CursorDown()
{
    if (CursorRow >= ScrollBottom) {
        CursorRow = ScrollBottom;
        ScrollUp();
    } else {
        ++CursorRow;
    }
}

void TTermScreen::CarriageReturn()
{
    CursorCol = 0;
}

void TTermScreen::BackSpace()
{
    if (CursorCol > 0)
        --CursorCol;
}

void TTermScreen::ScrollUp()
{
    // The history holds at most BackRows-1 lines, so a history of one line
    // keeps none.
    const bool keep = BackRowCount > 1;
    if (keep && -BackEnd < BackRowCount - 1)
        --BackEnd;

    if (ScrollTop == 0 && ScrollBottom == RowCount - 1) {
        // The whole screen scrolls: turning the ring by one makes every row
        // one older at once, the top row the newest history line. The line
        // that comes round to the bottom lay beyond the oldest line kept.
        TurnRing(1);
        GetLines(ScrollBottom)->Clear(AttrDefault);
    } else if (!keep) {
        TLine *recycled = GetLines(ScrollTop);
        for (int r = ScrollTop + 1; r <= ScrollBottom; ++r)
            SetLines(r - 1, GetLines(r));
        recycled->Clear(AttrDefault);
        SetLines(ScrollBottom, recycled);
    } else {
        // A region scrolls: the ring turns as above, then the rows outside
        // the region are put back. The region's top line becomes the newest
        // history line and the region moves up. This costs the rows outside
        // the region, whatever the history.
        TLine *above[MaxRows + 1];
        for (int r = 0; r <= ScrollTop; ++r)
            above[r] = GetLines(r);
        TurnRing(1);
        TLine *recycled = GetLines(RowCount - 1);
        for (int r = RowCount - 1; r > ScrollBottom; --r)
            SetLines(r, GetLines(r - 1));
        recycled->Clear(AttrDefault);
        SetLines(ScrollBottom, recycled);
        for (int r = 0; r < ScrollTop; ++r)
            SetLines(r, above[r]);
        SetLines(-1, above[ScrollTop]);
    }
    if (keep)
        ++LinesIntoHistory;
    AllInvalid = true;
}

void TTermScreen::ScrollDown()
{
    TLine *taken = GetLines(ScrollBottom);
    for (int r = ScrollBottom; r > ScrollTop; --r)
        SetLines(r, GetLines(r - 1));
    taken->Clear(AttrDefault);
    SetLines(ScrollTop, taken);
    AllInvalid = true;
}

void TTermScreen::ClearScreen()
{
    for (int r = 0; r < RowCount; ++r)
        ClearRow(r);
    CursorRow = 0;
    CursorCol = 0;
    AllInvalid = true;
}

void TTermScreen::Eol()
{
    if (CursorCol > ColCount)
        return;
    TLine *line = GetLines(CursorRow);
    for (int c = CursorCol; c < ColCount; ++c)
        line->Chars[c] = ' ';
    for (int c = CursorCol; c <= ColCount; ++c)
        line->Attrs[c] = CurAttr;
    InvRect(CursorRow, CursorCol);
    InvRect(CursorRow, ColCount);
}

void TTermScreen::Eop()
{
    Eol();
    for (int r = CursorRow + 1; r < RowCount; ++r)
        ClearRow(r);
    if (CursorRow != 0) {
        InvRect(CursorRow, 0);
        InvRect(RowCount, ColCount);
    } else {
        AllInvalid = true;
    }
}

void TTermScreen::InvRect(int row, int col)
{
    if (AllInvalid)
        return;
    CellRect &r = InvRectangle;
    r.left = std::min(r.left, col);
    r.right = std::max(r.right, col);
    r.top = std::min(r.top, row);
    r.bottom = std::max(r.bottom, row);
}

void TTermScreen::InvClear()
{
    InvRectangle = CellRect{};
    AllInvalid = false;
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
    if (n == RowCount)
        return;
    const int old = RowCount;
    ResizeLines(n + BackRowCount);
    RowCount = n;
    // The text stays attached to the bottom: rows added at the top come
    // out of the history, rows removed at the top go into it.
    BackEnd = std::clamp(BackEnd + (n - old), std::min(0, 1 - BackRowCount), 0);
    CursorRow = std::clamp(CursorRow + (n - old), 0, n - 1);
    ScrollBottom = DefaultScrollBottom();
    if (ScrollTop > ScrollBottom)
        ScrollTop = 0;
    if (SavedRow >= n)
        SavedRow = n - 1;
}

int TTermScreen::DefaultScrollBottom() const
{
    return (HostRows > 0 && HostRows < RowCount ? HostRows : RowCount) - 1;
}

void TTermScreen::SetHostRows(int n)
{
    const bool wasDefault = ScrollTop == 0 && ScrollBottom == DefaultScrollBottom();
    HostRows = std::max(n, 0);
    if (wasDefault)
        ScrollBottom = DefaultScrollBottom();
}

void TTermScreen::SetBackRowCount(int n)
{
    n = std::clamp(n, 0, BackRowsMax);
    if (n == BackRowCount)
        return;
    ResizeLines(RowCount + n);
    BackRowCount = n;
    BackEnd = std::clamp(BackEnd, std::min(0, 1 - n), 0);
}

void TTermScreen::CopyScreenToBack()
{
    if (BackRowCount < RowCount)
        return;
    BackEnd = std::max(BackEnd - RowCount, 1 - BackRowCount);
    // Turning the ring by a screen makes the screen's own lines the newest
    // history rows; the lines that come round to the screen (those beyond
    // the oldest kept) take a copy of it, so the screen does not change.
    TurnRing(RowCount);
    for (int r = 0; r < RowCount; ++r) {
        TLine *screen = GetLines(r);
        const TLine *saved = GetLines(r - RowCount);
        std::memcpy(screen->Chars, saved->Chars, sizeof screen->Chars);
        std::memcpy(screen->Attrs, saved->Attrs, sizeof screen->Attrs);
    }
    LinesIntoHistory += uint64_t(RowCount);
}

void TTermScreen::ResetScrollRegion()
{
    ScrollTop = 0;
    ScrollBottom = DefaultScrollBottom();
}

void TTermScreen::Reset()
{
    CurAttr = DefaultAttr();
    ReverseOn = false;
    UnderlineOn = false;
    ResetScrollRegion();
    SavedRow = -1;
    SavedCol = -1;
    EscBuffer.clear();
    InEscape = false;
    LiteralCount = 0;
    GraphicNow = 0;
    OutTable = InTable = NormalTable.data();
    CharSetG0 = CharSetG1 = CharSetG2 = CharSetG3 = 0;
    XlatOn = XlatOnInitial;
    AutoWrap = true;
    CursorKeyApp = false;
    MouseReport = false;
    PrivateFlag2 = 0;
    if (CursorOff) {
        CursorOff = false;
        if (OnCursorVisible)
            OnCursorVisible(this);
    }
    ClearScreen();
}

} // namespace trevant
