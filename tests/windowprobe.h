#pragma once
// Reaches the main window's controls as a user or a screen reader does: a
// command by a text it shows (its menu text, its tool button's caption or
// its hint), a control by its accessible name, the pages by their tabs.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

namespace trevant::test {

// What a command shows: the menu text without its accelerator mark and
// trailing "...", the button caption and the hint.
inline bool CommandShows(const QAction *a, const QString &name)
{
    QString text = a->text();
    text.remove(QLatin1Char('&'));
    if (text.endsWith(QLatin1String("...")))
        text.chop(3);
    return text == name || a->iconText() == name || a->toolTip() == name;
}

// The window's one command that shows this name; a failure when there is
// none or more than one.
inline QAction *Command(QWidget &window, const QString &name)
{
    QList<QAction *> found;
    for (QAction *a : window.findChildren<QAction *>())
        if (!a->isSeparator() && CommandShows(a, name) && !found.contains(a))
            found << a;
    if (found.size() != 1) {
        ADD_FAILURE() << found.size() << " commands named " << name.toStdString();
        return found.isEmpty() ? nullptr : found.first();
    }
    return found.first();
}

// The tool button that shows a command.
inline QToolButton *CommandButton(QWidget &window, const QString &name)
{
    QAction *command = Command(window, name);
    for (QToolButton *b : window.findChildren<QToolButton *>())
        if (command && b->defaultAction() == command)
            return b;
    ADD_FAILURE() << "no tool button shows " << name.toStdString();
    return nullptr;
}

// The name a screen reader reads for a widget.
inline QString AccessibleName(QWidget *w)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// A control by what a screen reader reads for it: its name, or its
// description (a tool tip; a combo box's name is its current item).
template <class T = QWidget>
T *Control(QWidget &window, const QString &accessibleName)
{
    for (T *w : window.findChildren<T *>()) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        if (iface && (iface->text(QAccessible::Name) == accessibleName ||
                      iface->text(QAccessible::Description) == accessibleName))
            return w;
    }
    ADD_FAILURE() << "no control named " << accessibleName.toStdString();
    return nullptr;
}

// The page control and the page now shown.
inline QTabWidget *Pages(QWidget &window)
{
    return window.findChild<QTabWidget *>(QStringLiteral("PageSet"));
}

} // namespace trevant::test
