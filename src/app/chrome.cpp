// The window's chrome: the control bar, the terminal page's tool bar, the
// main menu and the terminal's context menu, hiding to the tray and coming
// back, the help window, the web links, feedback mail and the about box.
// Commands that belong to parts of the program not built yet are marked as
// hooks and start disabled.

#include "app/trevant.h"

#include "app/aboutbox.h"
#include "app/appicon.h"
#include "app/helpwindow.h"
#include "app/toolbutton.h"
#include "app/trayicon.h"
#include "app/weblinks.h"
#include "article/download.h"
#include "editor/colourbox.h"
#include "session/sessioncommands.h"
#include "telnet/tncnx.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"
#include "webview/browserpage.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace trevant {

namespace {

QToolButton *addButton(QToolBar *bar, const QString &text, const QString &hint,
                       bool checkable = false)
{
    return AddToolButton(bar, text, hint, checkable);
}

} // namespace

void TTrevant::BuildControlBar()
{
    ControlBar = addToolBar(QStringLiteral("控制工具条"));
    ControlBar->setObjectName(QStringLiteral("ControlBar"));
    ControlBar->setMovable(false);
    btExit = addButton(ControlBar, QStringLiteral("退出"), QStringLiteral("退出程序"));
    connect(btExit, &QToolButton::clicked, this, &QWidget::close);
    btReloadAll = addButton(ControlBar, QStringLiteral("重载"),
                            QStringLiteral("修改设置后重新载入所有数据"));
    btReloadAll->setEnabled(false); // enabled by the settings pages once they change
    btMinimize = addButton(ControlBar, QStringLiteral("隐藏"), QStringLiteral("站到一边去"));
    connect(btMinimize, &QToolButton::clicked, this, [this] { btMinimizeClick(); });
    btAntiFreez = addButton(ControlBar, QStringLiteral("防呆"), QStringLiteral("防止发呆"), true);
    btAntiFreez->setChecked(true);
    // Follows the button however it changes: a click, or the stored setting.
    connect(btAntiFreez, &QToolButton::toggled, this,
            [this](bool down) { Session->btAntiFreezClick(down); });
    btMsg = addButton(ControlBar, QStringLiteral("弹出"), QStringLiteral("收到消息或信件自动弹出"),
                      true);
    btMsg->setChecked(true);
    connect(btMsg, &QToolButton::toggled, this, [this](bool down) { state.PopUpOnNotice = down; });
    ControlBar->addSeparator();

    PageButtons = new QButtonGroup(this);
    PageButtons->setExclusive(true);
    const char *pageTexts[6] = {"终端", "文本", "浏览", "编辑", "设置I", "设置II"};
    const char *pageHints[6] = {"Telnet窗口", "纯文本窗口", "超文本浏览器", "文本编辑器", "设置I", "设置II"};
    for (int i = 0; i < 6; ++i) {
        btShowTab[i] = addButton(ControlBar, QString::fromUtf8(pageTexts[i]),
                                 QString::fromUtf8(pageHints[i]), true);
        PageButtons->addButton(btShowTab[i], i);
    }
    // The page follows the checked button, however it was put down (mouse,
    // keyboard or an accessibility action).
    connect(PageButtons, &QButtonGroup::idToggled, this, [this](int id, bool down) {
        if (down)
            ShowPage(id);
    });
    btShowTab[0]->setChecked(true);
    ControlBar->addSeparator();
    btAbout = addButton(ControlBar, QStringLiteral("关于"), QStringLiteral("关于"));
    connect(btAbout, &QToolButton::clicked, this, [this] { btAboutClick(); });
    btHelp = addButton(ControlBar, QStringLiteral("帮助"), QStringLiteral("帮助信息"));
    connect(btHelp, &QToolButton::clicked, this, [this] { N23Click(); });
    btMail = addButton(ControlBar, QStringLiteral("反馈"), QStringLiteral("给作者写信"));
    connect(btMail, &QToolButton::clicked, this, [this] { btMailClick(); });
    btHomeWWW = addButton(ControlBar, QStringLiteral("主页"), QStringLiteral("访问作者主页"));
    connect(btHomeWWW, &QToolButton::clicked, this, [this] { OpenInBrowser(links::HomePage); });
}

void TTrevant::BuildTelnetBar(QWidget *page)
{
    TelnetBar = new QToolBar(QStringLiteral("Telnet工具条"), page);
    TelnetBar->setObjectName(QStringLiteral("TelnetBar"));
    ToolbarButton9720 = addButton(TelnetBar, QStringLiteral("地址簿"), QStringLiteral("地址簿"));
    connect(ToolbarButton9720, &QToolButton::clicked, this, [this] { ToolbarButton9720Click(); });
    ToolbarButton973 = addButton(TelnetBar, QStringLiteral("连接"), QStringLiteral("打开上一次链接"));
    ToolbarButton973->setEnabled(false);
    connect(ToolbarButton973, &QToolButton::clicked, this, [this] { Session->ToolbarButton973Click(); });
    btQuickQuit = addButton(TelnetBar, QStringLiteral("离站"), QStringLiteral("旋风离站"));
    connect(btQuickQuit, &QToolButton::clicked, this, [this] { Session->btQuickQuitClick(); });
    btInterupt = addButton(TelnetBar, QStringLiteral("断开"), QStringLiteral("强制断开当前链接"));
    connect(btInterupt, &QToolButton::clicked, this, [this] { Session->btInteruptClick(); });
    btDownloadAll = addButton(TelnetBar, QStringLiteral("全文"), QStringLiteral("下载文章全文"));
    connect(btDownloadAll, &QToolButton::clicked, this, [this] { download->btDownloadAllClick(); });
    btCopy = addButton(TelnetBar, QStringLiteral("拷贝"), QStringLiteral("拷贝选中内容"));
    connect(btCopy, &QToolButton::clicked, this, [this] { Session->btCopyClick(); });
    btPaste = addButton(TelnetBar, QStringLiteral("粘贴"), QStringLiteral("粘贴"));
    connect(btPaste, &QToolButton::clicked, this, [this] { Session->btPasteClick(); });
    btWWW = addButton(TelnetBar, QStringLiteral("WWW"), QStringLiteral("浏览当前BBS提供的WWW服务"));
    connect(btWWW, &QToolButton::clicked, this, [this] { Browser->btWWWClick(); });
    btImgUpload = addButton(TelnetBar, QStringLiteral("图片"), QStringLiteral("当前BBS的图片上载服务"));
    connect(btImgUpload, &QToolButton::clicked, this, [this] { Browser->btImgUploadClick(); });
    btEditor = addButton(TelnetBar, QStringLiteral("书写器"), QStringLiteral("书写器"));
    for (QToolButton *b : {btQuickQuit, btInterupt, btDownloadAll, btCopy, btPaste, btWWW, btImgUpload})
        b->setEnabled(false);

    cbColor = new QComboBox(TelnetBar);
    cbColor->setToolTip(QStringLiteral("选择背景颜色"));
    // Like the buttons, the box never takes the focus, so the keys go back
    // to the terminal however its list is closed (Esc included).
    cbColor->setFocusPolicy(Qt::NoFocus);
    AddStandardColours(cbColor);
    TelnetBar->addWidget(cbColor);
    connect(cbColor, &QComboBox::currentIndexChanged, this, [this] {
        Session->cbColorChange(cbColor->currentData().value<QColor>());
        Terminal->setFocus();
    });
    isPureText = new QCheckBox(QStringLiteral("不记录ASCII控制符"), TelnetBar);
    isPureText->setFocusPolicy(Qt::NoFocus);
    connect(isPureText, &QCheckBox::toggled, this, [this](bool on) { state.CaptureStripped = on; });
    TelnetBar->addWidget(isPureText);
    isAutoHTML = new QCheckBox(QStringLiteral("自动判别文章格式"), TelnetBar);
    isAutoHTML->setChecked(true);
    isAutoHTML->setEnabled(false);
    isAutoHTML->setFocusPolicy(Qt::NoFocus);
    TelnetBar->addWidget(isAutoHTML);
}

void TTrevant::BuildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("文件[&F]"));
    muAddressBook = file->addAction(QStringLiteral("地址簿..."));
    muAddressBook->setShortcut(Qt::Key_F2);
    connect(muAddressBook, &QAction::triggered, this, [this] { ToolbarButton9720Click(); });
    muQuickQuit = file->addAction(QStringLiteral("快速离站"));
    muQuickQuit->setShortcut(Qt::Key_F10);
    connect(muQuickQuit, &QAction::triggered, this, [this] { Session->btQuickQuitClick(); });
    muInterupt = file->addAction(QStringLiteral("强制断开"));
    connect(muInterupt, &QAction::triggered, this, [this] { Session->btInteruptClick(); });
    muAutoReconnect = file->addAction(QStringLiteral("断线后自动重连"));
    muAutoReconnect->setCheckable(true);
    connect(muAutoReconnect, &QAction::toggled, this,
            [this](bool on) { Session->Reconnect.SetAuto(on); });
    muDownloadFolder = file->addAction(QStringLiteral("ZModem下载目录..."));
    connect(muDownloadFolder, &QAction::triggered, this, &TTrevant::ChooseDownloadFolder);
    muDownloadAll = file->addAction(QStringLiteral("下载全文"));
    connect(muDownloadAll, &QAction::triggered, this, [this] { download->btDownloadAllClick(); });
    file->addSeparator();
    muExit = file->addAction(QStringLiteral("退出程序"));
    muExit->setShortcut(Qt::Key_F12);
    connect(muExit, &QAction::triggered, this, &QWidget::close);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("编辑[&E]"));
    muCopy = edit->addAction(QStringLiteral("拷贝选中内容"));
    muCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
    connect(muCopy, &QAction::triggered, this, [this] { Session->btCopyClick(); });
    muPaste = edit->addAction(QStringLiteral("粘贴"));
    muPaste->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    connect(muPaste, &QAction::triggered, this, [this] { Session->btPasteClick(); });

    QMenu *view = menuBar()->addMenu(QStringLiteral("查看[&V]"));
    const char *pages[6] = {"Telnet窗口", "纯文本窗口", "浏览器窗口", "编辑器窗口", "设置-I", "设置-II"};
    const Qt::Key keys[6] = {Qt::Key_G, Qt::Key_H, Qt::Key_J, Qt::Key_K, Qt::Key_L, Qt::Key_B};
    for (int i = 0; i < 6; ++i) {
        QAction *a = view->addAction(QString::fromUtf8(pages[i]));
        a->setShortcut(QKeySequence(Qt::CTRL | keys[i]));
        connect(a, &QAction::triggered, this, [this, i] { ShowPage(i); });
    }

    QMenu *help = menuBar()->addMenu(QStringLiteral("帮助[&H]"));
    QAction *about = help->addAction(QStringLiteral("关于..."));
    connect(about, &QAction::triggered, this, [this] { btAboutClick(); });
    help->addSeparator();
    QAction *helpInfo = help->addAction(QStringLiteral("帮助信息"));
    helpInfo->setShortcut(Qt::Key_F1);
    connect(helpInfo, &QAction::triggered, this, [this] { N23Click(); });
    // Each web link carries its address as its hint.
    auto webLink = [this, help](const QString &text, const QString &url) {
        QAction *a = help->addAction(text);
        a->setToolTip(url);
        a->setStatusTip(url);
        connect(a, &QAction::triggered, this, [this, a] { OpenInBrowser(a->toolTip()); });
    };
    webLink(QStringLiteral("在线帮助"), links::OnlineHelp);
    QAction *feedback = help->addAction(QStringLiteral("用户反馈"));
    connect(feedback, &QAction::triggered, this, [this] { btMailClick(); });
    help->addSeparator();
    webLink(QStringLiteral("访问作者主页"), links::HomePage);
    webLink(QStringLiteral("访问用户论坛"), links::UserForum);
    help->addSeparator();
    help->addAction(QStringLiteral("友情链接"))->setEnabled(false); // a heading
    webLink(links::FriendLinkTitle, links::FriendLink);

    // The terminal's context menu. Its shortcuts that the main menu also
    // has are shown only; the menu bar's own act everywhere.
    PopupMenu2 = new QMenu(this);
    PopupMenu2->addSection(QStringLiteral("Trevant"));
    muDownloadAll2 = PopupMenu2->addAction(QStringLiteral("文章下载"));
    connect(muDownloadAll2, &QAction::triggered, this, [this] { download->btDownloadAllClick(); });
    muWWW = PopupMenu2->addAction(QStringLiteral("浏览当前BBS的WWW服务"));
    muUpload = PopupMenu2->addAction(QStringLiteral("上传图片"));
    // They run the tool buttons' commands, and follow their enabled state.
    muWWW->setEnabled(false);
    muUpload->setEnabled(false);
    connect(muWWW, &QAction::triggered, btWWW, &QToolButton::click);
    connect(muUpload, &QAction::triggered, btImgUpload, &QToolButton::click);
    muCopy2 = PopupMenu2->addAction(QStringLiteral("拷贝\tCtrl+Ins"));
    connect(muCopy2, &QAction::triggered, this, [this] { Session->btCopyClick(); });
    muPaste2 = PopupMenu2->addAction(QStringLiteral("粘贴\tShift+Ins"));
    connect(muPaste2, &QAction::triggered, this, [this] { Session->btPasteClick(); });
    PopupMenu2->addSeparator();
    muQuickQuit2 = PopupMenu2->addAction(QStringLiteral("快速离站\tF10"));
    connect(muQuickQuit2, &QAction::triggered, this, [this] { Session->btQuickQuitClick(); });
    muHide = PopupMenu2->addAction(QStringLiteral("隐藏窗口"));
    muHide->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    muHide->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    AnsiTab->addAction(muHide);
    PopupMenu2->setDefaultAction(muHide);
    connect(muHide, &QAction::triggered, this, [this] { btMinimizeClick(); });
    muInterupt2 = PopupMenu2->addAction(QStringLiteral("断开当前连接"));
    connect(muInterupt2, &QAction::triggered, this, [this] { Session->btInteruptClick(); });
    PopupMenu2->addSeparator();
    muExit2 = PopupMenu2->addAction(QStringLiteral("退出程序"));
    muExit2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    muExit2->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    AnsiTab->addAction(muExit2);
    connect(muExit2, &QAction::triggered, this, &QWidget::close);
}

void TTrevant::OpenInBrowser(const QString &url)
{
    Browser->OpenInBrowser(url);
}

// --- the tray

void TTrevant::BuildTray()
{
    Tray = new TTrayIcon(this);
    Tray->OnRestore = [this] { Restore1Click(); };
    Tray->OnExit = [this] {
        QApplication::setQuitOnLastWindowClosed(true);
        if (!close() && Tray->IsShown())
            QApplication::setQuitOnLastWindowClosed(false);
    };
    setWindowIcon(AppIcon());
}

void TTrevant::btMinimizeClick()
{
    // Never hide the only window into a tray that is not there.
    if (!Tray->Available()) {
        showMinimized();
        statusBar()->showMessage(QStringLiteral("系统托盘不可用，窗口已最小化到任务栏"), 10000);
        return;
    }
    // While hidden, closing a message box (the session's closed notice)
    // must not end the program for want of a visible window.
    QApplication::setQuitOnLastWindowClosed(false);
    hide();
    Tray->Show();
}

void TTrevant::Restore1Click()
{
    show();
    if (isMinimized())
        showNormal();
    Tray->Hide();
    QApplication::setQuitOnLastWindowClosed(true);
    ShowPage(pgTerminal);
    Tray->StopAnimation();
    raise();
    activateWindow();
}

void TTrevant::RestoreWindow()
{
    Restore1Click();
}

void TTrevant::StartTrayAnimation()
{
    if (Tray->IsShown())
        Tray->StartAnimation();
    else
        QApplication::alert(this); // minimised without a tray: the task bar flashes
}

// --- help, mail and the about box

void TTrevant::N23Click()
{
    THelpWindow help(state.AppPath, this);
    help.exec();
}

void TTrevant::btMailClick()
{
    QDesktopServices::openUrl(QUrl(links::FeedbackMail));
}

void TTrevant::btAboutClick()
{
    TAboutBox about(this);
    about.OnAuthorClick = [this] { btMailClick(); };
    about.OnForumClick = [this] { OpenInBrowser(links::UserForum); };
    about.exec();
}

// --- focus on the pages, menu actions of the key map

void TTrevant::PageSetMouseDown()
{
    QWidget *page = PageSet->currentWidget();
    if (page == AnsiTab)
        Terminal->setFocus();
    else if ((page == TextTab || page == HTMLTab) && page->focusProxy())
        page->focusProxy()->setFocus(); // the memo, or the browser once created
}

void TTrevant::TerminalFuncAction(const QByteArray &name)
{
    // Keys the key map binds to a menu action run that action; the names
    // are the key file's, in GBK.
    static const struct {
        const char *name;
        QAction *TTrevant::*action;
    } actions[] = {
        {"地址簿", &TTrevant::muAddressBook},
        {"拷贝", &TTrevant::muCopy},
        {"粘贴", &TTrevant::muPaste},
    };
    for (const auto &a : actions) {
        if (gbk::encode(QString::fromUtf8(a.name)) == name) {
            // After the key event is done: the action may open a dialog.
            QMetaObject::invokeMethod(this->*a.action, &QAction::trigger, Qt::QueuedConnection);
            return;
        }
    }
    if (name == gbk::encode(QStringLiteral("页面切换")))
        QMetaObject::invokeMethod(this, [this] { ShowPage((PageSet->currentIndex() + 1) % PageCount); },
                                  Qt::QueuedConnection);
}

// Where ZModem downloads go; the current folder is shown in the dialog and
// the choice is kept with the other settings.
void TTrevant::ChooseDownloadFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("ZModem下载目录"), Terminal->TelnetCnx->DownloadPath);
    if (folder.isEmpty())
        return;
    Terminal->TelnetCnx->DownloadPath = folder;
    SettingChanged();
    SetStatusText(1, QStringLiteral("ZModem downloads go to ") + folder);
}

} // namespace trevant
