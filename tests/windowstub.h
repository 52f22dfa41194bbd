#pragma once
// A stand-in for the main window's action interface: records what the
// subsystem under test asked of the window.

#include "session/windowactions.h"

#include <QStringList>

#include <functional>

class QWidget;

namespace trevant::test {

class WindowStub : public TWindowActions
{
public:
    int page = pgTerminal;
    QList<int> shownPages;          // every page shown, in order
    QString status[3];
    QString caption;
    QString reconnectOffer;
    bool sessionControls = false, reconnect = false, www = false, imgUpload = false;
    int restored = 0, trayAnimations = 0, beeps = 0, postWriters = 0;
    bool hidden = false;            // out of the user's sight
    QStringList opened;             // addresses sent to the browser
    std::function<bool()> addressBook = [] { return false; };
    QWidget *parent = nullptr;

    void ShowPage(int p) override
    {
        page = p;
        shownPages << p;
    }
    void SetStatusText(int panel, const QString &text) override { status[panel] = text; }
    QString StatusText(int panel) const override { return status[panel]; }
    void SetCaption(const QString &c) override { caption = c; }
    void EnableSessionControls(bool on) override { sessionControls = on; }
    void EnableInterrupt(bool) override {}
    void EnableReconnect(bool on) override { reconnect = on; }
    void ShowReconnectOffer(const QString &text) override { reconnectOffer = text; }
    void EnableSiteServices(bool w, bool i) override
    {
        www = w;
        imgUpload = i;
    }
    void RestoreWindow() override
    {
        ++restored;
        hidden = false;
    }
    QWidget *DialogParent() override { return parent; }
    bool OpenAddressBook() override { return addressBook(); }
    void OpenInBrowser(const QString &url) override { opened << url; }
    void StartTrayAnimation() override { ++trayAnimations; }
    int ActivePage() const override { return page; }
    bool WindowHidden() const override { return hidden; }
    void Beep() override { ++beeps; }
    void OpenPostWriter() override { ++postWriters; }
    QString notice;                 // the status bar's notice
    QStringList desktopNotices;     // "title: text" of each desktop notice
    void ShowNotice(const QString &text) override { notice = text; }
    void DesktopNotice(const QString &title, const QString &text) override
    {
        desktopNotices << title + ": " + text;
    }
};

} // namespace trevant::test
