#pragma once
// The terminal's screen model: a grid of byte cells with attributes, the
// cursor, the scrolling region, the back-scroll history and the escape
// collector. It knows nothing of widgets; the terminal control paints it.
//
// Invariants (checked by the tests after every byte of random input):
//  - every TLine has MaxCells cells and Chars[MaxCells] == 0;
//  - the ring holds RowCount + BackRowCount distinct line objects, no
//    object at two places;
//  - 0 <= CursorRow < RowCount and 0 <= CursorCol <= MaxCells - 1, whatever
//    the host sends: every write lands inside a line's cells;
//  - -(BackRowCount - 1) <= BackEnd <= 0;
//  - EscBuffer never holds more than EscMax bytes; InEscape is false
//    whenever EscBuffer is empty after a finished or abandoned sequence;
//  - 0 <= LiteralCount <= LiteralMax, so a host can never switch off the
//    interpretation of escape sequences for longer than one screenful;
//  - scrolling, clearing and copying the screen into the history cost the
//    same whatever the history length: the lines live in a ring, and a
//    scroll turns the ring instead of moving every history line.
//
// A GBK character is two bytes in two cells; the screen stores them as they
// come and never joins or splits them. Pairing is the painter's job.

#include <QByteArray>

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
    // stored a row segment at a time.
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

    // --- repaint bookkeeping
    void InvRect(int row, int col);
    void InvClear();

    // --- size and history
    void SetRowCount(int n);
    void SetBackRowCount(int n);
    // The row count the host was told (0: the screen's own). A host told
    // fewer rows than the screen has scrolls at its last row, so the
    // default scrolling region ends there; the rows below it stay put.
    void SetHostRows(int n);
    int DefaultScrollBottom() const;
    void CopyScreenToBack();
    TLine *GetLines(int index) const;
    void SetLines(int index, TLine *line);

    // Puts the terminal back to its state at power-on for a new session:
    // modes, scrolling region, attributes, character sets, the escape
    // collector, literal mode, mouse reporting and the cursor; clears the
    // screen. The size, the history and the settings of the owner (AutoLF,
    // AutoCR, DefaultHighlight, Options, the initial translation) stay.
    void Reset();
    // The scrolling region of a fresh screen.
    void ResetScrollRegion();

    // --- the escape interpreter (escape.cpp)
    void ProcessEscape(unsigned char finalByte);
    // Reads a decimal number at 1-based position `from` of EscBuffer; see
    // escape.cpp. Returns the position of the first byte after it.
    int GetEscapeParam(int from, int &value) const;

    // The default attribute: 7, or 15 with DefaultHighlight.
    uint16_t DefaultAttr() const { return DefaultHighlight ? AttrDefaultHighlight : AttrDefault; }
    int HistoryCount() const { return -BackEnd; }
    int LineCount() const { return int(Lines.size()); }
    // Lines that have entered the history since the screen was made (a
    // scrolled-back view uses it to stay on the text it shows).
    uint64_t LinesIntoHistory = 0;

    int CursorRow = 0;
    int CursorCol = 0;
    int SavedRow = -1;
    int SavedCol = -1;
    int ScrollTop = 0;
    int ScrollBottom = 24;
    uint16_t CurAttr = AttrDefault;
    bool ReverseOn = false;
    bool UnderlineOn = false;
    int RowCount = 25;
    int ColCount = 80;
    int BackRowCount = 0;
    int BackEnd = 0;
    int HostRows = 0;
    uint32_t BackColor = 0x000000; // RGB painted for the default background
    TScreenOptions Options = 0;

    // Escape collector: the bytes after ESC, without the final byte.
    struct EscBuf {
        unsigned char data[EscMax + 1] = {};
        int len = 0;
        // 1-based access as the parameter reader counts positions.
        unsigned char at(int pos) const { return pos >= 1 && pos <= len ? data[pos - 1] : 0; }
        void clear() { len = 0; }
        QByteArray bytes() const { return QByteArray(reinterpret_cast<const char *>(data), len); }
    } EscBuffer;
    bool InEscape = false;

    bool Focused = false;
    bool AutoLF = false;
    bool AutoCR = false;
    bool AutoWrap = true;
    bool CursorOff = false;
    bool CursorKeyApp = false;
    bool XlatOn = false;
    bool XlatOnInitial = false;
    int LiteralCount = 0;
    int GraphicNow = 0;
    const unsigned char *OutTable;
    const unsigned char *InTable;
    char CharSetG0 = 0, CharSetG1 = 0, CharSetG2 = 0, CharSetG3 = 0;
    bool AllInvalid = false;
    struct CellRect {
        int left = 9999, top = 9999, right = -1, bottom = -1;
        bool isEmpty() const { return right < left || bottom < top; }
    } InvRectangle;
    bool MouseReport = false;
    bool DefaultHighlight = false;
    // A flag of the private command ESC [ 2 ; k I; nothing reads it.
    int PrivateFlag2 = 0;

    std::function<void(TTermScreen *)> OnCursorVisible;
    std::function<void(TTermScreen *)> OnBeep;
    // The collector's overflow sound (the asterisk beep); the control plays it.
    std::function<void(TTermScreen *)> OnOverflowSound;

    // Received byte -> stored byte. Only the graphics table is ever applied.
    static const std::array<unsigned char, 256> NormalTable;
    static const std::array<unsigned char, 256> GraphicsTable;

private:
    // Every line object of the screen and the history, as a ring. Rows are
    // addressed from the bottom: element e (0 = the bottom screen row) is
    // Lines[(Base + e) % size]; screen row r is element RowCount-1-r and
    // history row -k element RowCount-1+k. Turning the ring (changing Base)
    // makes every row one older at once.
    std::vector<TLine *> Lines;
    int Base = 0;

    void CollectEscape(unsigned char ch);
    void WriteRun(const unsigned char *p, qsizetype len);
    // Moves to the start of the next row when a write runs past the last
    // column: at the scrolling region's last row the region scrolls, as a
    // line feed there does.
    void WrapToNextRow();
    void ResizeLines(int total);
    void TurnRing(int rows);
    void ClampCursorCol();
    int Element(int index) const;
    void ClearRow(int row);

    // escape.cpp handlers
    void ProcessCSI_7();
    void ProcessCSI_8();
    void ProcessESC_D();
    void ProcessESC_M();
    void ProcessESC_E();
    void ProcessCSI(unsigned char finalByte);
    void ProcessCSI_at();
    void ProcessCSI_A();
    void ProcessCSI_B();
    void ProcessCSI_C();
    void ProcessCSI_D();
    void ProcessCSI_d_lc();
    void ProcessCSI_E();
    void ProcessCSI_F();
    void ProcessCSI_G();
    void ProcessCSI_H();
    void ProcessCSI_I();
    void ProcessCSI_J();
    void ProcessCSI_K();
    void ProcessCSI_L();
    void ProcessCSI_M();
    void ProcessCSI_P();
    void ProcessCSI_S();
    void ProcessCSI_X();
    void ProcessCSI_h_lc();
    void ProcessCSI_l_lc();
    void SetPrivateMode(bool on);
    void ProcessCSI_m_lc();
    void ProcessCSI_r_lc();
    void process_charset_G0(unsigned char designator);
    int FirstParam(int defaultValue) const;

    friend class TTermScreenTestAccess;
};

} // namespace trevant
