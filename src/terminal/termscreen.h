#pragma once
// The terminal's screen model: a grid of byte cells with attributes, the
// cursor, the scrolling region, the back-scroll history and the escape
// collector. It knows nothing of widgets; the terminal control paints it.
//
// The state is private: it changes only through the operations below, and
// they keep these invariants (checked by the tests after every byte of
// random input):
//  - every TLine has MaxCells cells and Chars[MaxCells] == 0;
//  - the ring holds RowCount + BackRowCount distinct line objects, no
//    object at two places;
//  - 1 <= RowCount <= MaxRows and 1 <= ColCount <= MaxCols;
//  - 0 <= CursorRow < RowCount and 0 <= CursorCol <= MaxCells - 1, whatever
//    the host sends: every write lands inside a line's cells;
//  - 0 <= ScrollTop <= ScrollBottom < RowCount;
//  - -(BackRowCount - 1) <= BackEnd <= 0;
//  - the escape collector never holds more than EscMax bytes and is empty
//    whenever no sequence is being collected (InEscape false);
//  - 0 <= LiteralCount <= LiteralMax, so a host can never switch off the
//    interpretation of escape sequences for longer than one screenful;
//  - scrolling, clearing and copying the screen into the history cost the
//    same whatever the history length: the lines live in a ring, and a
//    scroll turns the ring instead of moving every history line.
//
// Writing a block (WriteBuffer) leaves exactly the screen that writing its
// bytes one by one (WriteChar) leaves, however the stream is cut into
// blocks; the tests and the screen fuzz target compare the two.
//
// A GBK character is two bytes in two cells; the screen stores them as they
// come and never joins or splits them. Pairing is the painter's job.

#include "terminal/blockwrite.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace trevant {

constexpr int MaxCells = 133;   // cells per line, columns 0..132
constexpr int MaxCols = 132;    // widest usable screen
constexpr int MaxRows = 50;     // tallest screen
constexpr int EscMax = 80;      // longest escape sequence collected
constexpr int BackRowsMax = 100000; // longest history
// Longest literal run of ESC [ 1 ; k I: every other byte is stored, so this
// is two bytes for each cell of the largest screen.
constexpr int LiteralMax = 2 * MaxCells * MaxRows;

// Attribute word bits.
enum : uint16_t {
    AttrFgMask = 0x0007,
    AttrBright = 0x0008,
    AttrBgMask = 0x0070,
    AttrBlink = 0x0080,
    AttrGraphic = 0x0200,
    AttrReverse = 0x1000,
    AttrUnderline = 0x8000,
    AttrDefault = 7,
    AttrDefaultHighlight = 15,
};

enum TBackColors { vtsBlack, vtsRed, vtsGreen, vtsYellow, vtsBlue, vtsMagenta, vtsCyan, vtsWhite };

enum TScreenOption { vtoBackColor = 1, vtoCopyBackOnClear = 2 };
using TScreenOptions = unsigned;

class TLine
{
public:
    TLine();
    // Always clears to spaces and attribute 7; the argument is ignored.
    void Clear(uint16_t attr);

    // Cell bytes followed by a zero byte, so a row reads as a C string.
    unsigned char Chars[MaxCells + 1];
    uint16_t Attrs[MaxCells];

    const char *text() const { return reinterpret_cast<const char *>(Chars); }
};

class TTermScreen
{
public:
    TTermScreen();
    ~TTermScreen();
    TTermScreen(const TTermScreen &) = delete;
    TTermScreen &operator=(const TTermScreen &) = delete;

    // --- writing
    void WriteChar(unsigned char ch);
    void WriteStr(const QByteArray &text);
    // The same as WriteChar for each byte, with runs of printable bytes
    // stored a row segment at a time and escape sequences that lie whole in
    // the block interpreted where they lie.
    void WriteBuffer(const char *data, qsizetype len);
    void WriteLiteralChar(unsigned char ch);
    QByteArray ReadStr() const;

    // --- cursor and scrolling
    void GotoXY(int col, int row);
    void CursorDown();
    void CarriageReturn();
    void BackSpace();
    void ScrollUp();
    void ScrollDown();
    void ClearScreen();
    void Eol();
    void Eop();
    // Rows top..bottom (inclusive) scroll from now on, when
    // 0 <= top < bottom < RowCount; otherwise the default region does.
    void SetScrollRegion(int top, int bottom);
    // The scrolling region of a fresh screen.
    void ResetScrollRegion();
    // Drops an escape sequence half received and the literal bytes still
    // expected (a session that ended in the middle of one); the cells stay.
    void AbandonEscape();

    // --- repaint bookkeeping
    struct CellRect {
        int left = 9999, top = 9999, right = -1, bottom = -1;
        bool isEmpty() const { return right < left || bottom < top; }
    };
    void InvRect(int row, int col);
    void InvClear();
    // The whole control must be repainted (the view moved, say).
    void InvalidateAll() { allInvalid = true; }
    bool AllInvalid() const { return allInvalid; }
    // The cells changed since the last InvClear, while not AllInvalid.
    const CellRect &InvRectangle() const { return invRectangle; }

    // --- size and history
    int RowCount() const { return rowCount; }
    int ColCount() const { return colCount; }
    void SetRowCount(int n);
    // Held to 1..MaxCols; the cursor stays where it is.
    void SetColCount(int n);
    int BackRowCount() const { return backRowCount; }
    void SetBackRowCount(int n);
    // The row count the host was told (0: the screen's own). A host told
    // fewer rows than the screen has scrolls at its last row, so the
    // default scrolling region ends there; the rows below it stay put.
    int HostRows() const { return hostRows; }
    void SetHostRows(int n);
    int DefaultScrollBottom() const;
    void CopyScreenToBack();
    // The line of a screen row (negative rows lie in the history); rows
    // below the screen read as its bottom row, rows older than the oldest
    // line held as that line.
    TLine *GetLines(int index) const;
    // The oldest history row in use: 0 with an empty history, otherwise
    // -1 down to -(BackRowCount - 1).
    int BackEnd() const { return backEnd; }
    int HistoryCount() const { return -backEnd; }
    int LineCount() const { return int(Lines.size()); }
    // Lines that have entered the history since the screen was made (a
    // scrolled-back view uses it to stay on the text it shows).
    uint64_t LinesIntoHistory() const { return linesIntoHistory; }

    // Puts the terminal back to its state at power-on for a new session:
    // modes, scrolling region, attributes, character sets, the escape
    // collector, literal mode, mouse reporting and the cursor; clears the
    // screen. The size, the history and the settings of the owner (AutoLF,
    // AutoCR, DefaultHighlight, Options, the initial translation) stay.
    void Reset();

    // --- the owner's settings
    bool AutoLF() const { return autoLF; }
    void SetAutoLF(bool on) { autoLF = on; }
    bool AutoCR() const { return autoCR; }
    void SetAutoCR(bool on) { autoCR = on; }
    bool DefaultHighlight() const { return defaultHighlight; }
    // Takes effect at the next colour reset; Reset applies it at once.
    void SetDefaultHighlight(bool on) { defaultHighlight = on; }
    TScreenOptions Options() const { return options; }
    void SetOptions(TScreenOptions o) { options = o; }
    // The line-drawing translation of received bytes, now and after every
    // Reset and character-set designation.
    bool XlatOn() const { return xlatOn; }
    bool XlatOnInitial() const { return xlatOnInitial; }
    void SetXlatOn(bool on) { xlatOn = xlatOnInitial = on; }

    // --- the cursor and what the host has set
    int CursorRow() const { return cursorRow; }
    int CursorCol() const { return cursorCol; }
    // The position saved by save-cursor; -1 when none is saved.
    int SavedRow() const { return savedRow; }
    int SavedCol() const { return savedCol; }
    int ScrollTop() const { return scrollTop; }
    int ScrollBottom() const { return scrollBottom; }
    // The attribute given to the next written cell, before reverse video
    // and underline are merged in.
    uint16_t CurAttr() const { return curAttr; }
    void SetCurAttr(uint16_t attr) { curAttr = attr; }
    bool ReverseOn() const { return reverseOn; }
    bool UnderlineOn() const { return underlineOn; }
    // The default attribute: 7, or 15 with DefaultHighlight.
    uint16_t DefaultAttr() const { return uint16_t(AttrDefault | (defaultHighlight ? AttrBright : 0)); }
    bool AutoWrap() const { return autoWrap; }
    bool CursorOff() const { return cursorOff; }
    // Recorded only; nothing reads it.
    bool CursorKeyApp() const { return cursorKeyApp; }
    bool MouseReport() const { return mouseReport; }
    // Bytes still to be stored without interpretation (ESC [ 1 ; k I).
    int LiteralCount() const { return literalCount; }
    // 1 when the byte last written came through the graphics table.
    int GraphicNow() const { return graphicNow; }
    const unsigned char *OutTable() const { return outTable; }
    const unsigned char *InTable() const { return inTable; }
    // The last designator received for character set G0..G3 (0: none).
    char CharSet(int g) const { return g >= 0 && g < 4 ? charSets[g] : 0; }

    // --- the escape collector: the bytes after ESC of a sequence still
    // incomplete, without the final byte.
    bool InEscape() const { return inEscape; }
    QByteArray EscapeBytes() const
    {
        return QByteArray(reinterpret_cast<const char *>(escBuffer.data), escBuffer.len);
    }

    std::function<void(TTermScreen *)> OnCursorVisible;
    std::function<void(TTermScreen *)> OnBeep;
    // The collector's overflow sound (the asterisk beep); the control plays it.
    std::function<void(TTermScreen *)> OnOverflowSound;

    // Received byte -> stored byte. Only the graphics table is ever applied.
    static const std::array<unsigned char, 256> NormalTable;
    static const std::array<unsigned char, 256> GraphicsTable;

private:
    // An escape sequence as the interpreter reads it: the bytes after ESC
    // without the final byte, where they lie (in the collector, or in the
    // block being written), and the final byte after them at data[len].
    // Positions count from 1, as the parameter reader counts them; a
    // position outside reads as 0.
    struct EscSeq {
        const unsigned char *data;
        int len;
        int readable; // bytes that may be read at data, at least len + 1
        unsigned char at(int pos) const { return pos >= 1 && pos <= len ? data[pos - 1] : 0; }
    };

    // What SGR parameters do: the attribute keeps the bits of `keep`, takes
    // those of `set` and the bits of the default attribute in
    // `fromDefault`; reverse video and underline are kept where their
    // `keep` is 1, then or-ed with their `set`. Parameters in a row combine
    // into one such effect.
    struct Rendition {
        uint16_t keep = 0xFFFF;
        uint16_t set = 0;
        uint16_t fromDefault = 0;
        uint8_t keepReverse = 1, setReverse = 0;
        uint8_t keepUnderline = 1, setUnderline = 0;
        // This effect, then `next`.
        constexpr Rendition then(const Rendition &next) const
        {
            return {uint16_t(keep & next.keep), uint16_t((set & next.keep) | next.set),
                    uint16_t((fromDefault & next.keep) | next.fromDefault),
                    uint8_t(keepReverse & next.keepReverse),
                    uint8_t((setReverse & next.keepReverse) | next.setReverse),
                    uint8_t(keepUnderline & next.keepUnderline),
                    uint8_t((setUnderline & next.keepUnderline) | next.setUnderline)};
        }
    };
    // A BBS changes colour every few characters with the few sequences it
    // uses over and over: the effect of an SGR sequence is kept by its
    // bytes (up to 15 after the ESC, zero-padded; never all zero), so a
    // repeat skips reading its numbers.
    struct RenditionSlot {
        uint64_t keyLo = 0, keyHi = 0;
        Rendition effect;
    };
    static constexpr int RenditionCacheBits = 9;

    // Every line object of the screen and the history, as a ring. Rows are
    // addressed from the bottom: element e (0 = the bottom screen row) is
    // Lines[(Base + e) % size]; screen row r is element RowCount-1-r and
    // history row -k element RowCount-1+k. Turning the ring (changing Base)
    // makes every row one older at once.
    std::vector<TLine *> Lines;
    int Base = 0;

    int cursorRow = 0;
    int cursorCol = 0;
    int savedRow = -1;
    int savedCol = -1;
    int scrollTop = 0;
    int scrollBottom = 24;
    uint16_t curAttr = AttrDefault;
    bool reverseOn = false;
    bool underlineOn = false;
    int rowCount = 25;
    int colCount = 80;
    int backRowCount = 0;
    int backEnd = 0;
    int hostRows = 0;
    uint64_t linesIntoHistory = 0;
    TScreenOptions options = 0;

    struct {
        unsigned char data[EscMax + 1] = {};
        int len = 0;
    } escBuffer;
    bool inEscape = false;

    bool autoLF = false;
    bool autoCR = false;
    bool autoWrap = true;
    bool cursorOff = false;
    bool cursorKeyApp = false;
    bool xlatOn = false;
    bool xlatOnInitial = false;
    int literalCount = 0;
    int graphicNow = 0;
    const unsigned char *outTable;
    const unsigned char *inTable;
    char charSets[4] = {};
    bool allInvalid = false;
    CellRect invRectangle;
    bool mouseReport = false;
    bool defaultHighlight = false;
    std::array<RenditionSlot, 1 << RenditionCacheBits> renditionCache{};

    void SetLines(int index, TLine *line);
    // The line of screen row 0 <= row < RowCount.
    TLine *ScreenLine(int row) const;
    // Adds cells first..last of a row to the dirty region.
    void InvSpan(int row, int first, int last);
    // The usual case of WriteRun: len <= blockwrite::ShortRun bytes that
    // fit before the right margin, with `readable` bytes at p. False, and
    // nothing written, otherwise.
    bool StoreRunInRow(const unsigned char *p, qsizetype len, qsizetype readable);
    // Whether received bytes go through the graphics table now.
    bool Translating() const { return xlatOn && outTable == GraphicsTable.data(); }
    void CollectEscape(unsigned char ch);
    // Interprets the escape sequence at p[0] (an ESC) when it ends within
    // the n bytes given and fits the collector; returns the bytes it took,
    // 0 when the sequence must go through the collector byte by byte.
    qsizetype TakeWholeSequence(const unsigned char *p, qsizetype n);
    // Stores len printable bytes from the cursor on, wrapping as WriteChar
    // does; `readable` bytes (at least len) may be read at p.
    void WriteRun(const unsigned char *p, qsizetype len, qsizetype readable);
    // A run of printable bytes through the graphics table; stops before a
    // byte that the table turns into a control byte. Returns the bytes
    // written.
    qsizetype WriteTranslatedRun(const unsigned char *p, qsizetype len);
    // Moves to the start of the next row when a write runs past the last
    // column: at the scrolling region's last row the region scrolls, as a
    // line feed there does.
    void WrapToNextRow();
    void ResizeLines(int total);
    void TurnRing(int rows);
    void ClampCursorCol();
    int Element(int index) const;
    void ClearRow(int row);

    // --- the escape interpreter (escape.cpp)
    void ProcessEscape(const EscSeq &seq, unsigned char finalByte);
    void ProcessCSI(const EscSeq &seq, unsigned char finalByte);
    static int GetEscapeParam(const EscSeq &seq, int from, int &value);
    static int FirstParam(const EscSeq &seq, int defaultValue);
    // The second parameter (after ";") following position `pos`, or
    // `defaultValue` when there is none.
    static int SecondParam(const EscSeq &seq, int pos, int defaultValue);
    void SaveCursor();
    void RestoreCursor();
    void ReverseIndex();
    void DesignateG0(unsigned char designator);
    void MoveCursorUp(const EscSeq &seq);
    void MoveCursorDown(const EscSeq &seq);
    void MoveCursorForward(const EscSeq &seq);
    void MoveCursorBack(const EscSeq &seq);
    void MoveToNextLine(const EscSeq &seq);
    void MoveToPrecedingLine(const EscSeq &seq);
    void MoveToColumn(const EscSeq &seq);
    void MoveToRow(const EscSeq &seq);
    void MoveTo(const EscSeq &seq);
    void EraseInDisplay(const EscSeq &seq);
    void EraseCharacters(const EscSeq &seq);
    void InsertCharacters(const EscSeq &seq);
    void DeleteCharacters(const EscSeq &seq);
    void InsertLines(const EscSeq &seq);
    void DeleteLines(const EscSeq &seq);
    void SetMode(const EscSeq &seq, bool on);
    void SelectGraphicRendition(const EscSeq &seq);
    // The effect of an SGR sequence, read from its numbers.
    static Rendition ReadRendition(const EscSeq &seq);
    void ApplyRendition(const Rendition &r);
    void SetScrollingRegion(const EscSeq &seq);
    void PrivateCommand(const EscSeq &seq);
};

// --- the hot paths, inline

inline int TTermScreen::Element(int index) const
{
    const long size = long(Lines.size());
    // Rows below the screen read as its bottom row, rows older than the
    // oldest line held as the oldest line.
    const long e = index >= rowCount ? 0 : std::min<long>(long(rowCount) - 1 - index, size - 1);
    const long p = Base + e;
    return int(p >= size ? p - size : p);
}

inline TLine *TTermScreen::GetLines(int index) const
{
    return Lines[size_t(Element(index))];
}

inline TLine *TTermScreen::ScreenLine(int row) const
{
    const size_t size = Lines.size();
    const size_t p = size_t(Base) + size_t(rowCount - 1 - row);
    return Lines[p >= size ? p - size : p];
}

inline void TTermScreen::InvSpan(int row, int first, int last)
{
    if (allInvalid)
        return;
    CellRect &r = invRectangle;
    r.left = std::min(r.left, first);
    r.right = std::max(r.right, last);
    r.top = std::min(r.top, row);
    r.bottom = std::max(r.bottom, row);
}

inline void TTermScreen::InvRect(int row, int col)
{
    if (allInvalid)
        return;
    CellRect &r = invRectangle;
    r.left = std::min(r.left, col);
    r.right = std::max(r.right, col);
    r.top = std::min(r.top, row);
    r.bottom = std::max(r.bottom, row);
}

inline bool TTermScreen::StoreRunInRow(const unsigned char *p, qsizetype len, qsizetype readable)
{
    const int limit = autoWrap ? colCount : MaxCells - 1;
    if (len > blockwrite::ShortRun || readable < blockwrite::ShortRun || cursorCol + len > limit
        || cursorCol + blockwrite::ShortRun > MaxCells)
        return false;
    if (reverseOn)
        curAttr |= AttrReverse;
    if (underlineOn)
        curAttr |= AttrUnderline;
    TLine *line = ScreenLine(cursorRow);
    blockwrite::StoreShortRun(line->Chars + cursorCol, line->Attrs + cursorCol, p, len, curAttr);
    InvSpan(cursorRow, cursorCol, cursorCol + int(len) - 1);
    cursorCol += int(len);
    return true;
}

} // namespace trevant
