/*
 * Builds the tray icon from four frames in the chrome resources, a menu whose two actions call
 * OnRestore and OnExit when these are set, and a one-second timer that steps through the frames.
 * Show and Hide keep the shown flag in step with the icon; StopAnimation returns to frame 0.
 */
#include "app/trayicon.h"

#include <QAction>
#include <QMenu>

// Q_INIT_RESOURCE has to be called outside any namespace, so this function stands at file level
// and the constructor calls it.
static void initChromeResources()
{
    Q_INIT_RESOURCE(chrome);
}

namespace trevant {

TTrayIcon::TTrayIcon(QObject *parent) : QObject(parent)
{
    initChromeResources();
    for (int i = 0; i < 4; ++i)
        frames.emplace_back(QStringLiteral(":/icons/tray%1.xpm").arg(i));

    // The menu is made without a parent, which is why the destructor deletes it.
    Menu = new QMenu;
    Menu->addSection(QStringLiteral("Trevant Beta"));
    RestoreAction = Menu->addAction(QStringLiteral("显示窗口"));
    Menu->setDefaultAction(RestoreAction);
    ExitAction = Menu->addAction(QStringLiteral("退出"));
    connect(RestoreAction, &QAction::triggered, this, [this] {
        if (OnRestore)
            OnRestore();
    });
    connect(ExitAction, &QAction::triggered, this, [this] {
        if (OnExit)
            OnExit();
    });

    Icon = new QSystemTrayIcon(frames[0], this);
    Icon->setToolTip(QStringLiteral("Trevant Beta"));
    Icon->setContextMenu(Menu);
    connect(Icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) { Activated(r); });

    Animation.setInterval(1000);
    connect(&Animation, &QTimer::timeout, this, [this] {
        // The frame wraps 0, 1, 2, 3, 0, so with four frames the icon cycles every four seconds.
        frame = (frame + 1) % int(frames.size());
        Icon->setIcon(frames[size_t(frame)]);
    });
}

TTrayIcon::~TTrayIcon()
{
    delete Menu;
}

void TTrayIcon::Show()
{
    shown = true;
    Icon->show();
}

void TTrayIcon::Hide()
{
    shown = false;
    Icon->hide();
}

void TTrayIcon::StartAnimation()
{
    if (!Animation.isActive())
        Animation.start();
}

void TTrayIcon::StopAnimation()
{
    Animation.stop();
    frame = 0;
    Icon->setIcon(frames[0]);
}

void TTrayIcon::Activated(QSystemTrayIcon::ActivationReason reason)
{
    // The right button opens the menu by itself; the middle one does nothing.
    if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) && OnRestore)
        OnRestore();
}

} // namespace trevant
