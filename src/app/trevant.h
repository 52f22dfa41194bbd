#pragma once
// The main window: owns the terminal, the six pages, the tool bars, menus
// and status bar, and the session-state object; runs start-up and exit.
// The subsystems do their work in their own classes and see only the
// session state, the terminal and the window's small action interface
// (TWindowActions); this window wires them together and stays thin.
//
// Every command is one QAction, shown by its tool button, its menu item and
// its context-menu item alike: enabling, checking or triggering the action
// does so for all of them. Tests reach the commands as a user does, by the
// texts they show (see tests/windowprobe.h); the widgets stay private.

#include "app/cmdline.h"
#include "app/formstorage.h"
#include "text/puretext.h"
#include "session/sessionstate.h"
#include "session/windowactions.h"

#include <QMainWindow>
#include <QString>

#include <array>
#include <memory>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;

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
class TLazyPage;
class TKeyring;
class TAutoLogin;
class TArticleLibrary;
class TLibraryView;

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

    // The terminal of the first page and the session commands that drive it.
    TTnEmulVT *Terminal() const { return terminal; }
    TSessionCommands &SessionCommands() { return *session; }

    // The pages and the parts of the program behind them. All but the
    // terminal's are built on first use (shown, or asked for here), so that
    // start-up builds only what the first screen needs.
    TPureTextPage &PureTextPage();
    // Null when the browser's library cannot be loaded (the page says why).
    TBrowserPage *BrowserPage();
    TEditorPage &EditorPage();
    TSettingsPages &SettingsPages();
    TScreenWatcher &Watcher() { return *watcher; }
    TArticleView &ArticleView() { return *articleView; }
    TArticleDownload &Download() { return *download; }
    // Whether a page built on first use has been built yet.
    bool PageBuilt(int page) const;
    // Reads the screen keyword file again (at start and on "reload all").
    void ReloadScreenKeywords();

    void SetStatusText(int panel, const QString &text) override;
    QString StatusText(int panel) const override;
    // Shows the state's status text in panel 2.
    void ShowBBSState(int8_t state);
    bool TerminalConnected() const;
    // Makes a page the active one and puts its page button down.
    void ShowPage(int index) override;
    // The page now active (a TPage).
    int ActivePage() const override;

    // The tray icon the window hides into (made when first needed).
    TTrayIcon *TrayIcon();
    // Hides the window into the tray, or minimises it where there is none.
    void HideToTray();
    // Brings the window back from the tray onto the terminal page.
    void RestoreFromTray();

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
    bool WindowHidden() const override;
    void Beep() override;
    void OpenPostWriter() override;
    void ShowNotice(const QString &text) override;
    void DesktopNotice(const QString &title, const QString &text) override;

    // --- building the window
    void BuildCommands();
    void BuildPages();
    void BuildTerminalPage();
    void SetupTerminal();
    void BuildStatusBar();
    void BuildControlBar();
    void BuildTelnetBar();
    void BuildMenus();
    void BuildContextMenu();
    void WireTerminal();
    void BuildArticleParts();
    // Names Qt's own controls under root for screen readers.
    void NameQtControls(QWidget *root);
    // Builds the content of a page made on first use (once, by its place).
    QWidget *BuildPage(int page);

    // --- start and end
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

    // --- commands
    // The address book: choose a site, then connect to it.
    void ChooseSiteAndConnect();
    // Loads Address.xml; a book that cannot be read is reported once the
    // window shows.
    void LoadAddressBook();
    // Writes Address.xml; false when the user chose to stay after a failure.
    bool SaveAddressBook();
    void ShowHelp();
    void WriteFeedbackMail();
    void ShowAbout();
    void ChooseDownloadFolder();
    void ReloadAllSettings();
    // A press on the page tabs: the page's main control takes the focus.
    void FocusActivePage();
    // A key of the key map bound to a command (by the command's name there).
    void RunKeyMapCommand(const QByteArray &name);
    // How to connect, on the empty terminal of a start without a site; the
    // first connect clears it.
    void ShowConnectHint();

    // One action per command.
    struct TCommands {
        QAction *addressBook = nullptr, *connectSite = nullptr, *quickQuit = nullptr,
                *disconnect = nullptr, *downloadArticle = nullptr, *copy = nullptr,
                *paste = nullptr, *siteWeb = nullptr, *imageUpload = nullptr, *writer = nullptr,
                *exit = nullptr, *reloadSettings = nullptr, *hide = nullptr, *antiIdle = nullptr,
                *popUpOnNotice = nullptr, *autoReconnect = nullptr, *downloadFolder = nullptr,
                *about = nullptr, *help = nullptr, *feedback = nullptr, *homePage = nullptr, *library = nullptr;
        std::array<QAction *, PageCount> pages{};
        QActionGroup *pageGroup = nullptr;
    } cmd;

    TSessionState state;
    TFormStorage storage;
    std::unique_ptr<TAddressBook> addressBook;
    TTnEmulVT *terminal = nullptr;
    TSessionCommands *session = nullptr;
    TTerminalMouse *mouse = nullptr;
    TTrayIcon *tray = nullptr;

    QTabWidget *pageSet = nullptr;
    // The terminal page, and the places of the pages built on first use.
    QWidget *terminalPage = nullptr;
    // The text the BBS sent, collected from the start; its page shows it.
    TPureTextBuffer pureTextBuffer;
    TPureTextPage *pureText = nullptr;
    std::array<TLazyPage *, PageCount> lazyPages{};
    TBrowserPage *browser = nullptr;
    TEditorPage *editor = nullptr;
    TSettingsPages *settings = nullptr;

    std::unique_ptr<TArticleView> articleView;
    std::unique_ptr<TScreenWatcher> watcher;
    std::unique_ptr<TArticleDownload> download;
    // Site and proxy passwords, and the automatic login that types them.
    std::unique_ptr<TKeyring> keyring;
    TAutoLogin *autoLogin = nullptr;
    void BuildSecrets();
    // The article library, opened on first use, and its window.
    std::unique_ptr<TArticleLibrary> library;
    TLibraryView *libraryView = nullptr;
    TArticleLibrary &Library();
    void ShowLibrary();
    // Keeps the article just shown (a whole download, a saved page).
    void KeepArticle(const QByteArray &text, const QByteArray &page);

    QLabel *statusPanels[3] = {};
    // Shown in the status bar after a session dropped: reconnects when used.
    QToolButton *reconnectOffer = nullptr;
    // Messages and mail not seen yet; a click shows them on the terminal.
    QToolButton *noticeButton = nullptr;
    QToolBar *controlBar = nullptr, *telnetBar = nullptr;
    QComboBox *colourBox = nullptr;
    QCheckBox *captureStripped = nullptr, *autoArticleFormat = nullptr;
    QMenu *terminalMenu = nullptr;
};

} // namespace trevant
