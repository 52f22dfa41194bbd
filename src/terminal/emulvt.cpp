#include "terminal/emulvt.h"

#include "terminal/accessible.h"
#include "terminal/palette.h"
#include "terminal/screentext.h"

#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace trevant {

int BlinkPhase = 0;

namespace {

// The cell font: a monospace face with Chinese glyphs from Debian's fonts.
QFont defaultTermFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("WenQuanYi Zen Hei"),
                   QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("monospace")});
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(16);
    f.setKerning(false);
    return f;
}

} // namespace

TCustomEmulVT::TCustomEmulVT(QWidget *parent)
    : QWidget(parent), Screen(std::make_unique<TTermScreen>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    for (int i = 0; i < 16; ++i)
        PalEntries[i] = QColor(DefaultPalette[i].r, DefaultPalette[i].g, DefaultPalette[i].b);
    TermFont = defaultTermFont();
    SetupFont();
    BlinkPhase = 0;
    Screen->OnCursorVisible = [this](TTermScreen *s) { CursorVisibleEvent(s); };
    Screen->OnOverflowSound = [](TTermScreen *) { QApplication::beep(); };
    CaretType = ctBlock;
    CaretFlash.setInterval(std::max(100, QApplication::cursorFlashTime() / 2));
    connect(&CaretFlash, &QTimer::timeout, this, [this] {
        CaretFlashOn = !CaretFlashOn;
        if (CaretShown)
            update(CaretPixRect);
    });
    resize(250, 100);
    InstallTerminalAccessibility();
    setAccessibleName(QStringLiteral("Terminal"));
    InitFuncKeyTable();
    Screen->WriteStr("EmulVT");
    Screen->GotoXY(0, 1);
}

TCustomEmulVT::~TCustomEmulVT()
{
    SetLog(false);
}

// --- geometry

void TCustomEmulVT::SetupFont()
{
    QFontMetrics fm(TermFont);
    CharWidth = std::max(1, fm.averageCharWidth());
    LineHeight = std::max(1, fm.height());
    // Our fonts draw their glyphs inside the em box, so the cell needs no
    // leading offset: backgrounds and text share the cell grid.
    InternalLeading = 0;
    Relayout();
}

void TCustomEmulVT::SetFont(const QFont &font)
{
    TermFont = font;
    if (!SingleCharPaint)
        TermFont.setFixedPitch(true);
    SetupFont();
    SetCaret();
    update();
}

void TCustomEmulVT::Relayout()
{
    // The nominal cell: CharWidth x LineHeight, each scaled by its zoom; the
    // row step is rounded half to even, as 12 x 1.36 = 16.32 gives 16.
    const double nominalWidth = double(CharWidth) * double(CharZoom);
    const int nominalHeight = std::max(1, int(std::nearbyint(double(LineHeight) * double(LineZoom))));
    double cellWidth = nominalWidth;
    int cellHeight = nominalHeight;
    if (FitToWindow) {
        // The largest cell of the nominal shape with which the whole grid
        // fits the control, in whole pixels; zoomed out by ZoomStep pixels
        // of width at most.
        const int cols = std::min(GetCols(), MaxCols), rows = std::min(GetRows(), MaxRows);
        const double aspect = double(nominalHeight) / std::max(1.0, nominalWidth);
        const int room = std::max(1, width() - 2), roomRows = std::max(1, height() - 2);
        int w = int(std::min(double(room) / cols, double(roomRows) / rows / aspect));
        w = std::max(MinCellWidth, w + std::min(ZoomStep, 0));
        while (w > MinCellWidth && int(std::lround(w * aspect)) * rows > roomRows)
            --w;
        cellWidth = w;
        cellHeight = std::max(1, int(std::lround(w * aspect)));
    }
    CellScale = double(cellHeight) / nominalHeight;
    for (int i = 0; i <= MaxCells; ++i)
        CharPos[i] = int(double(i) * cellWidth);
    for (int i = 0; i <= MaxRows; ++i)
        LinePos[i] = i * cellHeight;

    // The font follows the cell: its pixel size scales with the row height.
    PaintFont = TermFont;
    if (CellScale != 1.0) {
        const int base = TermFont.pixelSize() > 0 ? TermFont.pixelSize() : QFontInfo(TermFont).pixelSize();
        PaintFont.setPixelSize(std::max(1, int(std::lround(base * CellScale))));
    }
    RawFont = QRawFont::fromFont(PaintFont);
    // Glyphs sit centred in the row.
    const double asc = RawFont.isValid() ? RawFont.ascent() : cellHeight * 0.8;
    const double desc = RawFont.isValid() ? RawFont.descent() : cellHeight * 0.2;
    Baseline = std::clamp(int(std::lround((cellHeight - asc - desc) / 2 + asc)), 1,
                          std::max(1, cellHeight));

    if (FitToWindow) {
        LeftMargin = std::max(1, (width() - CharPos[std::min(GetCols(), MaxCells)]) / 2);
        TopMargin = std::max(1, (height() - LinePos[std::min(GetRows(), MaxRows)]) / 2);
    }
    if (CaretCreated)
        SetCaret();
}

void TCustomEmulVT::SetFitToWindow(bool on)
{
    if (FitToWindow == on)
        return;
    FitToWindow = on;
    if (!on) {
        LeftMargin = 3;
        TopMargin = 2;
    }
    Relayout();
    // Rows in view change with the cell size; the view stays within them.
    SetTopLine(TopLine);
    AdjustScrollBar();
    update();
}

void TCustomEmulVT::Zoom(int step)
{
    // In: one pixel of cell width more, up to the size that fits; out: one
    // less; 0: back to the size that fits.
    const int old = ZoomStep;
    ZoomStep = step == 0 ? 0 : std::min(0, ZoomStep + step);
    const int before = CharPos[1];
    Relayout();
    // Zooming out below the smallest cell changes nothing; keep the step.
    if (step < 0 && CharPos[1] == before)
        ZoomStep = old;
    SetTopLine(TopLine);
    AdjustScrollBar();
    update();
}

void TCustomEmulVT::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (FitToWindow) {
        Relayout();
        update();
    }
    SetTopLine(TopLine);
    AdjustScrollBar();
}

void TCustomEmulVT::SetCharWidth(int w)
{
    CharWidth = std::max(1, w);
    Relayout();
    update();
}

void TCustomEmulVT::SetLineHeight(int h)
{
    LineHeight = std::max(1, h);
    Relayout();
    update();
}

void TCustomEmulVT::SetCharZoom(float z)
{
    CharZoom = z;
    Relayout();
    update();
}

void TCustomEmulVT::SetLineZoom(float z)
{
    LineZoom = z;
    Relayout();
    update();
}

int TCustomEmulVT::CellX(int col) const
{
    return CharPos[std::clamp(col, 0, MaxCells)] + LeftMargin;
}

int TCustomEmulVT::RowY(int winRow) const
{
    return LinePos[std::clamp(winRow, 0, MaxRows)] + TopMargin;
}

QRect TCustomEmulVT::GetTextRect() const
{
    return QRect(QPoint(LeftMargin, TopMargin),
                 QPoint(CharPos[std::min(GetCols(), MaxCells)] + LeftMargin - 1,
                        LinePos[std::min(GetRows(), MaxRows)] + TopMargin - 1));
}

void TCustomEmulVT::CenterTextRect()
{
    LeftMargin = std::max(1, (width() - CharPos[std::min(GetCols(), MaxCells)]) / 2);
    TopMargin = std::max(1, (height() - LinePos[std::min(GetRows(), MaxRows)]) / 2);
    SetupCaret();
}

int TCustomEmulVT::DrawLineHeight(int row) const
{
    if (row >= MaxRows)
        return LinePos[MaxRows] - LinePos[MaxRows - 1];
    row = std::max(row, 0);
    return LinePos[row + 1] - LinePos[row];
}

int TCustomEmulVT::DrawCharWidth(int col) const
{
    if (col >= MaxCells - 1)
        return CharPos[MaxCells - 1] - CharPos[MaxCells - 2];
    col = std::max(col, 0);
    return CharPos[col + 1] - CharPos[col];
}

// --- properties

void TCustomEmulVT::SetRows(int n)
{
    n = std::clamp(n, 1, MaxRows);
    if (n == Screen->RowCount())
        return;
    Screen->SetRowCount(n);
    if (FitToWindow)
        Relayout();
    UpdateScreen();
    // A view below the top of the screen stays within the fewer rows.
    SetTopLine(TopLine);
    AdjustScrollBar();
    update();
}

void TCustomEmulVT::SetCols(int n)
{
    n = std::clamp(n, 1, MaxCols);
    if (n == Screen->ColCount())
        return;
    Screen->SetColCount(n);
    if (FitToWindow)
        Relayout();
    update();
}

void TCustomEmulVT::SetBackRows(int n)
{
    if (n == Screen->BackRowCount())
        return;
    Screen->SetBackRowCount(n);
    TopLine = std::max(TopLine, Screen->BackEnd());
    AdjustScrollBar();
}

void TCustomEmulVT::ResetTerminal()
{
    Screen->Reset();
    TopLine = 0;
    Selection = TSelection{};
    UrlRect = TPixRect{};
    IndicatorRect = TPixRect{};
    UpdateScreen();
}

void TCustomEmulVT::CopyHostScreen()
{
    Screen->CopyScreenToBack();
    AdjustScrollBar();
}

// --- scroll-back

void TCustomEmulVT::SetVScrollBar(QScrollBar *bar)
{
    if (VScrollBar)
        VScrollBar->disconnect(this);
    VScrollBar = bar;
    if (!bar) {
        NoScrollBar = true;
        SetBackRows(0);
        SetTopLine(0);
        return;
    }
    NoScrollBar = false;
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
        SetTopLine(value);
        setFocus();
    });
    AdjustScrollBar();
}

void TCustomEmulVT::SetNoScrollBar(bool v)
{
    NoScrollBar = v;
    if (VScrollBar)
        VScrollBar->setVisible(!v);
    AdjustScrollBar();
}

int TCustomEmulVT::VisibleRows() const
{
    const int rowHeight = std::max(1, DrawLineHeight(0));
    return std::clamp((height() - TopMargin - 2) / rowHeight, 1, GetRows());
}

void TCustomEmulVT::SetTopLine(int n)
{
    n = std::clamp(n, Screen->BackEnd(), std::max(Screen->BackEnd(), GetRows() - VisibleRows()));
    if (VScrollBar && VScrollBar->value() != n) {
        QSignalBlocker quiet(VScrollBar);
        VScrollBar->setValue(n);
    }
    // The view now shows the history as it stands.
    SeenIntoHistory = Screen->LinesIntoHistory();
    if (n == TopLine)
        return;
    TopLine = n;
    SetCaret();
    update();
    NotifyAccessibility();
}

void TCustomEmulVT::AdjustScrollBar()
{
    if (!VScrollBar || NoScrollBar)
        return;
    const int visible = VisibleRows();
    QSignalBlocker quiet(VScrollBar);
    VScrollBar->setRange(Screen->BackEnd(), GetRows() - visible);
    VScrollBar->setValue(TopLine);
    VScrollBar->setSingleStep(1);
    VScrollBar->setPageStep(visible);
    VScrollBar->setEnabled(VScrollBar->minimum() < VScrollBar->maximum());
}

void TCustomEmulVT::wheelEvent(QWheelEvent *event)
{
    // The wheel with Shift reads the history, three rows a notch.
    if (event->modifiers() & Qt::ShiftModifier) {
        const QPoint d = event->angleDelta();
        const int delta = d.y() != 0 ? d.y() : d.x();
        SetTopLine(TopLine - delta / 40);
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

void TCustomEmulVT::SetXlat(bool v)
{
    Screen->SetXlatOn(!v);
}

void TCustomEmulVT::SetBackColor(const QColor &c)
{
    BackColor = QColor::fromRgb(c.rgb() & 0xFFFFFF);
    update();
}

void TCustomEmulVT::SetDefaultHighlight(bool v)
{
    Screen->SetDefaultHighlight(v);
}

QColor TCustomEmulVT::GetPalColor(int index) const
{
    return PalEntries[index & 15];
}

void TCustomEmulVT::SetPalColor(int index, const QColor &c)
{
    PalEntries[index & 15] = c;
    update();
}

void TCustomEmulVT::SetSelectMode(TSelectMode m)
{
    SelectMode = m;
}

void TCustomEmulVT::SetSelection(const TSelection &sel)
{
    if (sel == Selection)
        return;
    if (!Selection.isEmpty())
        UpdateScreenRows(Selection.FirstRow(), Selection.LastRow());
    Selection = sel;
    if (!Selection.isEmpty())
        UpdateScreenRows(Selection.FirstRow(), Selection.LastRow());
}

TSelection TCustomEmulVT::SelectionBetween(QPoint from, QPoint to, TSelectMode mode) const
{
    TSelection sel;
    sel.Mode = mode;
    sel.Active = true;
    sel.AnchorRow = PixelToScreenRow(from.y());
    sel.AnchorCol = PixelToBoundary(from.x());
    sel.HeadRow = PixelToScreenRow(to.y());
    sel.HeadCol = PixelToBoundary(to.x());
    return sel;
}

void TCustomEmulVT::UpdateScreenRows(int first, int last)
{
    const int top = std::max(first - TopLine, 0), bottom = std::min(last - TopLine, MaxRows - 1);
    if (bottom < top)
        return;
    update(QRect(QPoint(0, RowY(top)), QPoint(width() - 1, RowY(bottom + 1) - 1)));
}

// --- writing

void TCustomEmulVT::SetLog(bool on)
{
    if (on == (LogFile != nullptr))
        return;
    if (on) {
        auto f = std::make_unique<QFile>(QStringLiteral("EMULVT.LOG"));
        if (!f->open(QIODevice::Append) && !f->open(QIODevice::WriteOnly))
            return;
        f->write("<Open>");
        LogFile = std::move(f);
    } else {
        LogFile->write("<Close>");
        LogFile->close();
        LogFile.reset();
    }
}

void TCustomEmulVT::WriteChar(unsigned char ch)
{
    HideCaret();
    if (LogFile)
        LogFile->putChar(char(ch));
    Screen->WriteChar(ch);
    if (AutoRepaint)
        UpdateScreen();
}

void TCustomEmulVT::WriteBuffer(const char *data, int len)
{
    HideCaret();
    if (LogFile && len > 0)
        LogFile->write(data, len);
    if (len > 0)
        Screen->WriteBuffer(data, len);
    if (AutoRepaint)
        UpdateScreen();
}

void TCustomEmulVT::WriteStr(const QByteArray &str)
{
    WriteBuffer(str.constData(), int(str.size()));
}

// --- repainting

QRect TCustomEmulVT::CellRectToPixels(const TTermScreen::CellRect &r) const
{
    const int left = std::clamp(r.left, 0, MaxCells - 1);
    const int right = std::clamp(r.right, 0, MaxCells - 1);
    const int top = r.top - TopLine;
    const int bottom = std::clamp(r.bottom + 1 - TopLine, 0, MaxRows);
    const int x1 = CharPos[left] + LeftMargin;
    const int x2 = CharPos[right + 1] + LeftMargin;
    const int y1 = LinePos[top] + TopMargin + InternalLeading;
    const int y2 = LinePos[bottom] + TopMargin + InternalLeading;
    return QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
}

void TCustomEmulVT::UpdateScreen()
{
    TTermScreen &s = *Screen;
    // A view scrolled into the history stays on the text it shows while new
    // lines push the history older.
    const uint64_t pushed = s.LinesIntoHistory() - SeenIntoHistory;
    SeenIntoHistory = s.LinesIntoHistory();
    if (TopLine < 0 && pushed > 0) {
        TopLine = int(std::max<int64_t>(int64_t(TopLine) - int64_t(pushed), s.BackEnd()));
        s.InvalidateAll();
    }
    if (s.AllInvalid()) {
        Selection = TSelection{};
        update();
    } else if (!s.InvRectangle().isEmpty()) {
        const int top = s.InvRectangle().top - TopLine;
        if (top >= 0 && top <= MaxRows) {
            QRect r = CellRectToPixels(s.InvRectangle());
            // A GBK pair drawn from the cell left of the region reaches
            // into it; the row painter redraws that pair clipped.
            update(r);
        }
    }
    // The bar follows the history, also while the view is scrolled back.
    if (!NoScrollBar && s.AllInvalid())
        AdjustScrollBar();
    if (hasFocus())
        SetCaret();
    s.InvClear();
    if (!AutoRepaint && hasFocus() && CaretCreated)
        ShowCaretNow();
    NotifyAccessibility();
}

TScreenText TCustomEmulVT::VisibleText() const
{
    return ScreenText(*Screen, TopLine, VisibleRows(), GraphicDraw);
}

void TCustomEmulVT::NotifyAccessibility()
{
    if (!QAccessible::isActive())
        return;
    const TScreenText now = VisibleText();
    if (now.Text != AccessibleText) {
        // Only the part that changed, so that a reader speaks just that.
        const TTextChange change = DiffText(AccessibleText, now.Text);
        QAccessibleTextUpdateEvent changed(this, change.Position, change.Removed, change.Inserted);
        QAccessible::updateAccessibility(&changed);
        AccessibleText = now.Text;
    }
    if (now.Caret != AccessibleCaret) {
        QAccessibleTextCursorEvent moved(this, std::max(0, now.Caret));
        QAccessible::updateAccessibility(&moved);
        AccessibleCaret = now.Caret;
    }
}

void TCustomEmulVT::FillMargins(QPainter &p, const QRect &rect)
{
    const QColor back = GetBackColor();
    const QRect all = this->rect();
    auto fill = [&](const QRect &r) {
        const QRect c = r.intersected(rect);
        if (!c.isEmpty())
            p.fillRect(c, back);
    };
    fill(QRect(0, 0, all.width(), TopMargin));
    fill(QRect(0, 0, LeftMargin + 1, all.height()));
    // Below the last row in view: the grid's last row, or an earlier one
    // when the view starts below the top of a screen taller than the control.
    {
        const int y = RowY(std::min(GetRows() - std::max(TopLine, 0), MaxRows));
        fill(QRect(0, y, all.width(), all.height() - y));
    }
    if (GetCols() <= MaxCols) {
        const int x = CharPos[GetCols()] + LeftMargin;
        fill(QRect(x, 0, all.width() - x, all.height()));
    }
}

void TCustomEmulVT::paintEvent(QPaintEvent *event)
{
    LastPaintRect = event->rect();
    QPainter p(this);
    FillMargins(p, event->rect());
    DrawEmulVT(p, event->rect());
    if (IndicatorRect.Top > 0)
        DrawIndicatorLine(p, IndicatorRect);
    if (!Preedit.isEmpty()) {
        // The composing text has a cursor of its own.
        PaintPreedit(p);
        return;
    }
    if (CaretShown && CaretFlashOn && !CaretPixRect.isEmpty()) {
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(CaretPixRect, Qt::white);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

void TCustomEmulVT::DrawEmulVT(QPainter &p, const QRect &rect)
{
    const int cols = std::min(GetCols(), MaxCols);
    const int firstCol = std::max(0, PixelToCol(rect.left()) - 1);
    const int lastCol = std::min(cols - 1, PixelToCol(rect.right()) + 1);
    int w = std::max(0, PixelToRow(rect.top()) - 1);
    // The grid's rows only, also when the view shows history (TopLine < 0)
    // in a control taller than the grid: the margin below stays background.
    for (; w + TopLine < GetRows() && w < GetRows() && w < MaxRows; ++w) {
        const int y = RowY(w), y2 = RowY(w + 1);
        if (y > rect.bottom())
            break;
        PaintOneLine(p, y, y2, ReadLine(w + TopLine), w, firstCol, lastCol);
    }
}

// --- the text being composed by the input method

namespace {

// Cells of a composed character: ASCII takes one, everything else two, as
// it will on the screen once sent.
int preeditCells(QChar c)
{
    return c.unicode() < 0x80 ? 1 : 2;
}

} // namespace

void TCustomEmulVT::SetPreedit(const QString &text, int cursor)
{
    if (text == Preedit && cursor == PreeditCursor)
        return;
    const int row = Screen->CursorRow();
    UpdateScreenRows(row, row);
    Preedit = text;
    PreeditCursor = cursor;
    // Composing goes back to the live screen, as typing does.
    if (!Preedit.isEmpty() && TopLine != 0)
        SetTopLine(0);
    UpdateScreenRows(row, row);
}

TCustomEmulVT::TPreeditPlace TCustomEmulVT::PreeditPlace() const
{
    int cells = 0;
    for (QChar c : Preedit)
        if (!c.isLowSurrogate())
            cells += preeditCells(c);
    const int cols = std::min(GetCols(), MaxCols);
    const int col = std::max(0, std::min(Screen->CursorCol(), cols - cells));
    return {col, Screen->CursorRow() - TopLine, cells};
}

void TCustomEmulVT::PaintPreedit(QPainter &p)
{
    const TPreeditPlace at = PreeditPlace();
    if (at.WinRow < 0 || at.WinRow >= MaxRows)
        return;
    const int top = RowY(at.WinRow), bottom = RowY(at.WinRow + 1);
    const QColor fg = PalEntries[AttrDefault], bg = GetBackColor();
    p.save();
    p.setFont(PaintFont);
    p.setPen(fg);
    int col = at.Col, cursorX = -1;
    for (qsizetype i = 0; i < Preedit.size(); ++i) {
        if (i == PreeditCursor)
            cursorX = CellX(col);
        const QChar c = Preedit.at(i);
        if (c.isLowSurrogate())
            continue;
        const int width = preeditCells(c);
        if (col + width > MaxCells)
            break;
        const QRect cell(CellX(col), top, CellX(col + width) - CellX(col), bottom - top);
        p.fillRect(cell, bg);
        const bool pair = c.isHighSurrogate() && i + 1 < Preedit.size();
        p.drawText(QPointF(cell.left(), top + Baseline), pair ? Preedit.mid(i, 2) : QString(c));
        col += width;
    }
    if (PreeditCursor >= Preedit.size())
        cursorX = CellX(col);
    // Underlined, as text boxes show it; the composing cursor a thin line.
    p.fillRect(QRect(CellX(at.Col), bottom - 2, CellX(col) - CellX(at.Col), 1), fg);
    if (cursorX >= 0)
        p.fillRect(QRect(cursorX, top, 1, bottom - top), fg);
    p.restore();
}

// --- painting a row: its runs of equal attributes, each in three steps
// (the background, the text, the underline)

TCustomEmulVT::TRunColours TCustomEmulVT::RunColours(uint16_t attr, bool invert) const
{
    TRunColours c;
    const int bgNum = (attr >> 4) & 7;
    c.BlinkOff = BlinkPhase == 1 && (attr & AttrBlink);
    if (MonoChrome) {
        c.Bg = attr >= 15 ? QColor(127, 127, 127) : QColor(Qt::white);
        c.Text = c.GraphFg = c.GraphBg = (attr & 0x0F) ? QColor(Qt::black) : QColor(Qt::white);
    } else {
        // A blinking cell in its off phase shows its background only.
        if (c.BlinkOff)
            c.Text = c.GraphFg = c.GraphBg = bgNum == 0 ? GetBackColor() : PalEntries[bgNum];
        else if (attr & AttrReverse) {
            c.Text = c.GraphFg = ReverseFg;
            c.GraphBg = ReverseBg;
        } else
            c.Text = c.GraphFg = c.GraphBg = PalEntries[attr & 0x0F];
        c.Bg = (attr & AttrReverse) ? ReverseBg : bgNum == 0 ? GetBackColor() : PalEntries[bgNum];
    }
    if (invert) {
        std::swap(c.Text, c.Bg);
        c.GraphFg = c.GraphBg = c.Text;
    }
    return c;
}

void TCustomEmulVT::PaintOneLine(QPainter &p, int y, int y2, const TLine *line, int winRow,
                                 int firstCol, int lastCol)
{
    const int cols = std::min(GetCols(), MaxCols);

    // Pair the bytes from column 0 so that the trail byte of a pair is
    // never read as a lead byte of its own.
    TPaintRow row{line, y, y + InternalLeading, y2 + InternalLeading, cols, {}, 0};
    row.Count = DecodeRow(*line, cols, GraphicDraw, row.Items);

    // Selected cells and the link under the pointer are painted inverted.
    const TColSpan selected = Selection.Span(*Screen, winRow + TopLine);
    TColSpan link;
    if (UrlRect.Top > 0 && PixelToRow(UrlRect.Top) == winRow)
        link = {PixelToCol(UrlRect.Left), PixelToCol(UrlRect.Right)};
    auto inverted = [&](int c) { return selected.contains(c) || link.contains(c); };

    int firstItem = 0;
    for (int start = 0; start < cols;) {
        // A run: the cells from `start` with its attribute and inversion.
        const uint16_t a = line->Attrs[start];
        const bool invert = inverted(start);
        int end = start + 1;
        while (end < cols && line->Attrs[end] == a && inverted(end) == invert)
            ++end;
        if (end - 1 >= firstCol && start <= lastCol) {
            const TRunColours colours = RunColours(a, invert);
            GraphFg = colours.GraphFg;
            GraphBg = colours.GraphBg;
            const QRect run(QPoint(CharPos[start] + LeftMargin, row.Top),
                            QPoint(CharPos[end] + LeftMargin - 1, row.Bottom - 1));
            p.fillRect(run, colours.Bg);
            // The characters whose cells meet this run.
            while (firstItem < row.Count && row.Items[firstItem].Col + row.Items[firstItem].Width <= start)
                ++firstItem;
            if (!SingleCharPaint && !(a & AttrGraphic)) {
                PaintRunText(p, row, firstItem, start, end, run, colours);
                if ((a & AttrUnderline) && !colours.BlinkOff)
                    p.fillRect(QRect(run.left(), row.Bottom - 1, run.width(), 1), GraphFg);
            } else {
                PaintRunGlyphs(p, row, firstItem, start, end, run, colours);
                if ((a & AttrUnderline) && !colours.BlinkOff)
                    p.fillRect(QRect(run.left(), row.Bottom - 2, run.width(), 1), GraphFg);
            }
        }
        start = end;
    }
}

void TCustomEmulVT::PaintRunText(QPainter &p, const TPaintRow &row, int firstItem, int start,
                                 int end, const QRect &run, const TRunColours &colours)
{
    // The whole run in one text call, spaced by the font's own advances
    // and clipped to the run.
    QString str;
    for (int i = firstItem; i < row.Count && row.Items[i].Col < end; ++i)
        if (row.Items[i].Col >= start)
            str += QChar(row.Items[i].Ch ? row.Items[i].Ch : u' ');
    p.save();
    p.setClipRect(run, Qt::IntersectClip);
    p.setFont(PaintFont);
    p.setPen(colours.Text);
    p.drawText(QPointF(run.left(), row.Y + Baseline), str);
    p.restore();
}

void TCustomEmulVT::PaintRunGlyphs(QPainter &p, const TPaintRow &row, int firstItem, int start,
                                   int end, const QRect &run, const TRunColours &colours)
{
    // Glyphs whose cells meet this run; a pair straddling two runs is drawn
    // in each run's colours, clipped to that run's half. Whole glyphs of
    // the font go out in one glyph run.
    const int runX1 = run.left(), runX2 = run.right() + 1;
    const int top = row.Top, height = row.Bottom - row.Top;
    QVector<quint32> glyphs;
    QVector<QPointF> positions;
    for (int i = firstItem; i < row.Count && row.Items[i].Col < end; ++i) {
        const TCellChar &it = row.Items[i];
        const int x1 = CharPos[it.Col] + LeftMargin;
        const int x2 = CharPos[std::min(it.Col + it.Width, MaxCells)] + LeftMargin;
        const QRect cell(x1, top, x2 - x1, height);
        if (it.Graphic) {
            PaintGraphicChar(p, cell, row.Line->Chars[it.Col]);
            continue;
        }
        if (it.Ch == 0 || it.Ch == ' ')
            continue;
        const bool straddles =
            it.Col < start || (it.Col + it.Width > end && it.Col + it.Width <= row.Cols);
        if (it.Width == 2 && it.Col + it.Width > row.Cols) {
            // A lead byte in the last column paints over the hidden cell
            // beside it, background included.
            p.fillRect(QRect(runX2, top, x2 - runX2, height), colours.Bg);
        }
        if (GraphicDraw && it.Width == 2 && it.Ch >= 0x2580 && it.Ch <= 0x25FF) {
            // Block art fills its two cells exactly, with no seams.
            p.save();
            if (straddles)
                p.setClipRect(run, Qt::IntersectClip);
            const bool drawn = PaintBlockChar(p, cell, it.Ch, colours.Text);
            p.restore();
            if (drawn)
                continue;
        }
        const QChar qc(it.Ch);
        quint32 gi = 0;
        int n = 1;
        RawFont.glyphIndexesForChars(&qc, 1, &gi, &n);
        const QPointF pos(x1, row.Y + Baseline);
        if (straddles) {
            p.save();
            p.setClipRect(QRect(std::max(x1, runX1), top, std::min(x2, runX2) - std::max(x1, runX1), height),
                          Qt::IntersectClip);
            PaintGlyph(p, pos, gi, qc, colours.Text);
            p.restore();
        } else if (gi != 0) {
            glyphs.append(gi);
            positions.append(pos);
        } else {
            PaintGlyph(p, pos, 0, qc, colours.Text);
        }
    }
    if (!glyphs.isEmpty()) {
        QGlyphRun glyphRun;
        glyphRun.setRawFont(RawFont);
        glyphRun.setGlyphIndexes(glyphs);
        glyphRun.setPositions(positions);
        p.setPen(colours.Text);
        p.drawGlyphRun(QPointF(0, 0), glyphRun);
    }
}

void TCustomEmulVT::PaintGlyph(QPainter &p, const QPointF &pos, quint32 glyph, QChar ch,
                               const QColor &colour)
{
    p.setPen(colour);
    if (glyph != 0) {
        QGlyphRun run;
        run.setRawFont(RawFont);
        run.setGlyphIndexes({glyph});
        run.setPositions({QPointF(0, 0)});
        p.drawGlyphRun(pos, run);
    } else {
        // Not in the cell font: the painter's own font fallback.
        p.setFont(PaintFont);
        p.drawText(pos, QString(ch));
    }
}

} // namespace trevant
