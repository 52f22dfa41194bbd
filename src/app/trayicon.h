#pragma once
// The tray icon of a hidden window: its frames turn once a second while a
// message or mail waits; a left click or "显示窗口" brings the window back,
// "退出" closes it.

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <vector>

class QAction;
class QMenu;

namespace trevant {

class TTrayIcon : public QObject
{
public:
    explicit TTrayIcon(QObject *parent = nullptr);
    ~TTrayIcon() override;

    // Whether the desktop has a tray to hide into.
    std::function<bool()> Available = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    std::function<void()> OnRestore, OnExit;

    void Show();
    void Hide();
    bool IsShown() const { return shown; }
    void StartAnimation();
    void StopAnimation();
    bool Animating() const { return Animation.isActive(); }
    int Frame() const { return frame; }
    // A click on the icon: only the left button restores.
    void Activated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon *Icon = nullptr;
    QMenu *Menu = nullptr;
    QAction *RestoreAction = nullptr, *ExitAction = nullptr;
    QTimer Animation;

private:
    std::vector<QIcon> frames;
    int frame = 0;
    bool shown = false;
};

} // namespace trevant
