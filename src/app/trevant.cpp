#include "app/trevant.h"

#include "addressbook/addressbook.h"
#include "addressbook/wdaddress.h"
#include "app/apppath.h"
#include "app/trayicon.h"
#include "article/articleview.h"
#include "article/download.h"
#include "article/puretextpage.h"
#include "editor/editorpage.h"
#include "editor/settingspages.h"
#include "session/screenwatcher.h"
#include "session/sessioncommands.h"
#include "session/terminalmouse.h"
#include "telnet/cnxdialogs.h"
#include "telnet/tncnx.h"
#include "telnet/tnemulvt.h"
#include "zmodem/zstatdlg.h"
#include "webview/browserpage.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QFileInfo>
#include <QFontComboBox>
#include <QSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMenu>
#include <QToolBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QWheelEvent>

namespace trevant {

namespace {

// Lines of history behind the terminal's screen.
constexpr int TerminalHistoryRows = 5000;

// Status bar panel widths: connection status, browser progress, BBS state.
constexpr int PanelWidths[3] = {100, 150, 50};

} // namespace

TTrevant::TTrevant(const QStringList &args, QWidget *parent)
    : QMainWindow(parent), AddressBook(std::make_unique<TAddressBook>())
{
    setWindowTitle(QStringLiteral("Trevant"));
    resize(745, 562);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - QPoint(745 / 2, 562 / 2));
    }
    BuildPages();
    Session = new TSessionCommands(state, *Terminal, Actions(), this);
    BuildArticleParts();
    BuildControlBar();
    BuildMenus();
    BuildStatusBar();
    BuildTray();
    WireTerminal();
    WireEditor();
    NameQtControls();
    WatchSettings();
    FormCreate(args);
}

void TTrevant::NameQtControls()
{
    // The overflow buttons that Qt adds to tool bars and the menu bar come
    // without a name for screen readers.
    for (QToolBar *bar : findChildren<QToolBar *>())
        for (QWidget *ext : bar->findChildren<QWidget *>(QStringLiteral("qt_toolbar_ext_button"))) {
            ext->setAccessibleName(QStringLiteral("显示其余按钮"));
            ext->setToolTip(ext->accessibleName());
        }
    for (QWidget *ext : menuBar()->findChildren<QWidget *>(QStringLiteral("qt_menubar_ext_button"))) {
        ext->setAccessibleName(QStringLiteral("显示其余菜单"));
        ext->setToolTip(ext->accessibleName());
    }
}

TTrevant::~TTrevant()
{
    FormDestroy();
}

void TTrevant::BuildPages()
{
    PageSet = new QTabWidget(this);
    PageSet->setTabPosition(QTabWidget::West);

    AnsiTab = new QWidget;
    auto *ansiLayout = new QVBoxLayout(AnsiTab);
    ansiLayout->setContentsMargins(0, 0, 0, 0);
    ansiLayout->setSpacing(0);
    BuildTelnetBar(AnsiTab);
    ansiLayout->addWidget(TelnetBar);
    // The terminal with the scroll bar of its history beside it.
    auto *termRow = new QHBoxLayout;
    termRow->setContentsMargins(0, 0, 0, 0);
    termRow->setSpacing(0);
    Terminal = new TTnEmulVT(AnsiTab);
    auto *history = new QScrollBar(Qt::Vertical, AnsiTab);
    history->setAccessibleName(QStringLiteral("History"));
    history->setToolTip(QStringLiteral("Scroll back through the history (Shift+PageUp, Shift+PageDown)"));
    history->setFocusPolicy(Qt::NoFocus);
    termRow->addWidget(Terminal, 1);
    termRow->addWidget(history);
    ansiLayout->addLayout(termRow, 1);
    SetupTerminal();
    Terminal->SetVScrollBar(history);
    Terminal->SetBackRows(TerminalHistoryRows);

    TextTab = PureText = new TPureTextPage;
    HTMLTab = Browser = new TBrowserPage(state, Actions());
    EditTab = Editor = new TEditorPage(state, *Terminal, Actions());
    Settings = new TSettingsPages(state, Actions(), this);
    SettingITab = Settings->SettingITab;
    SettingIITab = Settings->SettingIITab;

    PageSet->addTab(AnsiTab, QStringLiteral("ASCII Text"));
    PageSet->addTab(TextTab, QStringLiteral("Pure Text"));
    PageSet->addTab(HTMLTab, QStringLiteral("HTML"));
    PageSet->addTab(EditTab, QStringLiteral("Editor"));
    PageSet->addTab(SettingITab, QStringLiteral("Settings-I"));
    PageSet->addTab(SettingIITab, QStringLiteral("Settings-II"));
    setCentralWidget(PageSet);
    connect(PageSet, &QTabWidget::currentChanged, this, [this](int index) {
        if (btShowTab[0] && index >= 0 && index < 6)
            btShowTab[index]->setChecked(true);
        if (PageSet->widget(index) == AnsiTab)
            Terminal->setFocus();
    });
}

void TTrevant::SetupTerminal()
{
    TTnEmulVT *t = Terminal;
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
    TTnEmulVT *t = Terminal;
    t->OnSessionConnected = [this](TTnEmulVT *) { Session->TerminalSessionConnected(); };
    t->OnSessionClosed = [this](TTnEmulVT *) {
        download->Abort(QStringLiteral("连线已断开"));
        watcher->SessionClosed();
        Session->TerminalSessionClosed();
        PureText->Buffer().Clear();
    };
    t->OnKeyPress = [this](TCustomEmulVT *, unsigned char &key) {
        // Typing on the terminal in sight: the notices have been seen.
        if (!WindowHidden())
            watcher->NoticesSeen();
        Session->TerminalKeyPress(key);
    };
    t->OnInputRejected = [this](TCustomEmulVT *, const QString &characters) {
        Actions().SetStatusText(1, QStringLiteral("Not sent: %1 is not in the BBS's character set (GBK)")
                                       .arg(characters));
    };
    // Clicks, pointer shapes, hover underline and links on the BBS screen.
    Mouse = new TTerminalMouse(state, *t, Actions(), this);
    t->OnFuncAction = [this](TCustomEmulVT *, const TFuncKey &key) { TerminalFuncAction(key.Value); };
    // ZModem transfers show their progress over this window and ask here
    // for the files to upload.
    auto *zmodemUi = new TZModemDialogs(this);
    zmodemUi->OnEnded = [this](const QString &text) { Actions().SetStatusText(1, text); };
    t->TelnetCnx->ZModemUi = zmodemUi;
    // Host keys, SSH logins and proxy logins are asked about over this window.
    t->TelnetCnx->CnxUi = new TCnxDialogs(this);
    t->AfterDataAvailable = [this](TTnEmulVT *term, const char *buffer, int &len) {
        watcher->TerminalAfterDataAvailable(buffer, len, *term->GetScreen());
        download->DataArrived();
    };
    t->installEventFilter(this);
    AnsiTab->installEventFilter(this);
    PageSet->tabBar()->installEventFilter(this);
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(t, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu2->popup(Terminal->mapToGlobal(pos)); });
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
        if (watched == PageSet->tabBar())
            QMetaObject::invokeMethod(this, [this] { PageSetMouseDown(); }, Qt::QueuedConnection);
        else if (watched == AnsiTab)
            Terminal->setFocus();
    }
    if (watched == Terminal && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const int delta = wheel->angleDelta().y();
        // With Shift the wheel reads the terminal's history instead.
        if (delta != 0 && !(wheel->modifiers() & Qt::ShiftModifier))
            Session->TerminalWheel(delta);
    }
    return QMainWindow::eventFilter(watched, event);
}

void TTrevant::BuildArticleParts()
{
    TPureTextBuffer &memo = PureText->Buffer();
    articleView = std::make_unique<TArticleView>(state, memo, Actions());
    articleView->LoadPage = [this](const QByteArray &html, const QString &doneStatus) {
        Browser->LoadPageIntoBrowser(html, doneStatus);
    };
    articleView->ClearAddress = [this] { Browser->edAddress->clear(); };
    watcher = std::make_unique<TScreenWatcher>(state, Actions(), memo, *articleView);
    TArticleDownload::TKeys keys;
    keys.IsConnected = [this] { return Terminal->IsConnected(); };
    keys.OpenArticle = [this] {
        // Through the key map, as a typed Right arrow.
        QCoreApplication::postEvent(Terminal, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
        QCoreApplication::postEvent(Terminal, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier));
    };
    keys.NextPage = [this] {
        unsigned char space = ' ';
        Terminal->KeyPress(space);
    };
    keys.FirstPage = [this] { Terminal->SendStr(watcher->Keywords.FirstPageKey); };
    keys.LeaveArticle = [this] {
        QCoreApplication::postEvent(Terminal, new QKeyEvent(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier));
        QCoreApplication::postEvent(Terminal, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier));
    };
    download = std::make_unique<TArticleDownload>(state, Actions(), memo, *articleView, keys);
    Browser->OnArticleLookChanged = [this] { articleView->Rebuild(); };
    connect(Browser->btLoadFromMemo, &QToolButton::clicked, this,
            [this] { articleView->btLoadFromMemoClick(); });
}

void TTrevant::WireEditor()
{
    Editor->Preview = [this](const QByteArray &text) { articleView->Preview(text); };
    Settings->EnableReloadAll = [this](bool on) { btReloadAll->setEnabled(on); };
    // What "reload all" changes takes effect at once: the lists live in the
    // session state; the screen keywords and the buttons' tips follow here.
    Settings->AfterReload = [this] {
        ReloadScreenKeywords();
        Editor->TemplatesChanged();
    };
    connect(btReloadAll, &QToolButton::clicked, this, [this] { Settings->btReloadAllClick(); });
    connect(btEditor, &QToolButton::clicked, this, [this] { Editor->btEditorClick(); });
}

void TTrevant::ReloadScreenKeywords()
{
    const QString problem = watcher->LoadKeywords(state.AppPath);
    if (!problem.isEmpty())
        SetStatusText(1, problem);
}

void TTrevant::BuildStatusBar()
{
    QStatusBar *bar = statusBar();
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(bar);
        StatusPanels[i]->setMinimumWidth(PanelWidths[i]);
        StatusPanels[i]->setFrameShape(QFrame::Panel);
        StatusPanels[i]->setFrameShadow(QFrame::Sunken);
        // The last panel takes the rest of the bar, as state texts vary.
        bar->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
    }
    // Shown after a session dropped: says what happens next and
    // reconnects when clicked, as Enter on the terminal does.
    btReconnectOffer = new QToolButton(bar);
    btReconnectOffer->setObjectName(QStringLiteral("btReconnectOffer"));
    btReconnectOffer->setAutoRaise(true);
    btReconnectOffer->setFocusPolicy(Qt::NoFocus);
    btReconnectOffer->setAccessibleName(QStringLiteral("Reconnect"));
    btReconnectOffer->setToolTip(QStringLiteral("Connect to the site again"));
    btReconnectOffer->hide();
    bar->addPermanentWidget(btReconnectOffer);
    // Messages and mail not seen yet; a click shows them on the terminal.
    btNotice = new QToolButton(bar);
    btNotice->setObjectName(QStringLiteral("btNotice"));
    btNotice->setAutoRaise(true);
    btNotice->setFocusPolicy(Qt::NoFocus);
    btNotice->setAccessibleName(QStringLiteral("通知"));
    btNotice->setStyleSheet(QStringLiteral("QToolButton { color: #b00000; font-weight: bold; }"));
    btNotice->hide();
    bar->addPermanentWidget(btNotice);
    connect(btNotice, &QToolButton::clicked, this, [this] {
        ShowPage(pgTerminal);
        watcher->NoticesSeen();
    });
    connect(btReconnectOffer, &QToolButton::clicked, this, [this] { Session->ToolbarButton973Click(); });
}

void TTrevant::ShowReconnectOffer(const QString &text)
{
    btReconnectOffer->setText(text);
    btReconnectOffer->setVisible(!text.isEmpty());
}

void TTrevant::ShowNotice(const QString &text)
{
    btNotice->setText(text);
    btNotice->setToolTip(text.isEmpty() ? QString() : text + QStringLiteral("（点击查看）"));
    btNotice->setVisible(!text.isEmpty());
}

void TTrevant::DesktopNotice(const QString &title, const QString &text)
{
    if (Tray->IsShown())
        Tray->TrayHere->showMessage(title, text);
    else if (!isActiveWindow())
        QApplication::alert(this);
}

void TTrevant::SetStatusText(int panel, const QString &text)
{
    if (panel >= 0 && panel < 3)
        StatusPanels[panel]->setText(text);
}

QString TTrevant::StatusText(int panel) const
{
    return panel >= 0 && panel < 3 ? StatusPanels[panel]->text() : QString();
}

void TTrevant::ShowBBSState(int8_t state)
{
    if (state >= 0 && state < StateCount)
        SetStatusText(2, StateNames()[size_t(state)]);
}

bool TTrevant::TerminalConnected() const
{
    return Terminal->IsConnected();
}

void TTrevant::ShowPage(int index)
{
    if (index < 0 || index >= PageSet->count())
        return;
    PageSet->setCurrentIndex(index);
    btShowTab[index]->setChecked(true);
}

void TTrevant::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void TTrevant::EnableSessionControls(bool on)
{
    for (QToolButton *b : {btInterupt, btDownloadAll, btCopy, btPaste, btQuickQuit})
        b->setEnabled(on);
    for (QAction *a : {muInterupt, muDownloadAll, muCopy, muPaste, muQuickQuit, muInterupt2,
                       muDownloadAll2, muCopy2, muPaste2, muQuickQuit2})
        a->setEnabled(on);
}

void TTrevant::EnableInterrupt(bool on)
{
    btInterupt->setEnabled(on);
    for (QAction *a : {muInterupt, muInterupt2})
        a->setEnabled(on);
}

void TTrevant::EnableReconnect(bool on)
{
    ToolbarButton973->setEnabled(on);
}

void TTrevant::EnableSiteServices(bool www, bool imgUpload)
{
    btWWW->setEnabled(www);
    muWWW->setEnabled(www);
    btImgUpload->setEnabled(imgUpload);
    muUpload->setEnabled(imgUpload);
}

int TTrevant::ActivePage() const
{
    return PageSet->currentIndex();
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
    Editor->OpenForBbsEditor();
}

void TTrevant::FormCreate(const QStringList &args)
{
    Terminal->Clear();
    state.AppPath = ResolveAppPath();
    // The key map of the data folder; the connect command reloads it.
    const QString keyFile = state.AppPath + QStringLiteral("xterm.kbd");
    QString why;
    if (!Terminal->LoadFuncKey(keyFile, &why) && QFileInfo::exists(keyFile))
        ReportFileProblem(keyFile, why);
    LoadAddressBook();
    // The settings lists, the screen keywords and the settings pages.
    Settings->FormCreate();
    // The emoticon library once the window is up and the command line's
    // connection under way: a library of thousands of pictures delays
    // neither.
    QTimer::singleShot(0, Editor, [this] { Editor->cbIconChange(true); });
    TCommandLine cl;
    ReadCommandLine(args, cl);
    state.SiteAddr = cl.SiteAddr;
    state.SitePort = cl.SitePort;
    state.SiteUseSSH = cl.SiteUseSSH;
    state.SiteProxy = cl.SiteProxy;
    state.AutoConnect = cl.AutoConnect;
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
    Session->cbColorChange(cbColor->currentData().value<QColor>());
    PageSet->setCurrentWidget(AnsiTab);
    Terminal->setFocus();
    if (state.AutoConnect && !Terminal->IsConnected())
        Session->ToolbarButton973Click();
    btShowTab[0]->setChecked(true);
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
    Editor->ClearIconPanel();
    // The session ends silently with the window: no closed message.
    Terminal->OnSessionClosed = nullptr;
    Terminal->OnSessionConnected = nullptr;
}

void TTrevant::ApplyStoredSettings()
{
    const QString why = FormStorage1.Load();
    if (!why.isEmpty())
        ReportFileProblem(TFormStorage::FileName(), why);
    if (!FormStorage1.Geometry.isEmpty())
        restoreGeometry(FormStorage1.Geometry);
    if (FormStorage1.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    const int colour = cbColor->findData(FormStorage1.ColorValue);
    if (colour >= 0)
        cbColor->setCurrentIndex(colour);
    isPureText->setChecked(FormStorage1.PureText);
    PureText->SetTextFont(FormStorage1.TextFontName, FormStorage1.TextFontSize);
    isAutoHTML->setChecked(FormStorage1.AutoHTML);
    Browser->btTerminalColours->setChecked(FormStorage1.TerminalColours);
    btAntiFreez->setChecked(FormStorage1.AntiFreez);
    btMsg->setChecked(FormStorage1.Msg);
    Terminal->TelnetCnx->DownloadPath = FormStorage1.DownloadFolder;
    muAutoReconnect->setChecked(FormStorage1.AutoReconnect);
    Session->Reconnect.Plan.MaxTries = FormStorage1.ReconnectTries;
    settingsApplied = true;
}

void TTrevant::WatchSettings()
{
    geometrySave = new QTimer(this);
    geometrySave->setSingleShot(true);
    geometrySave->setInterval(500);
    connect(geometrySave, &QTimer::timeout, this, &TTrevant::SettingChanged);
    installEventFilter(this); // moves, resizes and state changes start it
    connect(cbColor, &QComboBox::currentIndexChanged, this, &TTrevant::SettingChanged);
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{isPureText, isAutoHTML, btAntiFreez, btMsg})
        connect(b, &QAbstractButton::toggled, this, &TTrevant::SettingChanged);
    connect(muAutoReconnect, &QAction::toggled, this, &TTrevant::SettingChanged);
    connect(PureText->cbFont, &QFontComboBox::currentFontChanged, this, &TTrevant::SettingChanged);
    connect(PureText->CSpinEdit1, &QSpinBox::valueChanged, this, &TTrevant::SettingChanged);
}

void TTrevant::SettingChanged()
{
    // Not while the stored values are being put into the controls.
    if (settingsApplied)
        StoreSettings();
}

void TTrevant::StoreSettings()
{
    FormStorage1.Maximized = isMaximized();
    FormStorage1.Geometry = saveGeometry();
    FormStorage1.ColorValue = cbColor->currentData().value<QColor>();
    FormStorage1.PureText = isPureText->isChecked();
    FormStorage1.TextFontName = PureText->FontName();
    FormStorage1.TextFontSize = PureText->FontSize();
    FormStorage1.AutoHTML = isAutoHTML->isChecked();
    FormStorage1.TerminalColours = state.TerminalColours;
    FormStorage1.AntiFreez = btAntiFreez->isChecked();
    FormStorage1.Msg = btMsg->isChecked();
    FormStorage1.AutoReconnect = muAutoReconnect->isChecked();
    FormStorage1.DownloadFolder = Terminal->TelnetCnx->DownloadPath;
    const QString why = FormStorage1.Save();
    if (!why.isEmpty())
        SetStatusText(1, QStringLiteral("无法保存设置 %1：%2").arg(TFormStorage::FileName(), why));
}

// --- address book

void TTrevant::LoadAddressBook()
{
    const QString file = state.AppPath + QStringLiteral("Address.xml");
    if (AddressBook->Load(file) != TAddressBook::lrUnreadable)
        return;
    const QString text =
        QStringLiteral("无法读取地址簿文件 %1（%2）。\n\n"
                       "该文件将保持原样，不会被覆盖；本次对地址簿所做的修改将保存到 %3。")
            .arg(file, AddressBook->LoadError(), AddressBook->RecoveryFileName());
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
    if (!AddressBook->Unsaved())
        return true;
    QString error;
    if (AddressBook->Save(&error))
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Trevant"),
                    QStringLiteral("无法保存地址簿 %1：%2\n\n仍然退出吗？地址簿的修改将会丢失。")
                        .arg(AddressBook->SaveFileName(), error),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    return box.exec() == QMessageBox::Ok;
}

bool TTrevant::OpenAddressBook()
{
    TwdAddress dialog(*AddressBook, state, Actions(), this);
    dialog.IsOnline = [this] { return Terminal->IsConnected(); };
    dialog.exec();
    return dialog.Tag == 1;
}

void TTrevant::ToolbarButton9720Click()
{
    if (!OpenAddressBook())
        return;
    EnableReconnect(true);
    Session->ToolbarButton973Click();
}

} // namespace trevant
