#pragma once
// The few things a subsystem may ask of the main window. Subsystems hold a
// reference to this interface instead of the window, so they can be built
// and tested with a small stand-in.

#include <QString>

class QWidget;

namespace trevant {

// The six pages, in tab order.
enum TPage { pgTerminal = 0, pgText, pgHTML, pgEditor, pgSettingI, pgSettingII, PageCount };

class TWindowActions
{
public:
    virtual ~TWindowActions() = default;

    // Makes a page the active one and puts its page button down.
    virtual void ShowPage(int page) = 0;
    // Status bar panels: 0 connection, 1 browser progress, 2 BBS state.
    virtual void SetStatusText(int panel, const QString &text) = 0;
    virtual QString StatusText(int panel) const = 0;
    virtual void SetCaption(const QString &caption) = 0;
    // Enables or disables the controls that work only with a session.
    virtual void EnableSessionControls(bool on) = 0;
    // The forced-disconnect controls alone: they also stop an attempt that
    // is still connecting (a slow host, proxy or SSH handshake).
    virtual void EnableInterrupt(bool on) = 0;
    // The reconnect button ("打开上一次链接") once a site has been tried.
    virtual void EnableReconnect(bool on) = 0;
    // The offer to reconnect a dropped session in the status bar: a control
    // showing the text that connects when used; an empty text removes it.
    virtual void ShowReconnectOffer(const QString &text) = 0;
    // The site's web and image-upload buttons.
    virtual void EnableSiteServices(bool www, bool imgUpload) = 0;
    // Brings the window back to the front (from the tray when it is hidden).
    virtual void RestoreWindow() = 0;
    // The parent for message boxes and dialogs.
    virtual QWidget *DialogParent() = 0;
    // Shows the address book modally; true when a site was chosen there
    // for this window (the site fields are then filled).
    virtual bool OpenAddressBook() = 0;
    // Shows an address in the browser page, creating the browser if needed.
    virtual void OpenInBrowser(const QString &url) = 0;
    // Animates the tray icon while the window is hidden (a notice came in).
    virtual void StartTrayAnimation() = 0;
    // The page now active (a TPage).
    virtual int ActivePage() const = 0;
    // The window is out of the user's sight: hidden or minimised.
    virtual bool WindowHidden() const = 0;
    virtual void Beep() = 0;
    // Opens the post writer: the BBS editor has just opened.
    virtual void OpenPostWriter() = 0;
    // A notice the user has not seen yet ("新消息", "新信件"), shown in the
    // status bar until replaced; an empty text takes it away.
    virtual void ShowNotice(const QString &text) { (void)text; }
    // A notice for the desktop (through the tray icon where there is one).
    virtual void DesktopNotice(const QString &title, const QString &text)
    {
        (void)title;
        (void)text;
    }

    // A data file that exists but could not be used: its defaults stay, and
    // the status bar says which file and why.
    void ReportFileProblem(const QString &fileName, const QString &why)
    {
        SetStatusText(2, QStringLiteral("%1 ignored (%2); using the defaults").arg(fileName, why));
    }
};

} // namespace trevant
