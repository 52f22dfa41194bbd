#pragma once
// The terminal control: shows a TTermScreen in a widget on a fixed cell grid
// (CharPos/LinePos), paints runs of equal attributes, draws the line-drawing
// glyphs by hand, keeps the caret, the blink phase and the mouse overlays,
// and turns keys into bytes through the function-key table.
//
// Painting invariants: every pixel of the widget is painted by the control
// (margins in BackColor, cells by PaintOneLine); no lookup of CharPos or
// LinePos leaves the tables, whatever the screen's cursor or dirty region
// says; the byte pairing of a row is decided from its column 0, so a GBK
// character whose halves have different attributes is painted half by half.

#include "terminal/funckeys.h"
#include "terminal/screentext.h"
#include "terminal/selection.h"
#include "terminal/termscreen.h"

#include <QColor>
#include <QFile>
#include <QPointer>
#include <QScrollBar>
#include <QFont>
#include <QRawFont>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QPainter;

namespace trevant {

enum TCaretType { ctBLine, ctBlock, ctBeam };

// A rectangle in pixels as the mouse made it: (Left, Top) where a drag
// started, (Right, Bottom) where it is now; not normalised.
struct TPixRect {
    int Left = 0, Top = -1, Right = 0, Bottom = 0;
    bool operator==(const TPixRect &) const = default;
};

// The blink phase shared by every terminal control: 0 "on", 1 "off".
extern int BlinkPhase;

class TCustomEmulVT : public QWidget
{
    Q_OBJECT
public:
    explicit TCustomEmulVT(QWidget *parent = nullptr);
    ~TCustomEmulVT() override;

    // --- writing and reading the screen
    void WriteChar(unsigned char ch);
    void WriteStr(const QByteArray &str);
    void WriteBuffer(const char *data, int len);
    QByteArray ReadStr() const { return Screen->ReadStr(); }
    TLine *ReadLine(int row) const { return Screen->GetLines(row); }
    int GetRows() const { return Screen->RowCount(); }
    int GetCols() const { return Screen->ColCount(); }
    void SetRows(int n);
    void SetCols(int n);
    int GetBackRows() const { return Screen->BackRowCount(); }
    void SetBackRows(int n);
    void Clear() { Screen->ClearScreen(); }
    // A fresh terminal for a new session: the screen's Reset, the live
    // screen in view, no selection or link highlight, the caret shown again.
    virtual void ResetTerminal();
    void SetCursor(int row, int col) { Screen->GotoXY(col - 1, row - 1); }
    void CopyHostScreen();
    void UpdateScreen();
    TTermScreen *GetScreen() const { return Screen.get(); }

    // --- scroll-back: TopLine is the screen row shown at the top of the
    // window, negative while the history is in view. An external scroll bar
    // follows it and moves it.
    void SetVScrollBar(QScrollBar *bar);
    QScrollBar *GetVScrollBar() const { return VScrollBar; }
    void SetNoScrollBar(bool v);
    int GetTopLine() const { return TopLine; }
    // Shows from screen row n on, held between the oldest history line and
    // the live screen.
    void SetTopLine(int n);
    void AdjustScrollBar();
    // The rows the control has room for, at most Rows.
    int VisibleRows() const;

    // --- properties
    bool AutoRepaint = false;
    bool MonoChrome = false;
    int FKeys = 1;
    bool NoScrollBar = true;
    bool ParseURL = false;
    bool SingleCharPaint = true;
    bool GraphicDraw = true;
    bool Selecting = false;
    bool LocalEcho = false;

    bool GetXlat() const { return !Screen->XlatOnInitial(); }
    void SetXlat(bool v);
    bool GetLog() const { return LogFile != nullptr; }
    void SetLog(bool on);
    bool GetAutoLF() const { return Screen->AutoLF(); }
    void SetAutoLF(bool v) { Screen->SetAutoLF(v); }
    bool GetAutoCR() const { return Screen->AutoCR(); }
    void SetAutoCR(bool v) { Screen->SetAutoCR(v); }
    // The colour painted for the default background.
    QColor GetBackColor() const { return BackColor; }
    void SetBackColor(const QColor &c);
    TScreenOptions GetOptions() const { return Screen->Options(); }
    void SetOptions(TScreenOptions o) { Screen->SetOptions(o); }
    bool GetDefaultHighlight() const { return Screen->DefaultHighlight(); }
    void SetDefaultHighlight(bool v);
    QFont GetFont() const { return TermFont; }
    void SetFont(const QFont &font);
    int GetLineHeight() const { return LineHeight; }
    void SetLineHeight(int h);
    int GetCharWidth() const { return CharWidth; }
    void SetCharWidth(int w);
    void SetCharZoom(float z);
    void SetLineZoom(float z);
    float GetCharZoom() const { return CharZoom; }
    float GetLineZoom() const { return LineZoom; }
    TCaretType GetCaretType() const { return CaretType; }
    void SetCaretType(TCaretType t);
    // How a drag selects: running text (smLine, the default) or a
    // rectangle; a drag with Alt held selects the rectangle either way.
    TSelectMode GetSelectMode() const { return SelectMode; }
    void SetSelectMode(TSelectMode m);

    // --- geometry
    // With FitToWindow the rows and columns stay and the cells (font and
    // hand-drawn glyphs) take the largest size of their nominal shape with
    // which the grid fits the control, centred; Zoom(-1) makes them a pixel
    // narrower, Zoom(+1) a pixel wider up to that size, Zoom(0) fits again.
    bool GetFitToWindow() const { return FitToWindow; }
    void SetFitToWindow(bool on);
    void Zoom(int step);
    int GetZoomStep() const { return ZoomStep; }
    static constexpr int MinCellWidth = 4;
    void SetupFont();
    QRect GetTextRect() const;
    void CenterTextRect();
    int DrawLineHeight(int row) const;
    int DrawCharWidth(int col) const;
    int CellX(int col) const;    // left pixel of a column (clamped to the table)
    int RowY(int winRow) const;  // top pixel of a window row (clamped to the table)

    // --- accessibility: the rows in view as text, the cursor as the caret
    TScreenText VisibleText() const;

    // --- palette
    QColor GetPalColor(int index) const;
    void SetPalColor(int index, const QColor &c);

    // --- pixel mapping and overlays
    int PixelToRow(int y) const;
    int PixelToCol(int x) const;
    int SnapPixelToRow(int y) const;
    int SnapPixelToCol(int x) const;
    // The column boundary nearest to a pixel, 0..Cols.
    int PixelToBoundary(int x) const;
    // The screen row under a pixel (history rows while scrolled back),
    // held to the rows shown.
    int PixelToScreenRow(int y) const;
    // The link highlight and the link indicator line, in pixels.
    TPixRect UrlRect, IndicatorRect;

    // --- selection: its cells are painted inverted, and its text is what a
    // copy takes
    const TSelection &GetSelection() const { return Selection; }
    void SetSelection(const TSelection &sel);
    bool HasSelection() const { return !Selection.isEmpty(); }
    // The selected bytes: raw cells (rows joined by CR LF), or trimmed for
    // the clipboard (rows joined by LF).
    QByteArray SelectionBytes(bool trim) const { return SelectedBytes(*Screen, Selection, trim); }
    // The selection a drag from one pixel to another would make, in the
    // drag mode or the one given.
    TSelection SelectionBetween(QPoint from, QPoint to) const { return SelectionBetween(from, to, SelectMode); }
    TSelection SelectionBetween(QPoint from, QPoint to, TSelectMode mode) const;

    // --- caret
    void SetupCaret();
    void SetCaret();
    void ShowCursor() { SetCaret(); }
    void CursorVisibleEvent(TTermScreen *sender);
    bool CaretEnabled = true;
    bool CaretCreated = false;
    bool CaretShown = false;
    QRect CaretRect() const { return CaretPixRect; }

    // --- blink
    void BlinkStateSet(int mode);
    bool NeedBlink() const;
    void UpdateBlinkRegion();

    // --- function keys
    TFuncKeysTable FuncKeys;
    void InitFuncKeyTable();
    // Merges a key file into FuncKeys; false, with the reason in `error`,
    // when the file could not be read (FileToFKeys).
    bool LoadFuncKey(const QString &fileName, QString *error = nullptr);
    bool ProcessFKeys(unsigned char scanCode, TShiftState shift, bool ext);
    virtual void DoKeyBuffer(const char *buffer, int len);
    // A character for the host: the inherited handling raises OnKeyPress.
    virtual void KeyPress(unsigned char &key);

    // Raw key hook: setting virtKey to 0 consumes the key.
    std::function<void(TCustomEmulVT *, int &virtKey, TShiftState &shift, bool &shiftLock,
                       unsigned char &scanCode, bool &ext)>
        OnKeyDown;
    std::function<void(TCustomEmulVT *, const char *buffer, int len)> OnKeyBuffer;
    std::function<void(TCustomEmulVT *, const TFuncKey &key)> OnFuncAction;
    std::function<void(TCustomEmulVT *, unsigned char &key)> OnKeyPress;
    // Typed or composed text that was not sent because GBK cannot hold
    // these of its characters; the owner tells the user.
    std::function<void(TCustomEmulVT *, const QString &characters)> OnInputRejected;

    // --- input method: the text being composed (the pinyin typed so far)
    // is drawn at the cursor, underlined, and sent only when committed.
    QString GetPreedit() const { return Preedit; }

    // Painting entry points, public so tools and tests can render offscreen.
    void DrawEmulVT(QPainter &p, const QRect &rect);
    // Line-drawing glyph 0xB0..0xDF in a cell, in GraphFg/GraphBg.
    void PaintGraphicChar(QPainter &p, const QRect &rect, unsigned char ch);
    // A GBK block, shade or triangle character drawn by hand over its two
    // cells in `fg`; false (nothing drawn) for any other character.
    static bool PaintBlockChar(QPainter &p, const QRect &rect, char16_t ch, const QColor &fg);
    void DrawIndicatorLine(QPainter &p, const TPixRect &rect);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    // The rectangle of the last paint event, for tests of the repaint region.
    QRect LastPaintRect;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

    // The key interception; true when the key was used here.
    bool HandleKey(QKeyEvent *event);
    // Sends typed or committed text through KeyPress, as GBK bytes; text
    // that GBK cannot hold all of is not sent (OnInputRejected).
    void TypeText(const QString &text);
    // Shows the text being composed, with its cursor (-1: none shown).
    void SetPreedit(const QString &text, int cursor);
    // Where the text being composed stands: from the cursor, moved left
    // when it would run past the right margin.
    struct TPreeditPlace {
        int Col, WinRow, Cells;
    };
    TPreeditPlace PreeditPlace() const;
    void PaintPreedit(QPainter &p);
    bool WouldHandleKey(QKeyEvent *event) const;

    // Paints the cells firstCol..lastCol (and the runs they belong to) of a
    // line at window row winRow, pixel rows y..y2-1.
    void PaintOneLine(QPainter &p, int y, int y2, const TLine *line, int winRow, int firstCol,
                      int lastCol);
    // The colours of a run of cells with one attribute, inverted for the
    // selection and the link highlight.
    struct TRunColours {
        QColor Text, Bg, GraphFg, GraphBg;
        bool BlinkOff = false; // a blinking cell in its off phase
    };
    TRunColours RunColours(uint16_t attr, bool invert) const;
    // A row being painted: its line, its characters as DecodeRow pairs
    // them, and its pixel rows (Y the row's top, Top..Bottom-1 its cells).
    struct TPaintRow {
        const TLine *Line;
        int Y, Top, Bottom;
        int Cols;
        TCellChar Items[MaxCells];
        int Count;
    };
    // The text of the run's characters in one call of the font.
    void PaintRunText(QPainter &p, const TPaintRow &row, int firstItem, int start, int end,
                      const QRect &run, const TRunColours &colours);
    // The run's characters glyph by glyph in their cells: line drawing and
    // block art by hand, a pair that straddles two runs clipped to this one.
    void PaintRunGlyphs(QPainter &p, const TPaintRow &row, int firstItem, int start, int end,
                        const QRect &run, const TRunColours &colours);
    void PaintGlyph(QPainter &p, const QPointF &pos, quint32 glyph, QChar ch, const QColor &colour);
    // Repaints the rows of the window that show screen rows first..last.
    void UpdateScreenRows(int first, int last);
    // Tells screen readers what changed in the text in view and where the
    // caret went, when any reader listens.
    void NotifyAccessibility();
    void FillMargins(QPainter &p, const QRect &rect);
    void HideCaret();
    void ShowCaretNow();

    std::unique_ptr<TTermScreen> Screen;
    float CharZoom = 1.0f;
    float LineZoom = 1.36f;
    int InternalLeading = 0;
    int CharPos[MaxCells + 1] = {};
    int LinePos[MaxRows + 1] = {};
    int LeftMargin = 3;
    int TopMargin = 2;
    int TopLine = 0;
    QColor PalEntries[16];
    QColor BackColor = QColor(0, 0, 0);
    // The control has the keyboard focus (the caret shows only then).
    bool Focused = false;
    QColor ReverseFg = QColor(0, 0, 0);
    QColor ReverseBg = QColor(0xC0, 0xC0, 0xC0);
    QColor GraphFg, GraphBg;
    QFont TermFont;
    QFont PaintFont;   // TermFont at the size of the cells
    QRawFont RawFont;  // PaintFont's glyphs
    QPointer<QScrollBar> VScrollBar;
    QString AccessibleText; // the text screen readers were last told of
    int AccessibleCaret = -1;
    uint64_t SeenIntoHistory = 0; // the screen's LinesIntoHistory at the last update
    bool FitToWindow = false;
    int ZoomStep = 0;
    double CellScale = 1.0; // cell height over the nominal row height
    int Baseline = 13;
    int LineHeight = 16;
    int CharWidth = 8;
    TCaretType CaretType = ctBlock;
    TSelectMode SelectMode = smLine;
    TSelection Selection;
    QRect CaretPixRect;
    QString Preedit;
    int PreeditCursor = -1;
    QTimer CaretFlash;
    bool CaretFlashOn = true;
    std::unique_ptr<QFile> LogFile;

private:
    // Rebuilds the cell tables, the painting font and, when fitting, the
    // margins.
    void Relayout();
    QRect CellRectToPixels(const TTermScreen::CellRect &r) const;
};

class TEmulVT : public TCustomEmulVT
{
    Q_OBJECT
public:
    explicit TEmulVT(QWidget *parent = nullptr) : TCustomEmulVT(parent) {}
};

} // namespace trevant
