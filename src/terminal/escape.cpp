// The escape-sequence interpreter of TTermScreen: applies one collected
// sequence (EscBuffer plus its final byte) to the screen. It never answers
// the host. Every count read from the host is held inside the screen here,
// however large or (after 32-bit wrapping) negative it is.

#include "terminal/termscreen.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace trevant {

namespace {

// A count of a moving or erasing command: wrapped negative values were
// huge numbers, so they act as "as far as possible".
int countOf(int n)
{
    return n < 0 ? INT_MAX : n;
}

// One less than a 1-based position, without overflowing.
int toZeroBased(int v)
{
    return v == INT_MIN ? INT_MIN : v - 1;
}
} // namespace

int TTermScreen::GetEscapeParam(int from, int &value) const
{
    int pos = from;
    while (pos <= EscBuffer.len && EscBuffer.at(pos) == ' ')
        ++pos;
    uint32_t v = 0;
    while (pos <= EscBuffer.len && EscBuffer.at(pos) >= '0' && EscBuffer.at(pos) <= '9') {
        v = v * 10u + uint32_t(EscBuffer.at(pos) - '0');
        ++pos;
    }
    value = int32_t(v);
    return pos;
}

int TTermScreen::FirstParam(int defaultValue) const
{
    int n = 0;
    GetEscapeParam(2, n);
    if (n == 0)
        n = defaultValue;
    return n;
}

void TTermScreen::ProcessEscape(unsigned char b)
{
    if (EscBuffer.len == 0) {
        switch (b) {
        case '7': ProcessCSI_7(); break;
        case '8': ProcessCSI_8(); break;
        case 'D': ProcessESC_D(); break;
        case 'M': ProcessESC_M(); break;
        case 'E': ProcessESC_E(); break;
        case 'H': case '<': case '=': case '>': case 0x07: break;
        default:
            // Unknown single-byte commands show their final byte.
            WriteLiteralChar(b);
            break;
        }
        return;
    }
    switch (EscBuffer.at(1)) {
    case '[': ProcessCSI(b); break;
    case '(': process_charset_G0(b); break;
    case ')': CharSetG1 = char(b); break;
    case '*': CharSetG2 = char(b); break;
    case '+': CharSetG3 = char(b); break;
    default: break; // "]" operating-system commands, ESC space F, the rest
    }
}

void TTermScreen::ProcessCSI(unsigned char b)
{
    switch (b) {
    case '@': ProcessCSI_at(); break;
    case 'A': ProcessCSI_A(); break;
    case 'B': case 'e': ProcessCSI_B(); break;
    case 'C': case 'a': ProcessCSI_C(); break;
    case 'D': ProcessCSI_D(); break;
    case 'd': ProcessCSI_d_lc(); break;
    case 'E': ProcessCSI_E(); break;
    case 'F': ProcessCSI_F(); break;
    case 'G': case '`': ProcessCSI_G(); break;
    case 'H': case 'f': ProcessCSI_H(); break;
    case 'I': ProcessCSI_I(); break;
    case 'J': ProcessCSI_J(); break;
    case 'K': ProcessCSI_K(); break;
    case 'L': ProcessCSI_L(); break;
    case 'M': ProcessCSI_M(); break;
    case 'P': ProcessCSI_P(); break;
    case 'S': ProcessCSI_S(); break;
    case 'X': ProcessCSI_X(); break;
    case 'h': ProcessCSI_h_lc(); break;
    case 'l': ProcessCSI_l_lc(); break;
    case 'm': ProcessCSI_m_lc(); break;
    case 'r': ProcessCSI_r_lc(); break;
    case 's': ProcessCSI_7(); break;
    case 'u': ProcessCSI_8(); break;
    default: break; // T, n, >, g and everything else: nothing, no reply
    }
}

// --- single-byte commands

void TTermScreen::ProcessCSI_7()
{
    SavedRow = CursorRow;
    SavedCol = CursorCol;
}

void TTermScreen::ProcessCSI_8()
{
    if (SavedRow == -1)
        GotoXY(0, 0);
    else
        GotoXY(SavedCol, SavedRow);
}

void TTermScreen::ProcessESC_D()
{
    CursorDown();
}

void TTermScreen::ProcessESC_M()
{
    if (CursorRow <= ScrollTop) {
        CursorRow = ScrollTop;
        ScrollDown();
    } else {
        --CursorRow;
    }
}

void TTermScreen::ProcessESC_E()
{
}

void TTermScreen::process_charset_G0(unsigned char designator)
{
    if (designator == '0') {
        CharSetG0 = '0';
        OutTable = InTable = GraphicsTable.data();
        XlatOn = XlatOnInitial;
        CurAttr |= AttrGraphic;
    } else if (designator == 'B') {
        CharSetG0 = 'B';
        OutTable = InTable = NormalTable.data();
        XlatOn = XlatOnInitial;
        CurAttr &= uint16_t(~AttrGraphic);
    }
}

// --- cursor movement

void TTermScreen::ProcessCSI_A()
{
    const long long n = countOf(FirstParam(1));
    CursorRow = int(std::max<long long>(0, CursorRow - n));
}

void TTermScreen::ProcessCSI_B()
{
    const long long n = countOf(FirstParam(1));
    CursorRow = int(std::min<long long>(RowCount - 1, (long long)CursorRow + n));
}

void TTermScreen::ProcessCSI_C()
{
    const long long n = countOf(FirstParam(1));
    long long col = (long long)CursorCol + n;
    if (col >= ColCount) {
        if (AutoWrap) {
            col -= ColCount;
            CursorRow = std::min(CursorRow + 1, RowCount - 1);
            if (col >= ColCount)
                col = ColCount - 1;
        } else {
            col = ColCount - 1;
        }
    }
    CursorCol = int(col);
    ClampCursorCol();
}

void TTermScreen::ProcessCSI_D()
{
    const long long n = countOf(FirstParam(1));
    CursorCol = int(std::max<long long>(0, std::min(CursorCol, MaxCells - 1) - n));
}

void TTermScreen::ProcessCSI_d_lc()
{
    int n = countOf(FirstParam(1));
    n = std::min(n, RowCount);
    CursorRow = std::clamp(n - 1, 0, RowCount - 1);
}

void TTermScreen::ProcessCSI_E()
{
    ProcessCSI_B();
    CursorCol = 0;
}

void TTermScreen::ProcessCSI_F()
{
    ProcessCSI_A();
    CursorCol = 0;
}

void TTermScreen::ProcessCSI_G()
{
    int n = countOf(FirstParam(1));
    n = std::min(n, ColCount);
    CursorCol = std::clamp(n - 1, 0, ColCount - 1);
}

void TTermScreen::ProcessCSI_H()
{
    int row = 0, col = 1;
    int pos = GetEscapeParam(2, row);
    while (pos <= EscBuffer.len && EscBuffer.at(pos) == ' ')
        ++pos;
    if (EscBuffer.at(pos) == ';')
        GetEscapeParam(pos + 1, col);
    GotoXY(toZeroBased(col), toZeroBased(row));
}

// --- erasing and editing

void TTermScreen::ProcessCSI_J()
{
    int n = 0;
    GetEscapeParam(2, n);
    switch (n) {
    case 0:
        CurAttr = DefaultAttr();
        ReverseOn = false;
        Eop();
        break;
    case 1:
        for (int r = 0; r <= CursorRow; ++r)
            ClearRow(r);
        InvRect(0, 0);
        InvRect(CursorRow, ColCount);
        break;
    case 2:
        if (Options & vtoCopyBackOnClear)
            CopyScreenToBack();
        ClearScreen();
        break;
    default:
        break;
    }
}

void TTermScreen::ProcessCSI_K()
{
    Eol();
}

void TTermScreen::ProcessCSI_at()
{
    const long long n = countOf(FirstParam(1));
    if (ColCount - CursorCol - n <= 0) {
        Eol();
        return;
    }
    TLine *line = GetLines(CursorRow);
    const int k = int(n);
    for (int c = ColCount - 1; c >= CursorCol + k; --c) {
        line->Chars[c] = line->Chars[c - k];
        line->Attrs[c] = line->Attrs[c - k];
    }
    for (int c = CursorCol; c < CursorCol + k; ++c) {
        line->Chars[c] = ' ';
        line->Attrs[c] = CurAttr;
    }
    InvRect(CursorRow, CursorCol);
    InvRect(CursorRow, ColCount - 1);
}

void TTermScreen::ProcessCSI_L()
{
    const long long n = countOf(FirstParam(1));
    CursorCol = 0;
    if (CursorRow + n > ScrollBottom) {
        for (int r = CursorRow; r <= ScrollBottom; ++r)
            ClearRow(r);
    } else {
        const int k = int(n);
        for (int i = ScrollBottom; i >= CursorRow + k; --i) {
            TLine *a = GetLines(i);
            SetLines(i, GetLines(i - k));
            SetLines(i - k, a);
        }
        for (int r = CursorRow; r < CursorRow + k; ++r)
            ClearRow(r);
    }
    AllInvalid = true;
}

void TTermScreen::ProcessCSI_M()
{
    const long long n = countOf(FirstParam(1));
    AllInvalid = true;
    CursorCol = 0;
    if (CursorRow + n > ScrollBottom) {
        for (int r = CursorRow; r <= ScrollBottom; ++r)
            ClearRow(r);
    } else {
        const int k = int(n);
        for (int r = CursorRow; r < CursorRow + k; ++r)
            ClearRow(r);
        for (int i = CursorRow; i <= ScrollBottom - k; ++i) {
            TLine *a = GetLines(i);
            SetLines(i, GetLines(i + k));
            SetLines(i + k, a);
        }
    }
}

void TTermScreen::ProcessCSI_P()
{
    if (CursorCol >= ColCount)
        return;
    const int n = int(std::min<long long>(countOf(FirstParam(1)), ColCount - CursorCol));
    TLine *line = GetLines(CursorRow);
    for (int c = CursorCol; c < ColCount - n; ++c) {
        line->Chars[c] = line->Chars[c + n];
        line->Attrs[c] = line->Attrs[c + n];
    }
    for (int c = ColCount - n; c < ColCount; ++c) {
        line->Chars[c] = ' ';
        line->Attrs[c] = AttrDefault;
    }
    InvRect(CursorRow, CursorCol);
    InvRect(CursorRow, ColCount);
}

void TTermScreen::ProcessCSI_S()
{
    ScrollUp();
}

void TTermScreen::ProcessCSI_X()
{
    if (CursorCol >= ColCount)
        return;
    const int n = int(std::min<long long>(countOf(FirstParam(1)), ColCount - CursorCol));
    TLine *line = GetLines(CursorRow);
    for (int c = CursorCol; c < CursorCol + n; ++c) {
        line->Chars[c] = ' ';
        line->Attrs[c] = CurAttr;
        InvRect(CursorRow, c);
    }
}

// --- modes, colours, region, private commands

void TTermScreen::ProcessCSI_h_lc()
{
    SetPrivateMode(true);
}

void TTermScreen::ProcessCSI_l_lc()
{
    SetPrivateMode(false);
}

// ESC [ ? n h and ESC [ ? n l; the ANSI form without "?" is ignored.
void TTermScreen::SetPrivateMode(bool on)
{
    if (EscBuffer.at(2) != '?')
        return;
    int n = 0;
    GetEscapeParam(3, n);
    switch (n) {
    case 1: CursorKeyApp = on; break;
    case 7: AutoWrap = on; break;
    case 25:
        CursorOff = !on;
        if (OnCursorVisible)
            OnCursorVisible(this);
        break;
    case 1000: MouseReport = on; break;
    default: break;
    }
}

void TTermScreen::ProcessCSI_m_lc()
{
    if (EscBuffer.len == 1) {
        CurAttr = DefaultAttr();
        ReverseOn = false;
        UnderlineOn = false;
        return;
    }
    int pos = 2;
    while (pos <= EscBuffer.len) {
        const unsigned char c = EscBuffer.at(pos);
        if (c == ' ' || c == ';' || c == '[') {
            ++pos;
            continue;
        }
        if (c < '0' || c > '9') {
            // Bytes such as "?" carry no colour; step over them.
            ++pos;
            continue;
        }
        int n = 0;
        pos = GetEscapeParam(pos, n);
        switch (n) {
        case 0:
            CurAttr = AttrDefault;
            ReverseOn = false;
            UnderlineOn = false;
            break;
        case 1: CurAttr |= AttrBright; break;
        case 4: UnderlineOn = true; break;
        case 5: CurAttr |= AttrBlink; break;
        case 7: ReverseOn = true; break;
        case 8: CurAttr = 0; break;
        case 22: CurAttr &= uint16_t(~AttrBright); break;
        case 27:
            CurAttr = DefaultAttr();
            ReverseOn = false;
            break;
        default:
            if (n >= 30 && n <= 37)
                CurAttr = uint16_t((CurAttr & 0x00F8) | (n - 30));
            else if (n >= 40 && n <= 47)
                CurAttr = uint16_t((CurAttr & 0x008F) | ((n - 40) << 4));
            break; // 10, 12 and the rest: no visible effect
        }
    }
}

void TTermScreen::ProcessCSI_r_lc()
{
    int t = 0, b = 1;
    int pos = GetEscapeParam(2, t);
    if (t == 0) {
        ResetScrollRegion();
        return;
    }
    while (pos <= EscBuffer.len && EscBuffer.at(pos) == ' ')
        ++pos;
    if (EscBuffer.at(pos) == ';')
        GetEscapeParam(pos + 1, b);
    const int top = toZeroBased(t), bottom = toZeroBased(b);
    if (bottom > top && top >= 0 && bottom < RowCount) {
        ScrollTop = top;
        ScrollBottom = bottom;
    } else {
        ResetScrollRegion();
    }
}

void TTermScreen::ProcessCSI_I()
{
    int n = 0;
    int pos = GetEscapeParam(2, n);
    switch (n) {
    case 0:
        XlatOn = true;
        break;
    case 1: {
        int k = 1;
        while (pos <= EscBuffer.len && EscBuffer.at(pos) == ' ')
            ++pos;
        if (EscBuffer.at(pos) == ';')
            GetEscapeParam(pos + 1, k);
        LiteralCount = std::clamp(k, 0, LiteralMax);
        break;
    }
    case 2: {
        int k = 0;
        while (pos <= EscBuffer.len && EscBuffer.at(pos) == ' ')
            ++pos;
        if (EscBuffer.at(pos) == ';')
            GetEscapeParam(pos + 1, k);
        PrivateFlag2 = k;
        break;
    }
    case 4:
        XlatOn = false;
        break;
    default:
        break; // 3 and the rest: accepted, no effect
    }
}

} // namespace trevant
