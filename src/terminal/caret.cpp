// The caret at the cursor cell (drawn by the control itself, flashing while
// shown) and the blink phase of blinking text.

#include "terminal/emulvt.h"

#include <QFocusEvent>

#include <cmath>

namespace trevant {

namespace {

// Offset of the bar and beam carets below the cell top, by font size.
int caretDrop(const QFont &font)
{
    // A font sized in pixels reports no point size, so its pixel size is converted to points at 96
    // pixels per inch; 16 px gives 12 pt, and a drop of 2.
    double points = font.pointSizeF();
    if (points <= 0)
        points = font.pixelSize() * 72.0 / 96.0;
    const int pt = int(points);
    if (pt <= 7)
        return 0;
    if (pt <= 9)
        return 1;
    if (pt <= 12)
        return 2;
    if (pt <= 16)
        return 3;
    return 4;
}

} // namespace

void TCustomEmulVT::SetCaretType(TCaretType t)
{
    // The type is stored even when the caret is disabled; SetupCaret then returns early and the
    // next setup uses it.
    CaretType = t;
    SetupCaret();
}

void TCustomEmulVT::SetupCaret()
{
    if (!CaretEnabled)
        return;
    // Hidden first, so the old rectangle is repainted without the caret before the shape changes.
    if (CaretShown)
        HideCaret();
    CaretCreated = true;
    SetCaret();
    if (Focused && !Screen->CursorOff())
        ShowCaretNow();
}

void TCustomEmulVT::SetCaret()
{
    const QRect old = CaretPixRect;
    // The nominal sizes, scaled with the cells when they fit the window.
    const int cw = int(std::lround(CharWidth * CellScale));
    const int lh = int(std::lround(LineHeight * CellScale));
    const int thin = std::max(2, int(std::lround(2 * CellScale)));
    int w = 0, h = 0;
    switch (CaretType) {
    case ctBlock: w = cw; h = lh; break;
    case ctBLine: w = cw; h = thin; break;
    case ctBeam: w = thin; h = lh; break;
    }
    // TopLine is negative while the view shows history, so the cursor row can fall below the rows
    // in view.
    const int winRow = Screen->CursorRow() - TopLine;
    if (winRow < 0 || winRow >= VisibleRows()) {
        // Not in view (the history is): parked outside the window.
        CaretPixRect = QRect(-50, -50, w, h);
    } else {
        // The underline caret sits on the bottom of its row: a 16-pixel row with h 2 gives an
        // offset of 14.
        const int d = CaretType == ctBLine ? LinePos[2] - LinePos[1] - h
                                           : int(std::lround(caretDrop(TermFont) * CellScale));
        CaretPixRect = QRect(CellX(Screen->CursorCol()), RowY(winRow) + d, w, h);
    }
    // Both areas are repainted only while the caret is shown; a hidden caret can move without
    // painting.
    if (CaretShown && old != CaretPixRect) {
        update(old);
        update(CaretPixRect);
    }
}

void TCustomEmulVT::HideCaret()
{
    if (!CaretShown)
        return;
    CaretShown = false;
    CaretFlash.stop();
    update(CaretPixRect);
}

void TCustomEmulVT::ShowCaretNow()
{
    // CaretCreated is cleared on focus loss, so nothing shows until SetupCaret runs again.
    if (CaretShown || !CaretCreated || Screen->CursorOff())
        return;
    CaretShown = true;
    // Starts in the lit phase, so the caret appears at once instead of after one flash interval.
    CaretFlashOn = true;
    CaretFlash.start();
    update(CaretPixRect);
}

void TCustomEmulVT::CursorVisibleEvent(TTermScreen *)
{
    if (Screen->CursorOff())
        HideCaret();
    else if (Focused && !CaretShown)
        ShowCaretNow();
}

void TCustomEmulVT::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Set before SetupCaret, which shows the caret only when Focused is true.
    Focused = true;
    if (CaretEnabled) {
        SetupCaret();
        if (!Screen->CursorOff())
            ShowCaretNow();
    }
}

void TCustomEmulVT::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    Focused = false;
    if (CaretEnabled) {
        HideCaret();
        CaretCreated = false;
    }
}

// --- blink

void TCustomEmulVT::BlinkStateSet(int mode)
{
    switch (mode) {
    // Modes 0 and 1 set the phase without repainting; mode 2 toggles it and repaints just the
    // blinking cells.
    case 0: BlinkPhase = 0; break;
    case 1: BlinkPhase = 1; break;
    case 2:
        BlinkPhase = BlinkPhase ? 0 : 1;
        UpdateBlinkRegion();
        break;
    default: break;
    }
}

bool TCustomEmulVT::NeedBlink() const
{
    // Attrs holds at most MaxCols cells, so wider screens are cut there.
    const int cols = std::min(GetCols(), MaxCols);
    for (int r = 0; r < GetRows(); ++r) {
        const TLine *line = ReadLine(r);
        for (int c = 0; c < cols; ++c) {
            if (line->Attrs[c] & AttrBlink)
                return true;
        }
    }
    return false;
}

void TCustomEmulVT::UpdateBlinkRegion()
{
    // No blink repaints while a selection is being dragged.
    if (Selecting)
        return;
    const int cols = std::min(GetCols(), MaxCols);
    for (int r = 0; r < GetRows() && r < MaxRows; ++r) {
        const TLine *line = ReadLine(r);
        for (int c = 0; c < cols; ++c) {
            if (!(line->Attrs[c] & AttrBlink))
                continue;
            // One rectangle for each run of blinking cells.
            int e = c + 1;
            while (e < cols && (line->Attrs[e] & AttrBlink))
                ++e;
            // Cells 3 to 5 blinking give e = 6, one rectangle up to CellX(6) - 1, and c = 5, so
            // the scan resumes at column 6.
            update(QRect(QPoint(CellX(c), RowY(r)), QPoint(CellX(e) - 1, RowY(r + 1) - 1)));
            c = e - 1;
        }
    }
}

} // namespace trevant
