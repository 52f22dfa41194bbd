#pragma once
// A tool button as every tool bar of the window has them: a short caption,
// its hint as the tool tip (which is also its accessible name), flat until
// the pointer is over it, and never taking the keyboard focus away from the
// page's main control.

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
    b->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(b);
    return b;
}

} // namespace trevant
