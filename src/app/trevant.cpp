#include "app/trevant.h"

#include "addressbook/addressbook.h"
#include "addressbook/wdaddress.h"
#include "app/appicon.h"
#include "app/apppath.h"
#include "app/lazypage.h"
#include "app/trayicon.h"
#include "article/articleview.h"
#include "article/download.h"
#include "article/puretextpage.h"
#include "editor/editorpage.h"
#include "library/articleheader.h"
#include "library/articlelibrary.h"
#include "library/libraryview.h"
#include "secrets/autologin.h"
#include "secrets/keyring.h"
#include "secrets/proxysecrets.h"
#include "settings/settingsfiles.h"
#include "settings/settingspages.h"
#include "session/screenwatcher.h"
#include "session/sessioncommands.h"
#include "session/terminalmouse.h"
#include "telnet/cnxdialogs.h"
#include "telnet/tncnx.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"
#include "webview/browserloader.h"
#include "webview/browserpage.h"
#include "zmodem/zstatdlg.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace trevant {

namespace {

// Lines of history behind the terminal's screen.
constexpr int TerminalHistoryRows = 5000;

// Status bar panel widths: connection status, browser progress, BBS state.
constexpr int PanelWidths[3] = {100, 150, 50};

// The tab captions of the six pages, in order.
constexpr const char *PageCaptions[PageCount] = {"ASCII Text", "Pure Text", "HTML",
                                                 "Editor",     "Settings-I", "Settings-II"};

} // namespace

TTrevant::TTrevant(const QStringList &args, QWidget *parent)
    : QMainWindow(parent), addressBook(std::make_unique<TAddressBook>())
{
    setWindowTitle(QStringLiteral("Trevant"));
    resize(745, 562);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - QPoint(745 / 2, 562 / 2));
    }
    BuildCommands();
    BuildPages();
    session = new TSessionCommands(state, *terminal, Actions(), this);
    BuildArticleParts();
    BuildSecrets();
    BuildControlBar();
    BuildMenus();
    BuildContextMenu();
    BuildStatusBar();
    setWindowIcon(AppIcon());
    WireTerminal();
    NameQtControls(this);
    WatchSettings();
    FormCreate(args);
}

TTrevant::~TTrevant()
{
    FormDestroy();
    // The pages go while what they refer to (the session state, the
    // collected text) is still there.
    delete pageSet;
}

void TTrevant::NameQtControls(QWidget *root)
{
    // The overflow buttons that Qt adds to tool bars and the menu bar come
    // without a name for screen readers.
    for (QToolBar *bar : root->findChildren<QToolBar *>())
        for (QWidget *ext : bar->findChildren<QWidget *>(QStringLiteral("qt_toolbar_ext_button"))) {
            ext->setAccessibleName(QStringLiteral("显示其余按钮"));
            ext->setToolTip(ext->accessibleName());
        }
    for (QWidget *ext : menuBar()->findChildren<QWidget *>(QStringLiteral("qt_menubar_ext_button"))) {
        ext->setAccessibleName(QStringLiteral("显示其余菜单"));
        ext->setToolTip(ext->accessibleName());
    }
}

// --- pages

void TTrevant::BuildPages()
{
    pageSet = new QTabWidget(this);
    pageSet->setObjectName(QStringLiteral("PageSet"));
    pageSet->setTabPosition(QTabWidget::West);
    BuildTerminalPage();
    for (int i = 0; i < PageCount; ++i) {
        QWidget *page = nullptr;
        if (i == pgTerminal) {
            page = terminalPage;
        } else {
            lazyPages[size_t(i)] = new TLazyPage([this, i] {
                QWidget *content = BuildPage(i);
                NameQtControls(content);
                return content;
            });
            page = lazyPages[size_t(i)];
        }
        pageSet->addTab(page, QString::fromLatin1(PageCaptions[i]));
    }
    setCentralWidget(pageSet);
    connect(pageSet, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < PageCount)
            cmd.pages[size_t(index)]->setChecked(true);
        if (index == pgTerminal)
            terminal->setFocus();
    });
}

void TTrevant::BuildTerminalPage()
{
    terminalPage = new QWidget;
    auto *layout = new QVBoxLayout(terminalPage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildTelnetBar();
    layout->addWidget(telnetBar);
    // The terminal with the scroll bar of its history beside it.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    terminal = new TTnEmulVT(terminalPage);
    auto *history = new QScrollBar(Qt::Vertical, terminalPage);
    history->setAccessibleName(QStringLiteral("History"));
    history->setToolTip(QStringLiteral("Scroll back through the history (Shift+PageUp, Shift+PageDown)"));
    history->setFocusPolicy(Qt::NoFocus);
    row->addWidget(terminal, 1);
    row->addWidget(history);
    layout->addLayout(row, 1);
    SetupTerminal();
    terminal->SetVScrollBar(history);
    terminal->SetBackRows(TerminalHistoryRows);
}

QWidget *TTrevant::BuildPage(int page)
{
    switch (page) {
    case pgText:
        // The text collected so far shows as the page first shows.
        pureText = new TPureTextPage(pureTextBuffer);
        pureText->SetTextFont(storage.TextFontName, storage.TextFontSize);
        connect(pureText->cbFont, &QFontComboBox::currentFontChanged, this, &TTrevant::SettingChanged);
        connect(pureText->CSpinEdit1, &QSpinBox::valueChanged, this, &TTrevant::SettingChanged);
        return pureText;
    case pgHTML: {
        QString why;
        browser = LoadBrowserPage(state, Actions(), &why);
        if (!browser) {
            // The rest of the program works on; the page says what is missing.
            const QString text = QStringLiteral("浏览器无法载入：") + why;
            SetStatusText(1, text);
            auto *missing = new QLabel(text);
            missing->setWordWrap(true);
            missing->setAlignment(Qt::AlignCenter);
            missing->setTextFormat(Qt::PlainText);
            return missing;
        }
        // An article page the user saves is kept in the library too.
        browser->MemoryPageSaved = [this](const QByteArray &page) {
            if (!articleView->ShownText().isEmpty() && page == articleView->ShownPage())
                KeepArticle(articleView->ShownText(), page);
        };
        connect(browser->btLoadFromMemo, &QToolButton::clicked, this,
                [this] { articleView->btLoadFromMemoClick(); });
        // The article look toggle shows the state's setting; a change
        // rebuilds the article shown and is stored.
        browser->btTerminalColours->setChecked(state.TerminalColours);
        browser->OnArticleLookChanged = [this] {
            articleView->Rebuild();
            SettingChanged();
        };
        return browser;
    }
    case pgEditor:
        editor = new TEditorPage(state, *terminal, Actions());
        editor->Preview = [this](const QByteArray &text) { articleView->Preview(text); };
        editor->TemplatesChanged();
        editor->cbIconChange(true);
        return editor;
    case pgSettingI:
    case pgSettingII:
        // One object builds both settings pages.
        if (!settings) {
            settings = new TSettingsPages(state, Actions(), this);
            settings->EnableReloadAll = [this](bool on) { cmd.reloadSettings->setEnabled(on); };
            // What "reload all" changes takes effect at once: the lists live
            // in the session state; the screen keywords and the buttons'
            // tips follow here.
            settings->AfterReload = [this] {
                ReloadScreenKeywords();
                if (editor)
                    editor->TemplatesChanged();
            };
            settings->LoadBoxes();
            // Both pages come at once, each into its place.
            lazyPages[page == pgSettingI ? pgSettingII : pgSettingI]->Page();
        }
        return page == pgSettingI ? settings->SettingITab : settings->SettingIITab;
    default:
        return nullptr;
    }
}

bool TTrevant::PageBuilt(int page) const
{
    if (page == pgTerminal)
        return true;
    return page > 0 && page < PageCount && lazyPages[size_t(page)]->Built();
}

TPureTextPage &TTrevant::PureTextPage()
{
    lazyPages[pgText]->Page();
    return *pureText;
}

TBrowserPage *TTrevant::BrowserPage()
{
    lazyPages[pgHTML]->Page();
    return browser;
}

TEditorPage &TTrevant::EditorPage()
{
    lazyPages[pgEditor]->Page();
    return *editor;
}

TSettingsPages &TTrevant::SettingsPages()
{
    lazyPages[pgSettingI]->Page();
    lazyPages[pgSettingII]->Page();
    return *settings;
}

void TTrevant::ReloadAllSettings()
{
    SettingsPages().btReloadAllClick();
}

void TTrevant::SetupTerminal()
{
    TTnEmulVT *t = terminal;
    t->SetRows(25);
    t->SetCols(80);
    t->SetBackRows(0);
    QFont font = t->GetFont();
    font.setPixelSize(16);
    t->SetFont(font);
    // Stored after the font, these replace its measurements: 8 x 16 cells.
    t->SetLineHeight(12);
    t->SetCharWidth(8);
    t->SetBackColor(Qt::black);
    t->SetXlat(true);
    t->AutoRepaint = false;
    t->SetAutoLF(false);
    t->SetAutoCR(false);
    t->LocalEcho = false;
    t->SystemEcho = false;
    t->UpperLock = false;
    t->MonoChrome = false;
    t->SetLog(false);
    t->FKeys = 1;
    t->NoScrollBar = true;
    // The 80 x 25 grid grows and shrinks with the page.
    t->SetFitToWindow(true);
    t->ParseURL = true;
    t->SetCaretType(ctBeam);
    t->GraphicDraw = true;
    t->SetSelectMode(smLine);
    t->Port = QStringLiteral("telnet");
    t->SetLocation("TNCNX");
    t->Error = 0;
}

void TTrevant::WireTerminal()
{
    TTnEmulVT *t = terminal;
    // Each part that follows the session listens for itself, in this order:
    // a download under way ends first, then the session commands report
    // and reset the window, then the pure-text page starts afresh.
    connect(t, &TTnEmulVT::sessionConnected, session, &TSessionCommands::TerminalSessionConnected);
    connect(t, &TTnEmulVT::sessionClosed, this, [this] {
        download->Abort(QStringLiteral("连线已断开"));
        watcher->SessionClosed();
    });
    connect(t, &TTnEmulVT::sessionClosed, session, &TSessionCommands::TerminalSessionClosed);
    connect(t, &TTnEmulVT::sessionClosed, this, [this] { pureTextBuffer.Clear(); });
    connect(t, &TTnEmulVT::dataArrived, this, [this](const char *buffer, int len) {
        watcher->TerminalAfterDataAvailable(buffer, len, *terminal->GetScreen());
    });
    connect(t, &TTnEmulVT::dataArrived, this, [this] { download->DataArrived(); });
    connect(t, &TTnEmulVT::sessionConnected, autoLogin, &TAutoLogin::SessionConnected);
    connect(t, &TTnEmulVT::dataArrived, autoLogin, &TAutoLogin::DataArrived);
    connect(t, &TTnEmulVT::sessionClosed, autoLogin, &TAutoLogin::SessionClosed);
    t->OnKeyPress = [this](TCustomEmulVT *, unsigned char &key) {
        autoLogin->UserTyped();
        // Typing on the terminal in sight: the notices have been seen.
        if (!WindowHidden())
            watcher->NoticesSeen();
        session->TerminalKeyPress(key);
    };
    t->OnInputRejected = [this](TCustomEmulVT *, const QString &characters) {
        SetStatusText(1, QStringLiteral("Not sent: %1 is not in the BBS's character set (GBK)").arg(characters));
    };
    t->OnFuncAction = [this](TCustomEmulVT *, const TFuncKey &key) { RunKeyMapCommand(key.Value); };
    // Clicks, pointer shapes, hover underline and links on the BBS screen.
    mouse = new TTerminalMouse(state, *t, Actions(), this);
    // ZModem transfers show their progress over this window and ask here
    // for the files to upload.
    auto *zmodemUi = new TZModemDialogs(this);
    zmodemUi->OnEnded = [this](const QString &text) { SetStatusText(1, text); };
    t->TelnetCnx->ZModemUi = zmodemUi;
    // Host keys, SSH logins and proxy logins are asked about over this window.
    t->TelnetCnx->CnxUi = new TCnxDialogs(this);
    t->installEventFilter(this);
    terminalPage->installEventFilter(this);
    pageSet->tabBar()->installEventFilter(this);
}

bool TTrevant::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this) {
        const QEvent::Type t = event->type();
        if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::WindowStateChange)
            geometrySave->start();
        return QMainWindow::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonPress) {
        // A press on the tabs gives the focus to the page's main control
        // once the tab bar has switched pages; one on the terminal page
        // beside the terminal gives it to the terminal.
        if (watched == pageSet->tabBar())
            QMetaObject::invokeMethod(this, [this] { FocusActivePage(); }, Qt::QueuedConnection);
        else if (watched == terminalPage)
            terminal->setFocus();
    }
    if (watched == terminal && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const int delta = wheel->angleDelta().y();
        // With Shift the wheel reads the terminal's history instead.
        if (delta != 0 && !(wheel->modifiers() & Qt::ShiftModifier))
            session->TerminalWheel(delta);
    }
    return QMainWindow::eventFilter(watched, event);
}

void TTrevant::BuildArticleParts()
{
    TPureTextBuffer &memo = pureTextBuffer;
    articleView = std::make_unique<TArticleView>(state, memo, Actions());
    articleView->LoadPage = [this](const QByteArray &html, const QString &doneStatus) {
        if (TBrowserPage *page = BrowserPage())
            page->LoadPageIntoBrowser(html, doneStatus);
    };
    articleView->ClearAddress = [this] {
        if (browser)
            browser->edAddress->clear();
    };
    watcher = std::make_unique<TScreenWatcher>(state, Actions(), memo, *articleView);
    TArticleDownload::TKeys keys;
    keys.IsConnected = [this] { return terminal->IsConnected(); };
    keys.OpenArticle = [this] {
        // Through the key map, as a typed Right arrow.
        QCoreApplication::postEvent(terminal, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
        QCoreApplication::postEvent(terminal, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier));
    };
    keys.NextPage = [this] {
        unsigned char space = ' ';
        terminal->KeyPress(space);
    };
    keys.FirstPage = [this] { terminal->SendStr(watcher->Keywords.FirstPageKey); };
    keys.LeaveArticle = [this] {
        QCoreApplication::postEvent(terminal, new QKeyEvent(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier));
        QCoreApplication::postEvent(terminal, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier));
    };
    download = std::make_unique<TArticleDownload>(state, Actions(), memo, *articleView, keys);
    download->Downloaded = [this](const QByteArray &text) { KeepArticle(text, articleView->ShownPage()); };
}

void TTrevant::BuildSecrets()
{
    keyring = std::make_unique<TKeyring>();
    autoLogin = new TAutoLogin(state, *terminal, Actions(), *keyring, this);
    autoLogin->Keywords = [this]() -> const TScreenKeywords & { return watcher->Keywords; };
    session->ProxyForConnection = [this](const QString &proxy) {
        return ProxyForConnection(proxy, *keyring);
    };
    // A proxy password in the book (typed, or left by an older version)
    // moves to the keyring when the book is written.
    addressBook->SecureProxyField = [this](QByteArray &field) {
        QString why;
        if (!MoveProxyPasswordToKeyring(field, *keyring, &why))
            SetStatusText(1, QStringLiteral("代理密码无法存入桌面密钥环（%1），已从地址簿中删除，连接时将询问")
                                 .arg(why));
    };
}

TArticleLibrary &TTrevant::Library()
{
    // Made on first use: the program starts without touching the database.
    if (!library)
        library = std::make_unique<TArticleLibrary>(state.AppPath + TArticleLibrary::FileName);
    return *library;
}

void TTrevant::KeepArticle(const QByteArray &text, const QByteArray &page)
{
    TLibraryArticle a;
    const TArticleHeader h = ReadArticleHeader(text);
    a.Site = state.SiteAddr;
    a.Board = h.Board;
    a.Title = h.Title;
    a.Author = h.Author;
    a.Date = h.Date;
    a.Text = text;
    a.Page = page;
    QString why;
    const bool kept = Library().Keep(a, &why) != 0;
    const QString problem = Library().TakeProblem();
    if (!problem.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Trevant"), problem, QMessageBox::Ok, this);
        box.exec();
    }
    // The page stays on the browser page either way.
    if (!kept)
        SetStatusText(1, QStringLiteral("文章未能存入文库：%1").arg(why));
}

void TTrevant::ShowLibrary()
{
    // A window of its own beside the main one, kept while the program runs.
    if (!libraryView) {
        libraryView = new TLibraryView(Library(), this);
        libraryView->OpenPage = [this](const QByteArray &page) {
            if (TBrowserPage *b = BrowserPage()) {
                b->LoadPageIntoBrowser(page, QString());
                ShowPage(pgHTML);
                activateWindow();
            }
        };
    } else {
        libraryView->Refresh();
    }
    libraryView->show();
    libraryView->raise();
    libraryView->activateWindow();
}

void TTrevant::ReloadScreenKeywords()
{
    const QString problem = watcher->LoadKeywords(state.AppPath);
    if (!problem.isEmpty())
        SetStatusText(1, problem);
}

// --- status bar

void TTrevant::BuildStatusBar()
{
    QStatusBar *bar = statusBar();
    const char *names[3] = {"Connection", "Browser progress", "BBS state"};
    for (int i = 0; i < 3; ++i) {
        statusPanels[i] = new QLabel(bar);
        statusPanels[i]->setObjectName(QString::fromLatin1(names[i]));
        statusPanels[i]->setMinimumWidth(PanelWidths[i]);
        statusPanels[i]->setFrameShape(QFrame::Panel);
        statusPanels[i]->setFrameShadow(QFrame::Sunken);
        // The last panel takes the rest of the bar, as state texts vary.
        bar->addWidget(statusPanels[i], i == 2 ? 1 : 0);
    }
    // Shown after a session dropped: says what happens next (the countdown
    // of an automatic try included) and reconnects when used, as Enter on
    // the terminal does. Its text is its name, so screen readers read the
    // countdown as it changes.
    reconnectOffer = new QToolButton(bar);
    reconnectOffer->setObjectName(QStringLiteral("ReconnectOffer"));
    reconnectOffer->setAutoRaise(true);
    reconnectOffer->setFocusPolicy(Qt::TabFocus);
    reconnectOffer->setToolTip(QStringLiteral("Connect to the site again"));
    reconnectOffer->setText(QStringLiteral("Reconnect"));
    reconnectOffer->hide();
    bar->addPermanentWidget(reconnectOffer);
    connect(reconnectOffer, &QToolButton::clicked, this, [this] { session->Connect(); });
    noticeButton = new QToolButton(bar);
    noticeButton->setObjectName(QStringLiteral("Notice"));
    noticeButton->setAutoRaise(true);
    noticeButton->setFocusPolicy(Qt::TabFocus);
    noticeButton->setAccessibleName(QStringLiteral("通知"));
    noticeButton->setStyleSheet(QStringLiteral("QToolButton { color: #b00000; font-weight: bold; }"));
    noticeButton->hide();
    bar->addPermanentWidget(noticeButton);
    connect(noticeButton, &QToolButton::clicked, this, [this] {
        ShowPage(pgTerminal);
        watcher->NoticesSeen();
    });
}

void TTrevant::ShowReconnectOffer(const QString &text)
{
    if (!text.isEmpty())
        reconnectOffer->setText(text);
    reconnectOffer->setVisible(!text.isEmpty());
}

void TTrevant::ShowNotice(const QString &text)
{
    noticeButton->setText(text);
    noticeButton->setToolTip(text.isEmpty() ? QString() : text + QStringLiteral("（点击查看）"));
    noticeButton->setVisible(!text.isEmpty());
}

void TTrevant::DesktopNotice(const QString &title, const QString &text)
{
    if (tray && tray->IsShown())
        tray->Icon->showMessage(title, text);
    else if (!isActiveWindow())
        QApplication::alert(this);
}

void TTrevant::SetStatusText(int panel, const QString &text)
{
    if (panel >= 0 && panel < 3)
        statusPanels[panel]->setText(text);
}

QString TTrevant::StatusText(int panel) const
{
    return panel >= 0 && panel < 3 ? statusPanels[panel]->text() : QString();
}

void TTrevant::ShowBBSState(int8_t state)
{
    if (state >= 0 && state < StateCount)
        SetStatusText(2, StateNames()[size_t(state)]);
}

bool TTrevant::TerminalConnected() const
{
    return terminal->IsConnected();
}

void TTrevant::ShowPage(int index)
{
    if (index < 0 || index >= pageSet->count())
        return;
    pageSet->setCurrentIndex(index);
    cmd.pages[size_t(index)]->setChecked(true);
}

int TTrevant::ActivePage() const
{
    return pageSet->currentIndex();
}

void TTrevant::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
}

bool TTrevant::WindowHidden() const
{
    return !isVisible() || isMinimized();
}

void TTrevant::Beep()
{
    QApplication::beep();
}

void TTrevant::OpenPostWriter()
{
    EditorPage().OpenForBbsEditor();
}

// --- start and end

void TTrevant::FormCreate(const QStringList &args)
{
    terminal->Clear();
    state.AppPath = ResolveAppPath();
    // The key map of the data folder; the connect command reloads it.
    const QString keyFile = state.AppPath + QStringLiteral("xterm.kbd");
    QString why;
    if (!terminal->LoadFuncKey(keyFile, &why) && QFileInfo::exists(keyFile))
        ReportFileProblem(keyFile, why);
    LoadAddressBook();
    // The lists the program works with (templates, keywords, replace
    // rules); the settings pages that edit their files come on first use.
    const QStringList problems = LoadSettingsLists(state);
    if (!problems.isEmpty())
        SetStatusText(1, problems.join(QStringLiteral("；")));
    ReloadScreenKeywords();
    TCommandLine cl;
    ReadCommandLine(args, cl);
    state.SiteAddr = cl.SiteAddr;
    state.SitePort = cl.SitePort;
    state.SiteUseSSH = cl.SiteUseSSH;
    state.SiteProxy = cl.SiteProxy;
    state.AutoConnect = cl.AutoConnect;
    if (state.SiteAddr.isEmpty() && !state.AutoConnect)
        ShowConnectHint();
}

void TTrevant::ShowConnectHint()
{
    // A few lines in the middle of the empty terminal; the first connect
    // clears them.
    const char *lines[] = {
        "欢迎使用 Trevant",
        "",
        "F2  地址簿：选择站点并连接",
        "F1  帮助信息      F12  退出程序",
    };
    QByteArray text = "\x1b[0m";
    int row = 10;
    for (const char *line : lines) {
        const QByteArray bytes = gbk::encode(QString::fromUtf8(line));
        const int col = std::max(1, int(80 - bytes.size()) / 2 + 1);
        text += "\x1b[" + QByteArray::number(row++) + ";" + QByteArray::number(col) + "H";
        text += bytes;
    }
    text += "\x1b[1;1H";
    terminal->WriteStr(text);
    terminal->UpdateScreen();
}

void TTrevant::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous() && !shownBefore) {
        shownBefore = true;
        ApplyStoredSettings();
        FormShow();
    }
}

void TTrevant::FormShow()
{
    session->SetBackColor(colourBox->currentData().value<QColor>());
    pageSet->setCurrentWidget(terminalPage);
    terminal->setFocus();
    if (state.AutoConnect && !terminal->IsConnected())
        session->Connect();
    cmd.pages[pgTerminal]->setChecked(true);
}

bool TTrevant::FormCloseQuery()
{
    if (!TerminalConnected())
        return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Trevant"),
                    QStringLiteral("您还在线上，强制退出吗？"), QMessageBox::Ok | QMessageBox::Cancel,
                    this);
    return box.exec() == QMessageBox::Ok;
}

void TTrevant::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery() || !SaveAddressBook()) {
        event->ignore();
        return;
    }
    StoreSettings();
    download->Quit();
    event->accept();
}

void TTrevant::FormDestroy()
{
    // The address book was written back when the window closed.
    removeEventFilter(this);
    if (editor)
        editor->ClearIconPanel();
    // The session ends silently with the window: no closed message.
    disconnect(terminal, nullptr, this, nullptr);
    disconnect(terminal, nullptr, session, nullptr);
}

void TTrevant::ApplyStoredSettings()
{
    const QString why = storage.Load();
    if (!why.isEmpty())
        ReportFileProblem(TFormStorage::FileName(), why);
    if (!storage.Geometry.isEmpty())
        restoreGeometry(storage.Geometry);
    if (storage.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    const int colour = colourBox->findData(storage.ColorValue);
    if (colour >= 0)
        colourBox->setCurrentIndex(colour);
    captureStripped->setChecked(storage.PureText);
    if (pureText)
        pureText->SetTextFont(storage.TextFontName, storage.TextFontSize);
    autoArticleFormat->setChecked(storage.AutoHTML);
    state.TerminalColours = storage.TerminalColours;
    if (browser)
        browser->btTerminalColours->setChecked(storage.TerminalColours);
    cmd.antiIdle->setChecked(storage.AntiIdle);
    cmd.popUpOnNotice->setChecked(storage.PopUpOnNotice);
    terminal->TelnetCnx->DownloadPath = storage.DownloadFolder;
    cmd.autoReconnect->setChecked(storage.AutoReconnect);
    session->Reconnect.Plan.MaxTries = storage.ReconnectTries;
    settingsApplied = true;
}

void TTrevant::WatchSettings()
{
    geometrySave = new QTimer(this);
    geometrySave->setSingleShot(true);
    geometrySave->setInterval(500);
    connect(geometrySave, &QTimer::timeout, this, &TTrevant::SettingChanged);
    installEventFilter(this); // moves, resizes and state changes start it
    connect(colourBox, &QComboBox::currentIndexChanged, this, &TTrevant::SettingChanged);
    for (QCheckBox *box : {captureStripped, autoArticleFormat})
        connect(box, &QCheckBox::toggled, this, &TTrevant::SettingChanged);
    for (QAction *action : {cmd.antiIdle, cmd.popUpOnNotice, cmd.autoReconnect})
        connect(action, &QAction::toggled, this, &TTrevant::SettingChanged);
}

void TTrevant::SettingChanged()
{
    // Not while the stored values are being put into the controls.
    if (settingsApplied)
        StoreSettings();
}

void TTrevant::StoreSettings()
{
    storage.Maximized = isMaximized();
    storage.Geometry = saveGeometry();
    storage.ColorValue = colourBox->currentData().value<QColor>();
    storage.PureText = captureStripped->isChecked();
    if (pureText) { // otherwise the stored font stays
        storage.TextFontName = pureText->FontName();
        storage.TextFontSize = pureText->FontSize();
    }
    storage.AutoHTML = autoArticleFormat->isChecked();
    storage.AntiIdle = cmd.antiIdle->isChecked();
    storage.PopUpOnNotice = cmd.popUpOnNotice->isChecked();
    storage.TerminalColours = state.TerminalColours;
    storage.AutoReconnect = cmd.autoReconnect->isChecked();
    storage.DownloadFolder = terminal->TelnetCnx->DownloadPath;
    const QString why = storage.Save();
    if (!why.isEmpty())
        SetStatusText(1, QStringLiteral("无法保存设置 %1：%2").arg(TFormStorage::FileName(), why));
}

// --- address book

void TTrevant::LoadAddressBook()
{
    const QString file = state.AppPath + QStringLiteral("Address.xml");
    if (addressBook->Load(file) != TAddressBook::lrUnreadable)
        return;
    const QString text =
        QStringLiteral("无法读取地址簿文件 %1（%2）。\n\n"
                       "该文件将保持原样，不会被覆盖；本次对地址簿所做的修改将保存到 %3。")
            .arg(file, addressBook->LoadError(), addressBook->RecoveryFileName());
    QTimer::singleShot(0, this, [this, text] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Trevant"), text, QMessageBox::Ok, this);
        box.exec();
    });
}

bool TTrevant::SaveAddressBook()
{
    // Each change was written when it was made; only one whose writing
    // failed is tried again. An unchanged book is not written, so that a
    // second program window's changes to the file stay.
    if (!addressBook->Unsaved())
        return true;
    QString error;
    if (addressBook->Save(&error))
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Trevant"),
                    QStringLiteral("无法保存地址簿 %1：%2\n\n仍然退出吗？地址簿的修改将会丢失。")
                        .arg(addressBook->SaveFileName(), error),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    return box.exec() == QMessageBox::Ok;
}

bool TTrevant::OpenAddressBook()
{
    TwdAddress dialog(*addressBook, state, Actions(), this);
    dialog.IsOnline = [this] { return terminal->IsConnected(); };
    dialog.StorePassword = [this](const TSiteEntry &site, const QString &password, QString *why) {
        return keyring->Write(TKeyring::SiteKey(gbk::decode(site.domain), gbk::decode(site.port),
                                                gbk::decode(site.login)),
                              password, why);
    };
    dialog.exec();
    return dialog.Tag == 1;
}

void TTrevant::ChooseSiteAndConnect()
{
    if (!OpenAddressBook())
        return;
    EnableReconnect(true);
    session->Connect();
}

} // namespace trevant
