#include "session/terminalmouse.h"

#include "session/sessionstate.h"
#include "session/windowactions.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPixmap>

// Resources of a static library are registered by name, outside any
// namespace.
static void initCursorResources()
{
    Q_INIT_RESOURCE(cursors);
}

namespace trevant {

namespace {

// The shapes of slots 5..8, drawn as 32 x 32 pictures whose hot spot is
// the arrow's tip.
const struct {
    const char *file;
    int hotX, hotY;
} CursorFiles[4] = {
    {":/cursors/MyLeft.xpm", 1, 15},
    {":/cursors/MyRight.xpm", 30, 15},
    {":/cursors/MyUp.xpm", 15, 1},
    {":/cursors/MyDown.xpm", 15, 30},
};

} // namespace

TTerminalMouse::TTerminalMouse(TSessionState &state, TTnEmulVT &terminal, TWindowActions &window,
                               QObject *parent)
    : QObject(parent), state(state), term(terminal), window(window), arrow(Qt::ArrowCursor),
      hand(Qt::PointingHandCursor)
{
    initCursorResources();
    for (int i = 0; i < 4; ++i)
        cursors[i] = QCursor(QPixmap(CursorFiles[i].file), CursorFiles[i].hotX, CursorFiles[i].hotY);

    term.OnMouseDown = [this](TTnEmulVT *, int button, TShiftState, int x, int y) {
        TerminalMouseDown(button, x, y);
    };
    term.OnMouseMove = [this](TTnEmulVT *, TShiftState, int x, int y) { TerminalMouseMove(x, y); };
    term.OnMouseUp = [this](TTnEmulVT *, int button, TShiftState, int x, int y) {
        TerminalMouseUp(button, x, y);
    };
    term.OnClick = [this](TTnEmulVT *) { TerminalClick(); };
    term.OnLinkClick = [this](TTnEmulVT *, const QByteArray &link) { TerminalLinkClick(link); };
}

const QCursor &TTerminalMouse::Cursor(TNavShape shape) const
{
    if (shape == nsHand)
        return hand;
    return shape >= nsLeft && shape <= nsDown ? cursors[shape - nsLeft] : arrow;
}

TNavPoint TTerminalMouse::CellAt(int x, int y) const
{
    // The screen row under the pointer: while the history is in view, the
    // window's rows show older lines (negative rows).
    return TNavPoint{term.PixelToRow(y) + term.GetTopLine(), term.PixelToCol(x), term.GetRows(),
                     term.GetCols()};
}

void TTerminalMouse::PostKeys(const TNavKeys &keys)
{
    // Posted events reach the terminal after this handler returns, in
    // order, and pass through its key map as typed keys do.
    for (const TNavKey &k : keys) {
        const QString text = k.text ? QString(QLatin1Char(k.text)) : QString();
        QCoreApplication::postEvent(&term, new QKeyEvent(QEvent::KeyPress, k.key, Qt::NoModifier, text));
        QCoreApplication::postEvent(&term,
                                    new QKeyEvent(QEvent::KeyRelease, k.key, Qt::NoModifier, text));
    }
}

void TTerminalMouse::TerminalMouseDown(int button, int x, int y)
{
    // The keys wait for the click: a press that moves selects instead.
    if (button == 0)
        state.DownPos = QPoint(x, y);
}

void TTerminalMouse::TerminalMouseMove(int x, int y)
{
    const TNavPoint p = CellAt(x, y);
    // A history row is no row of the BBS's screen: none is hovered.
    const int row = p.row >= 0 ? p.row : -1;
    if (term.IsConnected())
        term.setCursor(Cursor(PointerShape(p, RowQualifies(row))));
    if (row == state.HoverRow)
        return;
    if (state.HoverRow != -1)
        Unline(state.HoverRow);
    state.HoverRow = row;
    Underline(row);
}

void TTerminalMouse::TerminalMouseUp(int button, int x, int y)
{
    if (button == 0)
        state.UpPos = QPoint(x, y);
}

void TTerminalMouse::TerminalClick()
{
    // The terminal reports the click before the release, which then sets
    // the release point.
    state.UpPos = state.DownPos;
    if (!term.IsConnected())
        return;
    // While the host takes mouse reports, the click is the host's alone.
    if (term.GetScreen()->MouseReport())
        return;
    if (QWidget *top = term.window()) {
        top->raise();
        top->activateWindow();
    }
    PostKeys(ClickKeys(*term.GetScreen(), CellAt(state.DownPos.x(), state.DownPos.y()), state.BBSState));
}

void TTerminalMouse::TerminalLinkClick(const QByteArray &link)
{
    state.PageShown = true;
    window.OpenInBrowser(gbk::decode(link));
}

bool TTerminalMouse::RowQualifies(int row) const
{
    return row >= 0 && row < term.GetRows()
           && RowUnderlines(term.ReadLine(row)->text(), row, state.BBSState);
}

void TTerminalMouse::Underline(int row)
{
    underlined.reset();
    if (!RowQualifies(row))
        return;
    underlined = UnderlineRow(*term.ReadLine(row));
    term.update();
    term.UpdateScreen();
}

void TTerminalMouse::Unline(int row)
{
    if (RowQualifies(row))
        RemoveUnderline(*term.ReadLine(row), underlined);
    underlined.reset();
    term.update();
    term.UpdateScreen();
}

} // namespace trevant
