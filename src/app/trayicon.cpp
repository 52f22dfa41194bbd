#include "app/trayicon.h"

#include <QAction>
#include <QMenu>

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

    PopupMenu1 = new QMenu;
    PopupMenu1->addSection(QStringLiteral("Trevant Beta"));
    Restore1 = PopupMenu1->addAction(QStringLiteral("显示窗口"));
    PopupMenu1->setDefaultAction(Restore1);
    N2 = PopupMenu1->addAction(QStringLiteral("退出"));
    connect(Restore1, &QAction::triggered, this, [this] {
        if (OnRestore)
            OnRestore();
    });
    connect(N2, &QAction::triggered, this, [this] {
        if (OnExit)
            OnExit();
    });

    TrayHere = new QSystemTrayIcon(frames[0], this);
    TrayHere->setToolTip(QStringLiteral("Trevant Beta"));
    TrayHere->setContextMenu(PopupMenu1);
    connect(TrayHere, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) { TrayHereClick(r); });

    Animation.setInterval(1000);
    connect(&Animation, &QTimer::timeout, this, [this] {
        frame = (frame + 1) % int(frames.size());
        TrayHere->setIcon(frames[size_t(frame)]);
    });
}

TTrayIcon::~TTrayIcon()
{
    delete PopupMenu1;
}

void TTrayIcon::Show()
{
    shown = true;
    TrayHere->show();
}

void TTrayIcon::Hide()
{
    shown = false;
    TrayHere->hide();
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
    TrayHere->setIcon(frames[0]);
}

void TTrayIcon::TrayHereClick(QSystemTrayIcon::ActivationReason reason)
{
    // The right button opens the menu by itself; the middle one does nothing.
    if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) && OnRestore)
        OnRestore();
}

} // namespace trevant
