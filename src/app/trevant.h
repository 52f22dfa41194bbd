#pragma once
// The main window: owns the terminal, the six pages, the tool bars, menus
// and status bar, and the session-state object; runs start-up and exit.
// The subsystems do their work in their own classes and see only the
// session state, the terminal and the window's small action interface
// (TWindowActions); this window wires them together and stays thin.

#include "app/cmdline.h"
#include "app/formstorage.h"
#include "session/sessionstate.h"
#include "session/windowactions.h"

#include <QMainWindow>
#include <QString>

#include <memory>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTimer;

namespace trevant {

class TTnEmulVT;
class TSessionCommands;
class TAddressBook;
class TTerminalMouse;
class TTrayIcon;
class TArticleDownload;
class TArticleView;
class TBrowserPage;
class TPureTextPage;
class TScreenWatcher;
class TEditorPage;
class TSettingsPages;

class TTrevant : public QMainWindow, private TWindowActions
{
    Q_OBJECT
public:
    // args as the program received them, args[0] being the program.
    explicit TTrevant(const QStringList &args, QWidget *parent = nullptr);
    ~TTrevant() override;

    // The session state the subsystems share.
    TSessionState &State() { return state; }
    const TSessionState &State() const { return state; }
    TWindowActions &Actions() { return *this; }

    // --- components
    TTnEmulVT *Terminal = nullptr;
    QTabWidget *PageSet = nullptr;
    QWidget *AnsiTab = nullptr, *TextTab = nullptr, *HTMLTab = nullptr, *EditTab = nullptr,
            *SettingITab = nullptr, *SettingIITab = nullptr;
    QLabel *StatusPanels[3] = {};

    // Control bar.
    QToolBar *ControlBar = nullptr;
    QToolButton *btExit = nullptr, *btReloadAll = nullptr, *btMinimize = nullptr,
                *btAntiFreez = nullptr, *btMsg = nullptr, *btAbout = nullptr, *btHelp = nullptr,
                *btMail = nullptr, *btHomeWWW = nullptr;
    QToolButton *btShowTab[6] = {};
    QButtonGroup *PageButtons = nullptr;
    // The terminal page's tool bar.
    QToolBar *TelnetBar = nullptr;
    QToolButton *ToolbarButton9720 = nullptr, *ToolbarButton973 = nullptr,
                *btQuickQuit = nullptr, *btInterupt = nullptr, *btDownloadAll = nullptr,
                *btCopy = nullptr, *btPaste = nullptr, *btWWW = nullptr, *btImgUpload = nullptr,
                *btEditor = nullptr;
    QComboBox *cbColor = nullptr;
    QCheckBox *isPureText = nullptr, *isAutoHTML = nullptr;
    // Menu items that follow the session (2: the terminal's context menu).
    QAction *muAddressBook = nullptr, *muQuickQuit = nullptr, *muInterupt = nullptr,
            *muDownloadAll = nullptr, *muExit = nullptr, *muCopy = nullptr, *muPaste = nullptr;
    QAction *muDownloadAll2 = nullptr, *muWWW = nullptr, *muUpload = nullptr, *muCopy2 = nullptr,
            *muPaste2 = nullptr, *muQuickQuit2 = nullptr, *muHide = nullptr,
            *muInterupt2 = nullptr, *muExit2 = nullptr;
    QMenu *PopupMenu2 = nullptr;

    TSessionCommands *Session = nullptr;

    // The pure-text and browser pages, the screen watcher, the article
    // pages and the whole-article download.
    TPureTextPage &PureTextPage() { return *PureText; }
    TBrowserPage &BrowserPage() { return *Browser; }
    TScreenWatcher &Watcher() { return *watcher; }
    TArticleView &ArticleView() { return *articleView; }
    TArticleDownload &Download() { return *download; }
    // The editor page and the two settings pages.
    TEditorPage &EditorPage() { return *Editor; }
    TSettingsPages &SettingsPages() { return *Settings; }
    // Reads the screen keyword file again (at start and on "reload all").
    void ReloadScreenKeywords();

    void SetStatusText(int panel, const QString &text) override;
    QString StatusText(int panel) const override;
    // Shows the state's status text in panel 2.
    void ShowBBSState(int8_t state);
    bool TerminalConnected() const;
    // Makes a page the active one and puts its page button down.
    void ShowPage(int index) override;

    TFormStorage FormStorage1;

    // The tray icon the window hides into.
    TTrayIcon *TrayIcon() const { return Tray; }
    // Hides the window into the tray, or minimises it where there is none.
    void btMinimizeClick();
    // Brings the window back from the tray onto the terminal page.
    void Restore1Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // TWindowActions
    void SetCaption(const QString &caption) override;
    void EnableSessionControls(bool on) override;
    void EnableInterrupt(bool on) override;
    void EnableReconnect(bool on) override;
    void ShowReconnectOffer(const QString &text) override;
    void EnableSiteServices(bool www, bool imgUpload) override;
    void RestoreWindow() override;
    QWidget *DialogParent() override { return this; }
    bool OpenAddressBook() override;
    void OpenInBrowser(const QString &url) override;
    void StartTrayAnimation() override;
    int ActivePage() const override;
    bool WindowHidden() const override;
    void Beep() override;
    void OpenPostWriter() override;
    void ShowNotice(const QString &text) override;
    void DesktopNotice(const QString &title, const QString &text) override;

    void BuildTray();
    void N23Click();      // help window
    void btMailClick();   // feedback mail
    void btAboutClick();
    void PageSetMouseDown();
    // A key of the key map bound to a menu action (by name).
    void TerminalFuncAction(const QByteArray &name);

    // The address book button and menu item: choose a site, then connect.
    void ToolbarButton9720Click();
    // Loads Address.xml; a book that cannot be read is reported once the
    // window shows.
    void LoadAddressBook();
    // Writes Address.xml; false when the user chose to stay after a failure.
    bool SaveAddressBook();

    TSessionState state;
    std::unique_ptr<TAddressBook> AddressBook;
    TTerminalMouse *Mouse = nullptr;
    TTrayIcon *Tray = nullptr;
    TPureTextPage *PureText = nullptr;
    TBrowserPage *Browser = nullptr;
    std::unique_ptr<TArticleView> articleView;
    std::unique_ptr<TScreenWatcher> watcher;
    std::unique_ptr<TArticleDownload> download;
    TEditorPage *Editor = nullptr;
    TSettingsPages *Settings = nullptr;
    // The status bar's reconnect offer and the automatic-reconnect setting.
    QToolButton *btReconnectOffer = nullptr;
    QToolButton *btNotice = nullptr;
    QAction *muAutoReconnect = nullptr;
    QAction *muDownloadFolder = nullptr;
    void ChooseDownloadFolder();

    void BuildPages();
    void BuildStatusBar();
    void BuildControlBar();
    void BuildTelnetBar(QWidget *page);
    void BuildMenus();
    void SetupTerminal();
    void WireTerminal();
    void NameQtControls();
    void BuildArticleParts();
    void WireEditor();
    void FormCreate(const QStringList &args);
    void FormShow();
    bool FormCloseQuery();
    void FormDestroy();
    void ApplyStoredSettings();
    void StoreSettings();
    // Every stored setting is written as soon as it changes (the window's
    // size and place a moment after it stops changing), so that an end by
    // a signal or a logout loses none of them.
    void WatchSettings();
    void SettingChanged();
    // Start-up runs once: later shows (back from the tray) only show.
    bool shownBefore = false;
    bool settingsApplied = false;
    QTimer *geometrySave = nullptr;
};

} // namespace trevant
