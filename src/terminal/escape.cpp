// The escape-sequence interpreter of TTermScreen: applies one complete
// sequence (the bytes after ESC plus its final byte) to the screen. It never
// answers the host. Every count read from the host is held inside the screen
// here, however large or (after 32-bit wrapping) negative it is.
//
// Each case of the two dispatch switches names the sequence it implements
// by its mnemonic; sequences marked "ignored" are read and do nothing.

#include "terminal/termscreen.h"

#include <algorithm>
#include <array>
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

// What each SGR parameter does, 0..47; the last entry, which changes
// nothing, stands for every other number (10, 12, 38, ...).
template <typename R> constexpr std::array<R, 49> makeRenditions()
{
    std::array<R, 49> t{};
    t[0] = {0, AttrDefault, 0, 0, 0, 0, 0}; // all off: white on black, even with the bright default
    t[1].set = AttrBright;
    t[4].setUnderline = 1;
    t[5].set = AttrBlink;
    t[7].setReverse = 1;
    t[8].keep = 0; // concealed: black on black
    t[22].keep = uint16_t(~AttrBright);
    t[27] = {0, 0, 0xFFFF, 0, 0, 1, 0}; // the default colours, not reversed
    for (int c = 0; c < 8; ++c) {
        t[size_t(30 + c)].keep = 0x00F8; // foreground
        t[size_t(30 + c)].set = uint16_t(c);
        t[size_t(40 + c)].keep = 0x008F; // background
        t[size_t(40 + c)].set = uint16_t(c << 4);
    }
    return t;
}

} // namespace

// --- reading parameters

// Reads a decimal number at 1-based position `from` (>= 1) of the sequence,
// after any spaces; no digits read as 0, and the value wraps at 32 bits.
// Returns the position of the first byte after it.
int TTermScreen::GetEscapeParam(const EscSeq &seq, int from, int &value)
{
    const unsigned char *d = seq.data;
    int pos = from;
    while (pos <= seq.len && d[pos - 1] == ' ')
        ++pos;
    uint32_t v = 0;
    for (; pos <= seq.len; ++pos) {
        const unsigned digit = unsigned(d[pos - 1]) - '0';
        if (digit > 9)
            break;
        v = v * 10u + digit;
    }
    value = int32_t(v);
    return pos;
}

// The number after "[" (0 or none gives the default).
int TTermScreen::FirstParam(const EscSeq &seq, int defaultValue)
{
    int n = 0;
    GetEscapeParam(seq, 2, n);
    return n == 0 ? defaultValue : n;
}

int TTermScreen::SecondParam(const EscSeq &seq, int pos, int defaultValue)
{
    while (pos <= seq.len && seq.at(pos) == ' ')
        ++pos;
    int value = defaultValue;
    if (seq.at(pos) == ';')
        GetEscapeParam(seq, pos + 1, value);
    return value;
}

// --- dispatch

void TTermScreen::ProcessEscape(const EscSeq &seq, unsigned char b)
{
    if (seq.len == 0) {
        switch (b) {
        case '7': SaveCursor(); break;      // DECSC
        case '8': RestoreCursor(); break;   // DECRC
        case 'D': CursorDown(); break;      // IND
        case 'M': ReverseIndex(); break;    // RI
        case 'E': break;                    // NEL: ignored
        case 'H': break;                    // HTS: ignored
        case '<': break;                    // DECANM: ignored
        case '=': case '>': break;          // DECKPAM, DECKPNM: ignored
        case 0x07: break;                   // ignored
        default:
            // Unknown single-byte commands show their final byte.
            WriteLiteralChar(b);
            break;
        }
        return;
    }
    switch (seq.at(1)) {
    case '[': ProcessCSI(seq, b); break;
    case '(': DesignateG0(b); break;        // SCS G0
    case ')': charSets[1] = char(b); break; // SCS G1: recorded only
    case '*': charSets[2] = char(b); break; // SCS G2: recorded only
    case '+': charSets[3] = char(b); break; // SCS G3: recorded only
    default: break; // OSC (ESC ]), ESC space F and the rest: ignored
    }
}

void TTermScreen::ProcessCSI(const EscSeq &seq, unsigned char b)
{
    switch (b) {
    case '@': InsertCharacters(seq); break;      // ICH
    case 'A': MoveCursorUp(seq); break;          // CUU
    case 'B': case 'e': MoveCursorDown(seq); break; // CUD, VPR
    case 'C': case 'a': MoveCursorForward(seq); break; // CUF, HPR
    case 'D': MoveCursorBack(seq); break;        // CUB
    case 'd': MoveToRow(seq); break;             // VPA
    case 'E': MoveToNextLine(seq); break;        // CNL
    case 'F': MoveToPrecedingLine(seq); break;   // CPL
    case 'G': case '`': MoveToColumn(seq); break; // CHA, HPA
    case 'H': case 'f': MoveTo(seq); break;      // CUP, HVP
    case 'I': PrivateCommand(seq); break;        // the terminal's own, not CHT
    case 'J': EraseInDisplay(seq); break;        // ED
    case 'K': Eol(); break;                      // EL: to the end of the row, whatever the parameter
    case 'L': InsertLines(seq); break;           // IL
    case 'M': DeleteLines(seq); break;           // DL
    case 'P': DeleteCharacters(seq); break;      // DCH
    case 'S': ScrollUp(); break;                 // SU: one row, whatever the count
    case 'X': EraseCharacters(seq); break;       // ECH
    case 'h': SetMode(seq, true); break;         // DECSET (SM ignored)
    case 'l': SetMode(seq, false); break;        // DECRST (RM ignored)
    case 'm': SelectGraphicRendition(seq); break; // SGR
    case 'r': SetScrollingRegion(seq); break;    // DECSTBM
    case 's': SaveCursor(); break;               // SCOSC
    case 'u': RestoreCursor(); break;            // SCORC
    default: break; // SD (T), DSR (n), DA (c), TBC (g) and the rest: ignored, no reply
    }
}

// --- cursor

void TTermScreen::SaveCursor()
{
    savedRow = cursorRow;
    savedCol = cursorCol;
}

void TTermScreen::RestoreCursor()
{
    if (savedRow == -1)
        GotoXY(0, 0);
    else
        GotoXY(savedCol, savedRow);
}

void TTermScreen::ReverseIndex()
{
    if (cursorRow <= scrollTop) {
        cursorRow = scrollTop;
        ScrollDown();
    } else {
        --cursorRow;
    }
}

void TTermScreen::MoveCursorUp(const EscSeq &seq)
{
    const long long n = countOf(FirstParam(seq, 1));
    cursorRow = int(std::max<long long>(0, cursorRow - n));
}

void TTermScreen::MoveCursorDown(const EscSeq &seq)
{
    const long long n = countOf(FirstParam(seq, 1));
    cursorRow = int(std::min<long long>(rowCount - 1, (long long)cursorRow + n));
}

void TTermScreen::MoveCursorForward(const EscSeq &seq)
{
    const long long n = countOf(FirstParam(seq, 1));
    long long col = (long long)cursorCol + n;
    if (col >= colCount) {
        if (autoWrap) {
            col -= colCount;
            cursorRow = std::min(cursorRow + 1, rowCount - 1);
            if (col >= colCount)
                col = colCount - 1;
        } else {
            col = colCount - 1;
        }
    }
    cursorCol = int(col);
    ClampCursorCol();
}

void TTermScreen::MoveCursorBack(const EscSeq &seq)
{
    const long long n = countOf(FirstParam(seq, 1));
    cursorCol = int(std::max<long long>(0, std::min(cursorCol, MaxCells - 1) - n));
}

void TTermScreen::MoveToRow(const EscSeq &seq)
{
    const int n = std::min(countOf(FirstParam(seq, 1)), rowCount);
    cursorRow = std::clamp(n - 1, 0, rowCount - 1);
}

void TTermScreen::MoveToNextLine(const EscSeq &seq)
{
    MoveCursorDown(seq);
    cursorCol = 0;
}

void TTermScreen::MoveToPrecedingLine(const EscSeq &seq)
{
    MoveCursorUp(seq);
    cursorCol = 0;
}

void TTermScreen::MoveToColumn(const EscSeq &seq)
{
    const int n = std::min(countOf(FirstParam(seq, 1)), colCount);
    cursorCol = std::clamp(n - 1, 0, colCount - 1);
}

void TTermScreen::MoveTo(const EscSeq &seq)
{
    int row = 0;
    const int pos = GetEscapeParam(seq, 2, row);
    GotoXY(toZeroBased(SecondParam(seq, pos, 1)), toZeroBased(row));
}

// --- erasing and editing

void TTermScreen::EraseInDisplay(const EscSeq &seq)
{
    int n = 0;
    GetEscapeParam(seq, 2, n);
    switch (n) {
    case 0:
        // Below: the colours go back to the default first.
        curAttr = DefaultAttr();
        reverseOn = false;
        Eop();
        break;
    case 1:
        for (int r = 0; r <= cursorRow; ++r)
            ClearRow(r);
        InvRect(0, 0);
        InvRect(cursorRow, colCount);
        break;
    case 2:
        if (options & vtoCopyBackOnClear)
            CopyScreenToBack();
        ClearScreen();
        break;
    default:
        break;
    }
}

void TTermScreen::InsertCharacters(const EscSeq &seq)
{
    const long long n = countOf(FirstParam(seq, 1));
    if (colCount - cursorCol - n <= 0) {
        Eol();
        return;
    }
    TLine *line = GetLines(cursorRow);
    const int k = int(n);
    for (int c = colCount - 1; c >= cursorCol + k; --c) {
        line->Chars[c] = line->Chars[c - k];
        line->Attrs[c] = line->Attrs[c - k];
    }
    for (int c = cursorCol; c < cursorCol + k; ++c) {
        line->Chars[c] = ' ';
        line->Attrs[c] = curAttr;
    }
    InvRect(cursorRow, cursorCol);
    InvRect(cursorRow, colCount - 1);
}

void TTermScreen::InsertLines(const EscSeq &seq)
{
    const long long n = countOf(FirstParam(seq, 1));
    cursorCol = 0;
    if (cursorRow + n > scrollBottom) {
        for (int r = cursorRow; r <= scrollBottom; ++r)
            ClearRow(r);
    } else {
        const int k = int(n);
        for (int i = scrollBottom; i >= cursorRow + k; --i) {
            TLine *a = GetLines(i);
            SetLines(i, GetLines(i - k));
            SetLines(i - k, a);
        }
        for (int r = cursorRow; r < cursorRow + k; ++r)
            ClearRow(r);
    }
    allInvalid = true;
}

void TTermScreen::DeleteLines(const EscSeq &seq)
{
    const long long n = countOf(FirstParam(seq, 1));
    allInvalid = true;
    cursorCol = 0;
    if (cursorRow + n > scrollBottom) {
        for (int r = cursorRow; r <= scrollBottom; ++r)
            ClearRow(r);
    } else {
        const int k = int(n);
        for (int r = cursorRow; r < cursorRow + k; ++r)
            ClearRow(r);
        for (int i = cursorRow; i <= scrollBottom - k; ++i) {
            TLine *a = GetLines(i);
            SetLines(i, GetLines(i + k));
            SetLines(i + k, a);
        }
    }
}

void TTermScreen::DeleteCharacters(const EscSeq &seq)
{
    if (cursorCol >= colCount)
        return;
    const int n = int(std::min<long long>(countOf(FirstParam(seq, 1)), colCount - cursorCol));
    TLine *line = GetLines(cursorRow);
    for (int c = cursorCol; c < colCount - n; ++c) {
        line->Chars[c] = line->Chars[c + n];
        line->Attrs[c] = line->Attrs[c + n];
    }
    for (int c = colCount - n; c < colCount; ++c) {
        line->Chars[c] = ' ';
        line->Attrs[c] = AttrDefault;
    }
    InvRect(cursorRow, cursorCol);
    InvRect(cursorRow, colCount);
}

void TTermScreen::EraseCharacters(const EscSeq &seq)
{
    if (cursorCol >= colCount)
        return;
    const int n = int(std::min<long long>(countOf(FirstParam(seq, 1)), colCount - cursorCol));
    TLine *line = GetLines(cursorRow);
    for (int c = cursorCol; c < cursorCol + n; ++c) {
        line->Chars[c] = ' ';
        line->Attrs[c] = curAttr;
        InvRect(cursorRow, c);
    }
}

// --- modes, colours, region, character sets, private commands

// ESC [ ? n h and ESC [ ? n l; the ANSI form without "?" is ignored.
void TTermScreen::SetMode(const EscSeq &seq, bool on)
{
    if (seq.at(2) != '?')
        return;
    int n = 0;
    GetEscapeParam(seq, 3, n);
    switch (n) {
    case 1: cursorKeyApp = on; break; // DECCKM
    case 7: autoWrap = on; break;     // DECAWM
    case 25:                          // DECTCEM
        cursorOff = !on;
        if (OnCursorVisible)
            OnCursorVisible(this);
        break;
    case 1000: mouseReport = on; break; // X11 mouse reports
    default: break;
    }
}

inline void TTermScreen::ApplyRendition(const Rendition &r)
{
    curAttr = uint16_t((curAttr & r.keep) | r.set | (DefaultAttr() & r.fromDefault));
    reverseOn = (reverseOn & r.keepReverse) | r.setReverse;
    underlineOn = (underlineOn & r.keepUnderline) | r.setUnderline;
}

void TTermScreen::SelectGraphicRendition(const EscSeq &seq)
{
    if (seq.len >= 16 || seq.readable < 16) {
        ApplyRendition(ReadRendition(seq));
        return;
    }
    const blockwrite::TBytes16 key = blockwrite::FirstBytes(seq.data, seq.len);
    const uint64_t hash = key.lo * 0x9E3779B97F4A7C15ull ^ key.hi * 0xC2B2AE3D27D4EB4Full;
    RenditionSlot &slot = renditionCache[hash >> (64 - RenditionCacheBits)];
    if (slot.keyLo != key.lo || slot.keyHi != key.hi)
        slot = {key.lo, key.hi, ReadRendition(seq)};
    ApplyRendition(slot.effect);
}

TTermScreen::Rendition TTermScreen::ReadRendition(const EscSeq &seq)
{
    static constexpr std::array<Rendition, 49> Renditions = makeRenditions<Rendition>();
    // ESC [ m alone: the default colours, reverse and underline off.
    if (seq.len == 1)
        return {0, 0, 0xFFFF, 0, 0, 0, 0};
    // Every number after the "[" in turn; separators, spaces and bytes
    // such as "?" carry none (so "ESC [ ; m" changes nothing).
    Rendition effect;
    const unsigned char *d = seq.data;
    for (int i = 1; i < seq.len;) {
        if (d[i] < '0' || d[i] > '9') {
            ++i;
            continue;
        }
        uint32_t n = 0; // wrapping at 32 bits, as every parameter does
        for (; i < seq.len && d[i] >= '0' && d[i] <= '9'; ++i)
            n = n * 10u + uint32_t(d[i] - '0');
        effect = effect.then(Renditions[std::min<uint32_t>(n, Renditions.size() - 1)]);
    }
    return effect;
}


void TTermScreen::SetScrollingRegion(const EscSeq &seq)
{
    int t = 0;
    const int pos = GetEscapeParam(seq, 2, t);
    if (t == 0) {
        ResetScrollRegion();
        return;
    }
    SetScrollRegion(toZeroBased(t), toZeroBased(SecondParam(seq, pos, 1)));
}

void TTermScreen::DesignateG0(unsigned char designator)
{
    if (designator == '0') {
        charSets[0] = '0';
        outTable = inTable = GraphicsTable.data();
        xlatOn = xlatOnInitial;
        curAttr |= AttrGraphic;
    } else if (designator == 'B') {
        charSets[0] = 'B';
        outTable = inTable = NormalTable.data();
        xlatOn = xlatOnInitial;
        curAttr &= uint16_t(~AttrGraphic);
    }
}

// ESC [ n ; k I: 0 turns the line-drawing translation on, 4 off; 1 takes
// the next k bytes literally (every other one is stored); 2 and 3 are
// accepted and do nothing.
void TTermScreen::PrivateCommand(const EscSeq &seq)
{
    int n = 0;
    const int pos = GetEscapeParam(seq, 2, n);
    switch (n) {
    case 0:
        xlatOn = true;
        break;
    case 1:
        literalCount = std::clamp(SecondParam(seq, pos, 1), 0, LiteralMax);
        break;
    case 4:
        xlatOn = false;
        break;
    default:
        break;
    }
}

} // namespace trevant
