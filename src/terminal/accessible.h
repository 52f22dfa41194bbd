#pragma once
// The terminal as screen readers see it: a named terminal object whose text
// is the screen in view (ScreenText) with the cursor as its caret. The text
// is built when asked for; the control reports changes of text and caret.

#include <QAccessibleWidget>

namespace trevant {

class TCustomEmulVT;

// Makes every terminal control answer with TTerminalAccessible (once per
// program).
void InstallTerminalAccessibility();

class TTerminalAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit TTerminalAccessible(TCustomEmulVT *terminal);

    void *interface_cast(QAccessible::InterfaceType t) override;

    // selection: the text offered is read-only and not selectable here
    void selection(int, int *startOffset, int *endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}

    int cursorPosition() const override;
    void setCursorPosition(int) override {}
    // The name and other texts of the widget stay the widget interface's.
    using QAccessibleWidget::text;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    TCustomEmulVT *terminal() const;
};

} // namespace trevant
