#pragma once
// A tool button as every tool bar of the window has them: a short caption,
// its hint as the tool tip, flat until the pointer is over it. It takes the
// keyboard focus by Tab (Space or Enter then presses it), never by a click,
// so that a click leaves the focus on the page's main control.

#include <QAction>
#include <QString>
#include <QToolBar>
#include <QToolButton>

namespace trevant {

inline QToolButton *AddToolButton(QToolBar *bar, const QString &text, const QString &hint,
                                  bool checkable = false)
{
    auto *b = new QToolButton(bar);
    b->setText(text);
    b->setToolTip(hint);
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::TabFocus);
    bar->addWidget(b);
    return b;
}

// The tool button of a command: it shows the action's caption (its icon
// text), hint, enabled and checked state, and triggers it when pressed.
inline QToolButton *AddCommandButton(QToolBar *bar, QAction *command)
{
    bar->addAction(command);
    auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(command));
    if (b)
        b->setFocusPolicy(Qt::TabFocus);
    return b;
}

} // namespace trevant
