// The window's chrome: the commands and where they are shown (the control
// bar, the terminal page's tool bar, the main menu and the terminal's
// context menu), hiding to the tray and coming back, the help window, the
// web links, feedback mail and the about box.

#include "app/trevant.h"

#include "app/aboutbox.h"
#include "app/helpwindow.h"
#include "widgets/toolbutton.h"
#include "app/trayicon.h"
#include "app/weblinks.h"
#include "article/download.h"
#include "article/puretextpage.h"
#include "editor/colourbox.h"
#include "editor/editorpage.h"
#include "settings/settingspages.h"
#include "session/sessioncommands.h"
#include "telnet/tncnx.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"
#include "webview/browserpage.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

namespace trevant {

namespace {

// A command: its menu text, the short caption of its tool button and the
// hint that is the button's tool tip (and, for screen readers, its name).
QAction *makeCommand(QObject *parent, const QString &text, const QString &caption,
                     const QString &hint, const QKeySequence &key = {})
{
    auto *a = new QAction(text, parent);
    a->setIconText(caption);
    a->setToolTip(hint);
    if (!key.isEmpty())
        a->setShortcut(key);
    return a;
}

QAction *makeToggle(QObject *parent, const QString &text, const QString &caption,
                    const QString &hint, bool on)
{
    QAction *a = makeCommand(parent, text, caption, hint);
    a->setCheckable(true);
    a->setChecked(on);
    return a;
}

struct TPageCommand {
    const char *text, *caption, *hint;
    Qt::Key key;
};

// The six pages, in tab order: menu text, button caption, hint, Ctrl+key.
constexpr TPageCommand PageCommands[PageCount] = {
    {"Telnet窗口", "终端", "Telnet窗口", Qt::Key_G},
    {"纯文本窗口", "文本", "纯文本窗口", Qt::Key_H},
    {"浏览器窗口", "浏览", "超文本浏览器", Qt::Key_J},
    {"编辑器窗口", "编辑", "文本编辑器", Qt::Key_K},
    {"设置-I", "设置I", "设置I", Qt::Key_L},
    {"设置-II", "设置II", "设置II", Qt::Key_B},
};

} // namespace

void TTrevant::BuildCommands()
{
    // --- the session and the site
    cmd.addressBook = makeCommand(this, QStringLiteral("地址簿..."), QStringLiteral("地址簿"),
                                  QStringLiteral("地址簿"), Qt::Key_F2);
    connect(cmd.addressBook, &QAction::triggered, this, &TTrevant::ChooseSiteAndConnect);
    // Enabled from the start: without a site it opens the address book.
    cmd.connectSite = makeCommand(this, QStringLiteral("打开上一次链接"), QStringLiteral("连接"),
                                  QStringLiteral("打开上一次链接"));
    connect(cmd.connectSite, &QAction::triggered, this, [this] { session->Connect(); });
    cmd.quickQuit = makeCommand(this, QStringLiteral("快速离站"), QStringLiteral("离站"),
                                QStringLiteral("旋风离站"), Qt::Key_F10);
    connect(cmd.quickQuit, &QAction::triggered, this, [this] { session->QuickQuit(); });
    cmd.disconnect = makeCommand(this, QStringLiteral("强制断开"), QStringLiteral("断开"),
                                 QStringLiteral("强制断开当前链接"));
    connect(cmd.disconnect, &QAction::triggered, this, [this] { session->ForceDisconnect(); });
    cmd.downloadArticle = makeCommand(this, QStringLiteral("下载全文"), QStringLiteral("全文"),
                                      QStringLiteral("下载文章全文"));
    connect(cmd.downloadArticle, &QAction::triggered, this, [this] { download->btDownloadAllClick(); });
    cmd.library = makeCommand(this, QStringLiteral("文库..."), QStringLiteral("文库"),
                              QStringLiteral("文库：搜索和打开下载过的文章"),
                              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    connect(cmd.library, &QAction::triggered, this, &TTrevant::ShowLibrary);
    cmd.copy = makeCommand(this, QStringLiteral("拷贝选中内容"), QStringLiteral("拷贝"),
                           QStringLiteral("拷贝选中内容"), QKeySequence(Qt::CTRL | Qt::Key_Insert));
    connect(cmd.copy, &QAction::triggered, this, [this] { session->Copy(); });
    cmd.paste = makeCommand(this, QStringLiteral("粘贴"), QStringLiteral("粘贴"), QStringLiteral("粘贴"),
                            QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    connect(cmd.paste, &QAction::triggered, this, [this] { session->Paste(); });
    cmd.siteWeb = makeCommand(this, QStringLiteral("浏览当前BBS的WWW服务"), QStringLiteral("WWW"),
                              QStringLiteral("浏览当前BBS提供的WWW服务"));
    connect(cmd.siteWeb, &QAction::triggered, this, [this] {
        if (TBrowserPage *page = BrowserPage())
            page->btWWWClick();
    });
    cmd.imageUpload = makeCommand(this, QStringLiteral("上传图片"), QStringLiteral("图片"),
                                  QStringLiteral("当前BBS的图片上载服务"));
    connect(cmd.imageUpload, &QAction::triggered, this, [this] {
        if (TBrowserPage *page = BrowserPage())
            page->btImgUploadClick();
    });
    // Ctrl+F5 is the key map's "切换辅助输入窗" on the terminal too.
    cmd.writer = makeCommand(this, QStringLiteral("书写器"), QStringLiteral("书写器"),
                             QStringLiteral("书写器"), QKeySequence(Qt::CTRL | Qt::Key_F5));
    connect(cmd.writer, &QAction::triggered, this, [this] { EditorPage().btEditorClick(); });
    for (QAction *a : {cmd.quickQuit, cmd.disconnect, cmd.downloadArticle, cmd.copy, cmd.paste,
                       cmd.siteWeb, cmd.imageUpload})
        a->setEnabled(false); // until a session or a site with these services

    // --- the window and the program
    cmd.exit = makeCommand(this, QStringLiteral("退出程序"), QStringLiteral("退出"),
                           QStringLiteral("退出程序"), Qt::Key_F12);
    connect(cmd.exit, &QAction::triggered, this, &QWidget::close);
    cmd.reloadSettings = makeCommand(this, QStringLiteral("重新载入所有数据"), QStringLiteral("重载"),
                                     QStringLiteral("修改设置后重新载入所有数据"));
    cmd.reloadSettings->setEnabled(false); // enabled by the settings pages once they change
    connect(cmd.reloadSettings, &QAction::triggered, this, &TTrevant::ReloadAllSettings);
    // Ctrl+M reaches it only from the terminal page, as the context
    // menu's item; elsewhere the menu and the button serve.
    cmd.hide = makeCommand(this, QStringLiteral("隐藏窗口"), QStringLiteral("隐藏"),
                           QStringLiteral("站到一边去"), QKeySequence(Qt::CTRL | Qt::Key_M));
    cmd.hide->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(cmd.hide, &QAction::triggered, this, &TTrevant::HideToTray);
    cmd.antiIdle = makeToggle(this, QStringLiteral("防止发呆"), QStringLiteral("防呆"),
                              QStringLiteral("防止发呆"), true);
    // Follows the setting however it changes: a click, or the stored value.
    connect(cmd.antiIdle, &QAction::toggled, this, [this](bool on) { session->SetAntiIdle(on); });
    cmd.popUpOnNotice = makeToggle(this, QStringLiteral("收到消息或信件自动弹出"), QStringLiteral("弹出"),
                                   QStringLiteral("收到消息或信件自动弹出"), true);
    connect(cmd.popUpOnNotice, &QAction::toggled, this, [this](bool on) { state.PopUpOnNotice = on; });
    cmd.autoReconnect = makeToggle(this, QStringLiteral("断线后自动重连"), QString(),
                                   QStringLiteral("断线后自动重连"), false);
    connect(cmd.autoReconnect, &QAction::toggled, this, [this](bool on) { session->Reconnect.SetAuto(on); });
    cmd.downloadFolder = makeCommand(this, QStringLiteral("ZModem下载目录..."), QString(),
                                     QStringLiteral("ZModem下载目录"));
    connect(cmd.downloadFolder, &QAction::triggered, this, &TTrevant::ChooseDownloadFolder);

    // --- the pages: one checked at a time, the page follows its command
    cmd.pageGroup = new QActionGroup(this);
    cmd.pageGroup->setExclusive(true);
    for (int i = 0; i < PageCount; ++i) {
        const TPageCommand &p = PageCommands[i];
        QAction *a = makeToggle(this, QString::fromUtf8(p.text), QString::fromUtf8(p.caption),
                                QString::fromUtf8(p.hint), i == pgTerminal);
        a->setShortcut(QKeySequence(Qt::CTRL | p.key));
        cmd.pageGroup->addAction(a);
        cmd.pages[size_t(i)] = a;
        // However the command goes down: a click, a key, a screen reader.
        // A screen reader may also try to release the command of the page
        // shown: it stays down, as its page stays.
        connect(a, &QAction::toggled, this, [this, i, a](bool on) {
            if (on)
                ShowPage(i);
            else if (ActivePage() == i &&
                     std::none_of(cmd.pages.begin(), cmd.pages.end(),
                                  [](const QAction *p) { return p->isChecked(); }))
                a->setChecked(true);
        });
    }

    // --- help and the program's own addresses
    cmd.about = makeCommand(this, QStringLiteral("关于..."), QStringLiteral("关于"), QStringLiteral("关于"));
    connect(cmd.about, &QAction::triggered, this, &TTrevant::ShowAbout);
    cmd.help = makeCommand(this, QStringLiteral("帮助信息"), QStringLiteral("帮助"),
                           QStringLiteral("帮助信息"), Qt::Key_F1);
    connect(cmd.help, &QAction::triggered, this, &TTrevant::ShowHelp);
    cmd.feedback = makeCommand(this, QStringLiteral("用户反馈"), QStringLiteral("反馈"),
                               QStringLiteral("给作者写信"));
    connect(cmd.feedback, &QAction::triggered, this, &TTrevant::WriteFeedbackMail);
    cmd.homePage = makeCommand(this, QStringLiteral("访问作者主页"), QStringLiteral("主页"),
                               QStringLiteral("访问作者主页"));
    cmd.homePage->setData(links::HomePage);
    cmd.homePage->setStatusTip(links::HomePage);
    connect(cmd.homePage, &QAction::triggered, this, [this] { OpenInBrowser(links::HomePage); });
}

void TTrevant::BuildControlBar()
{
    controlBar = addToolBar(QStringLiteral("控制工具条"));
    controlBar->setObjectName(QStringLiteral("ControlBar"));
    controlBar->setMovable(false);
    for (QAction *a : {cmd.exit, cmd.reloadSettings, cmd.hide, cmd.antiIdle, cmd.popUpOnNotice})
        AddCommandButton(controlBar, a);
    controlBar->addSeparator();
    for (QAction *a : cmd.pages)
        AddCommandButton(controlBar, a);
    controlBar->addSeparator();
    for (QAction *a : {cmd.about, cmd.help, cmd.feedback, cmd.homePage})
        AddCommandButton(controlBar, a);
}

void TTrevant::BuildTelnetBar()
{
    telnetBar = new QToolBar(QStringLiteral("Telnet工具条"), terminalPage);
    telnetBar->setObjectName(QStringLiteral("TelnetBar"));
    for (QAction *a : {cmd.addressBook, cmd.connectSite, cmd.quickQuit, cmd.disconnect,
                       cmd.downloadArticle, cmd.copy, cmd.paste, cmd.siteWeb, cmd.imageUpload,
                       cmd.writer})
        AddCommandButton(telnetBar, a);

    colourBox = new QComboBox(telnetBar);
    colourBox->setToolTip(QStringLiteral("选择背景颜色"));
    colourBox->setAccessibleName(colourBox->toolTip());
    // Reached by Tab, never by a click: the keys go back to the terminal
    // however its list is closed (Esc included).
    colourBox->setFocusPolicy(Qt::TabFocus);
    AddStandardColours(colourBox);
    telnetBar->addWidget(colourBox);
    connect(colourBox, &QComboBox::currentIndexChanged, this, [this] {
        session->SetBackColor(colourBox->currentData().value<QColor>());
        terminal->setFocus();
    });
    captureStripped = new QCheckBox(QStringLiteral("不记录ASCII控制符"), telnetBar);
    captureStripped->setFocusPolicy(Qt::TabFocus);
    connect(captureStripped, &QCheckBox::toggled, this, [this](bool on) { state.CaptureStripped = on; });
    telnetBar->addWidget(captureStripped);
    autoArticleFormat = new QCheckBox(QStringLiteral("自动判别文章格式"), telnetBar);
    autoArticleFormat->setChecked(true);
    autoArticleFormat->setEnabled(false);
    autoArticleFormat->setFocusPolicy(Qt::TabFocus);
    telnetBar->addWidget(autoArticleFormat);
}

void TTrevant::BuildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("文件[&F]"));
    file->addActions({cmd.addressBook, cmd.connectSite, cmd.quickQuit, cmd.disconnect});
    file->addSeparator();
    file->addActions({cmd.downloadArticle, cmd.library, cmd.siteWeb, cmd.imageUpload});
    file->addSeparator();
    file->addActions({cmd.antiIdle, cmd.popUpOnNotice, cmd.autoReconnect, cmd.downloadFolder});
    file->addSeparator();
    file->addAction(cmd.exit);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("编辑[&E]"));
    edit->addActions({cmd.copy, cmd.paste});
    edit->addSeparator();
    edit->addAction(cmd.writer);

    QMenu *view = menuBar()->addMenu(QStringLiteral("查看[&V]"));
    for (QAction *a : cmd.pages)
        view->addAction(a);
    view->addSeparator();
    view->addActions({cmd.reloadSettings, cmd.hide});

    QMenu *help = menuBar()->addMenu(QStringLiteral("帮助[&H]"));
    help->addAction(cmd.about);
    help->addSeparator();
    help->addAction(cmd.help);
    // Each web link carries its address as its hint.
    auto webLink = [this, help](const QString &text, const QString &url) {
        QAction *a = help->addAction(text);
        a->setToolTip(url);
        a->setStatusTip(url);
        a->setData(url);
        connect(a, &QAction::triggered, this, [this, url] { OpenInBrowser(url); });
    };
    webLink(QStringLiteral("在线帮助"), links::OnlineHelp);
    help->addAction(cmd.feedback);
    help->addSeparator();
    help->addAction(cmd.homePage);
    webLink(QStringLiteral("访问用户论坛"), links::UserForum);
    help->addSeparator();
    help->addSection(QStringLiteral("友情链接"));
    webLink(links::FriendLinkTitle, links::FriendLink);
}

void TTrevant::BuildContextMenu()
{
    terminalMenu = new QMenu(this);
    terminalMenu->setObjectName(QStringLiteral("TerminalMenu"));
    terminalMenu->addSection(QStringLiteral("Trevant"));
    terminalMenu->addActions({cmd.downloadArticle, cmd.siteWeb, cmd.imageUpload, cmd.copy, cmd.paste});
    terminalMenu->addSeparator();
    terminalMenu->addActions({cmd.quickQuit, cmd.hide, cmd.disconnect});
    terminalMenu->setDefaultAction(cmd.hide);
    terminalMenu->addSeparator();
    terminalMenu->addAction(cmd.exit);
    // The terminal page is where the hide shortcut acts.
    terminalPage->addAction(cmd.hide);
    terminal->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(terminal, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { terminalMenu->popup(terminal->mapToGlobal(pos)); });
}

void TTrevant::EnableSessionControls(bool on)
{
    for (QAction *a : {cmd.disconnect, cmd.downloadArticle, cmd.copy, cmd.paste, cmd.quickQuit})
        a->setEnabled(on);
}

void TTrevant::EnableInterrupt(bool on)
{
    cmd.disconnect->setEnabled(on);
}

void TTrevant::EnableReconnect(bool on)
{
    cmd.connectSite->setEnabled(on);
}

void TTrevant::EnableSiteServices(bool www, bool imgUpload)
{
    cmd.siteWeb->setEnabled(www);
    cmd.imageUpload->setEnabled(imgUpload);
}

void TTrevant::OpenInBrowser(const QString &url)
{
    if (TBrowserPage *page = BrowserPage())
        page->OpenInBrowser(url);
}

// --- the tray

TTrayIcon *TTrevant::TrayIcon()
{
    if (!tray) {
        tray = new TTrayIcon(this);
        tray->OnRestore = [this] { RestoreFromTray(); };
        tray->OnExit = [this] {
            QApplication::setQuitOnLastWindowClosed(true);
            if (!close() && tray->IsShown())
                QApplication::setQuitOnLastWindowClosed(false);
        };
    }
    return tray;
}

void TTrevant::HideToTray()
{
    // Never hide the only window into a tray that is not there.
    if (!TrayIcon()->Available()) {
        showMinimized();
        statusBar()->showMessage(QStringLiteral("系统托盘不可用，窗口已最小化到任务栏"), 10000);
        return;
    }
    // While hidden, closing a message box (the session's closed notice)
    // must not end the program for want of a visible window.
    QApplication::setQuitOnLastWindowClosed(false);
    hide();
    tray->Show();
}

void TTrevant::RestoreFromTray()
{
    show();
    if (isMinimized())
        showNormal();
    if (tray) {
        tray->Hide();
        tray->StopAnimation();
    }
    QApplication::setQuitOnLastWindowClosed(true);
    ShowPage(pgTerminal);
    raise();
    activateWindow();
}

void TTrevant::RestoreWindow()
{
    RestoreFromTray();
}

void TTrevant::StartTrayAnimation()
{
    if (tray && tray->IsShown())
        tray->StartAnimation();
    else
        QApplication::alert(this); // minimised without a tray: the task bar flashes
}

// --- help, mail and the about box

void TTrevant::ShowHelp()
{
    THelpWindow help(state.AppPath, this);
    help.exec();
}

void TTrevant::WriteFeedbackMail()
{
    QDesktopServices::openUrl(QUrl(links::FeedbackMail));
}

void TTrevant::ShowAbout()
{
    TAboutBox about(this);
    about.OnAuthorClick = [this] { WriteFeedbackMail(); };
    // The forum line shows the browser page, and the forum once a browser
    // exists; it does not start the browser by itself.
    about.OnForumClick = [this] {
        ShowPage(pgHTML);
        if (browser && browser->WebBrowser1())
            browser->OpenInBrowser(links::UserForum);
    };
    about.exec();
}

// --- focus on the pages, commands of the key map

void TTrevant::FocusActivePage()
{
    switch (ActivePage()) {
    case pgTerminal:
        terminal->setFocus();
        break;
    case pgText:
        PureTextPage().meBuffer->setFocus();
        break;
    case pgHTML:
        if (browser && browser->WebBrowser1())
            browser->setFocus(); // on to the browser
        break;
    default:
        break;
    }
}

void TTrevant::RunKeyMapCommand(const QByteArray &name)
{
    // Keys the key map binds to a command run it; the names are the key
    // file's, in GBK.
    static const struct {
        const char *name;
        QAction *TCommands::*command;
    } commands[] = {
        {"地址簿", &TCommands::addressBook},
        {"拷贝", &TCommands::copy},
        {"粘贴", &TCommands::paste},
        {"帮助信息", &TCommands::help},
        {"快速离站", &TCommands::quickQuit},
        {"退出程序", &TCommands::exit},
        {"切换辅助输入窗", &TCommands::writer},
    };
    for (const auto &c : commands) {
        if (gbk::encode(QString::fromUtf8(c.name)) == name) {
            // After the key event is done: the command may open a dialog.
            QAction *a = cmd.*c.command;
            QMetaObject::invokeMethod(a, &QAction::trigger, Qt::QueuedConnection);
            return;
        }
    }
    if (name == gbk::encode(QStringLiteral("页面切换")))
        QMetaObject::invokeMethod(this, [this] { ShowPage((ActivePage() + 1) % PageCount); },
                                  Qt::QueuedConnection);
}

// Where ZModem downloads go; the current folder is shown in the dialog and
// the choice is kept with the other settings.
void TTrevant::ChooseDownloadFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("ZModem下载目录"), terminal->TelnetCnx->DownloadPath);
    if (folder.isEmpty())
        return;
    terminal->TelnetCnx->DownloadPath = folder;
    SettingChanged();
    SetStatusText(1, QStringLiteral("ZModem downloads go to ") + folder);
}

} // namespace trevant
