/*
 * Serves a terminal control's visible screen to screen readers. A factory, installed once, gives
 * each TCustomEmulVT a TTerminalAccessible, which answers the text interface from VisibleText().
 * Each query rebuilds that screen text, so offsets hold only within one call. Text offsets index
 * the Text string, while characterRect and offsetAtPoint index Cells, which give each character a
 * row, a column and a width. Selection and attribute queries report nothing.
 */
#include "terminal/accessible.h"

#include "terminal/emulvt.h"
#include "terminal/screentext.h"

namespace trevant {

namespace {

QAccessibleInterface *terminalFactory(const QString &, QObject *object)
{
    if (auto *t = qobject_cast<TCustomEmulVT *>(object))
        return new TTerminalAccessible(t);
    return nullptr;
}

} // namespace

void InstallTerminalAccessibility()
{
    // The static's initializer runs only once, even across threads, so repeated calls install the
    // factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(terminalFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

TTerminalAccessible::TTerminalAccessible(TCustomEmulVT *terminal)
    : QAccessibleWidget(terminal, QAccessible::Terminal)
{
}

TCustomEmulVT *TTerminalAccessible::terminal() const
{
    return static_cast<TCustomEmulVT *>(widget());
}

void *TTerminalAccessible::interface_cast(QAccessible::InterfaceType t)
{
    // The static_cast adjusts the pointer to the QAccessibleTextInterface base, which multiple
    // inheritance places apart from the widget base.
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
}

void TTerminalAccessible::selection(int, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
}

int TTerminalAccessible::cursorPosition() const
{
    // A negative Caret is reported as offset 0.
    return std::max(0, terminal()->VisibleText().Caret);
}

QString TTerminalAccessible::text(int startOffset, int endOffset) const
{
    const QString all = terminal()->VisibleText().Text;
    startOffset = std::clamp(startOffset, 0, int(all.size()));
    // An endOffset below zero means the end of the text. Otherwise it is clamped between
    // startOffset and the length, so (5, 2) on a 10-character text gives an empty string.
    endOffset = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, startOffset, int(all.size()));
    return all.mid(startOffset, endOffset - startOffset);
}

int TTerminalAccessible::characterCount() const
{
    return int(terminal()->VisibleText().Text.size());
}

QRect TTerminalAccessible::characterRect(int offset) const
{
    const TCustomEmulVT *t = terminal();
    const TScreenText text = t->VisibleText();
    if (offset < 0 || offset >= text.Cells.size())
        return {};
    const TTextCell cell = text.Cells[offset];
    // The rectangle ends one pixel before column Col + Width and before row Row + 1, so a
    // double-width cell covers two columns.
    const QRect local(QPoint(t->CellX(cell.Col), t->RowY(cell.Row)),
                      QPoint(t->CellX(cell.Col + cell.Width) - 1, t->RowY(cell.Row + 1) - 1));
    return QRect(t->mapToGlobal(local.topLeft()), local.size());
}

int TTerminalAccessible::offsetAtPoint(const QPoint &point) const
{
    const TCustomEmulVT *t = terminal();
    const QPoint local = t->mapFromGlobal(point);
    const int row = t->PixelToRow(local.y()), col = t->PixelToCol(local.x());
    const TScreenText text = t->VisibleText();
    // The last character that starts at or before the point on its row.
    int found = -1;
    for (int i = 0; i < text.Cells.size(); ++i) {
        const TTextCell c = text.Cells[i];
        // The later index wins. On a row with characters at columns 0, 2 and 5, a point at column
        // 3 gives the one at 2; a point before the first character gives -1.
        if (c.Row == row && c.Col <= col)
            found = i;
    }
    return found;
}

QString TTerminalAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}

} // namespace trevant
