// The window chrome: one action per command wherever it is shown, keys with
// one meaning in the whole window, keyboard reach, hiding to the tray and
// coming back, the help window, web links, feedback mail, the about box,
// focus on the pages, the first start, and the address book read at start
// and written at exit.

#include "../session/modal.h"
#include "../telnet/tnhost.h"
#include "app/aboutbox.h"
#include "app/trayicon.h"
#include "app/trevant.h"
#include "app/weblinks.h"
#include "settingssandbox.h"
#include "telnet/tncnx.h"
#include "article/puretextpage.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"
#include "webview/browserpage.h"
#include "webview/webbrowserctl.h"
#include "windowprobe.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace trevant;
using namespace trevant::test;

namespace {

// A shown window, connected to a test host when asked.
struct Window {
    SettingsSandbox sandbox;
    TestHost host;
    std::unique_ptr<TTrevant> w;
    explicit Window(bool connect)
    {
        QStringList args{"trevant"};
        if (connect)
            args << "-a" << "127.0.0.1" << "-p" << host.port();
        w = std::make_unique<TTrevant>(args);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        if (connect) {
            EXPECT_TRUE(host.waitForClient());
            EXPECT_TRUE(waitUntil([this] { return w->StatusText(0) == "Connected"; }));
        }
        host.received.clear();
    }
};

// Every action shown in the menu bar's menus.
QList<QAction *> menuBarActions(TTrevant &w)
{
    QList<QAction *> all;
    for (QAction *menu : w.menuBar()->actions())
        if (menu->menu())
            all += menu->menu()->actions();
    return all;
}

// The screen reader's view of a menu's item.
QAccessibleInterface *accessibleItem(QMenu *menu, QAction *action)
{
    QAccessibleInterface *m = QAccessible::queryAccessibleInterface(menu);
    for (int i = 0; m && i < m->childCount(); ++i)
        if (m->child(i)->text(QAccessible::Name) == action->text())
            return m->child(i);
    return nullptr;
}

QMenu *menuOf(TTrevant &w, QAction *action)
{
    for (QAction *menu : w.menuBar()->actions())
        if (menu->menu() && menu->menu()->actions().contains(action))
            return menu->menu();
    return nullptr;
}

// What the terminal shows, one line per row, decoded.
QString screenText(TTnEmulVT *t)
{
    QString text;
    for (int row = 0; row < t->GetRows(); ++row)
        text += gbk::decode(QByteArray(reinterpret_cast<const char *>(t->ReadLine(row)->Chars))) + "\n";
    return text;
}

// Records the addresses handed to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    explicit UrlCatcher(const QString &scheme) : scheme(scheme)
    {
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(scheme); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }

private:
    QString scheme;
};

} // namespace

// A command is one action: its tool button, menu item and context-menu
// item show it, follow its enabled and checked state, and run it.
TEST(ChromeTest, OneActionPerCommand)
{
    Window win(false);
    TTrevant &w = *win.w;
    auto *context = w.findChild<QMenu *>("TerminalMenu");
    ASSERT_TRUE(context);
    const struct {
        const char *name;
        bool inContextMenu;
    } commands[] = {
        {"下载全文", true}, {"拷贝选中内容", true}, {"粘贴", true},  {"快速离站", true},
        {"强制断开", true}, {"退出程序", true},     {"地址簿", false}, {"书写器", false},
        {"浏览当前BBS的WWW服务", true}, {"上传图片", true},
    };
    const QList<QAction *> inMenus = menuBarActions(w);
    for (const auto &c : commands) {
        SCOPED_TRACE(c.name);
        QAction *a = Command(w, QString::fromUtf8(c.name));
        ASSERT_TRUE(a);
        QToolButton *button = CommandButton(w, QString::fromUtf8(c.name));
        ASSERT_TRUE(button);
        EXPECT_TRUE(inMenus.contains(a));
        EXPECT_EQ(context->actions().contains(a), c.inContextMenu);
        const bool was = a->isEnabled();
        a->setEnabled(!was);
        EXPECT_EQ(button->isEnabled(), !was);
        a->setEnabled(was);
    }
    // The session's commands wait for a session; the site's services for a
    // site that has them; they follow together, wherever shown.
    for (const char *name : {"下载全文", "拷贝选中内容", "强制断开", "浏览当前BBS的WWW服务"})
        EXPECT_FALSE(Command(w, QString::fromUtf8(name))->isEnabled()) << name;
    static_cast<TWindowActions &>(w.Actions()).EnableSiteServices(true, false);
    EXPECT_TRUE(CommandButton(w, QString::fromUtf8("浏览当前BBS的WWW服务"))->isEnabled());
    EXPECT_FALSE(CommandButton(w, QString::fromUtf8("上传图片"))->isEnabled());

    // The page commands: one checked, as the page shown; a checked menu
    // item says so to a screen reader.
    QAction *textPage = Command(w, QString::fromUtf8("纯文本窗口"));
    CommandButton(w, QString::fromUtf8("纯文本窗口"))->click();
    EXPECT_EQ(w.ActivePage(), pgText);
    EXPECT_TRUE(textPage->isChecked());
    EXPECT_FALSE(Command(w, QString::fromUtf8("Telnet窗口"))->isChecked());
    QAccessibleInterface *item = accessibleItem(menuOf(w, textPage), textPage);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->state().checkable);
    EXPECT_TRUE(item->state().checked);

    // A toggle: the menu item, the button and the screen reader agree.
    QAction *antiIdle = Command(w, QString::fromUtf8("防止发呆"));
    item = accessibleItem(menuOf(w, antiIdle), antiIdle);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->state().checked);
    CommandButton(w, QString::fromUtf8("防止发呆"))->click();
    EXPECT_FALSE(antiIdle->isChecked());
    EXPECT_FALSE(item->state().checked);
}

// Every tool-bar command also has a menu item, and every tool button
// takes the focus by Tab (never by a click).
TEST(ChromeTest, EveryCommandIsReachableFromTheKeyboard)
{
    Window win(false);
    TTrevant &w = *win.w;
    const QList<QAction *> inMenus = menuBarActions(w);
    QStringList unreachable;
    for (QToolBar *bar : {w.findChild<QToolBar *>("ControlBar"), w.findChild<QToolBar *>("TelnetBar")}) {
        ASSERT_TRUE(bar);
        for (QToolButton *b : bar->findChildren<QToolButton *>()) {
            if (b->objectName() == "qt_toolbar_ext_button")
                continue;
            if (!b->defaultAction() || !inMenus.contains(b->defaultAction()))
                unreachable << b->text() + " (no menu item)";
            if (b->focusPolicy() != Qt::TabFocus)
                unreachable << b->text() + " (no focus by Tab)";
        }
    }
    EXPECT_TRUE(unreachable.isEmpty()) << unreachable.join(", ").toStdString();

    // Tab from the colour box goes on to the next control, not back to the
    // terminal; a click on a button leaves the focus where it was.
    auto *colours = Control<QComboBox>(w, QString::fromUtf8("选择背景颜色"));
    ASSERT_TRUE(colours);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    colours->setFocus();
    QTest::keyClick(colours, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), colours);
    EXPECT_NE(QApplication::focusWidget(), w.Terminal());
    w.Terminal()->setFocus();
    QToolButton *antiIdle = CommandButton(w, QString::fromUtf8("防止发呆"));
    QTest::mouseClick(antiIdle, Qt::LeftButton);
    QTest::mouseClick(antiIdle, Qt::LeftButton);
    EXPECT_TRUE(w.Terminal()->hasFocus());
}

// F1, F2, F10 and F12 mean what the menus say, on the terminal as
// elsewhere; Ctrl with a letter is the BBS's on the terminal.
TEST(ChromeTest, EachMenuKeyMeansOneThing)
{
    Window win(true);
    TTrevant &w = *win.w;
    auto *colours = Control<QComboBox>(w, QString::fromUtf8("选择背景颜色"));
    ASSERT_TRUE(colours);
    // Shortcuts act in the active window; a closed dialog may leave none.
    auto activate = [&] {
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    };
    const struct {
        Qt::Key key;
        QString dialog;
    } keys[] = {
        {Qt::Key_F1, QString::fromUtf8("帮助信息")},
        {Qt::Key_F2, "Address Book"},
        // Connected: the exit asks, and Cancel keeps the session.
        {Qt::Key_F12, QString::fromUtf8("Trevant|您还在线上，强制退出吗？")},
    };
    for (const auto &k : keys) {
        for (QWidget *focus : {static_cast<QWidget *>(w.Terminal()), static_cast<QWidget *>(colours)}) {
            SCOPED_TRACE(k.dialog.toStdString() + " from " + focus->metaObject()->className());
            ModalAnswerer answer(QMessageBox::Cancel);
            activate();
            focus->setFocus();
            QTest::keyClick(focus, k.key);
            EXPECT_TRUE(waitUntil([&] { return !answer.texts.isEmpty(); }));
            EXPECT_EQ(answer.texts, QStringList{k.dialog});
            EXPECT_TRUE(win.host.received.isEmpty());
        }
    }
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.TerminalConnected());

    // F10 leaves the BBS from the terminal.
    activate();
    w.Terminal()->setFocus();
    QTest::keyClick(w.Terminal(), Qt::Key_F10);
    ASSERT_TRUE(win.host.waitForReceived(1));
    EXPECT_TRUE(win.host.received.startsWith("!"));

    // Ctrl with a letter is the BBS's on the terminal, a page elsewhere.
    win.host.received.clear();
    QTest::keyClick(w.Terminal(), Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(win.host.waitForReceived(1));
    EXPECT_EQ(win.host.received.right(1), "\x08");
    EXPECT_EQ(w.ActivePage(), pgTerminal);
    colours->setFocus();
    QTest::keyClick(colours, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(w.ActivePage(), pgText);
    EXPECT_TRUE(Command(w, QString::fromUtf8("纯文本窗口"))->isChecked());
}

TEST(ChromeTest, TrayOrMinimise)
{
    Window win(false);
    TTrevant &w = *win.w;
    QToolButton *hide = CommandButton(w, QString::fromUtf8("站到一边去"));
    ASSERT_TRUE(hide);

    // No tray on this desktop: the window minimises and says so.
    ASSERT_FALSE(w.TrayIcon()->Available());
    hide->click();
    EXPECT_TRUE(w.isMinimized());
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.TrayIcon()->IsShown());
    EXPECT_TRUE(w.statusBar()->currentMessage().contains(QString::fromUtf8("系统托盘不可用")));
    w.RestoreFromTray();
    EXPECT_FALSE(w.isMinimized());

    // With a tray: hidden there, animated on a notice, back on a left click
    // only, on the terminal page whatever page was active.
    w.TrayIcon()->Available = [] { return true; };
    w.ShowPage(pgEditor);
    hide->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.TrayIcon()->IsShown());
    EXPECT_EQ(w.TrayIcon()->Icon->toolTip(), "Trevant Beta");
    static_cast<TWindowActions &>(w.Actions()).StartTrayAnimation();
    EXPECT_TRUE(w.TrayIcon()->Animating());
    w.TrayIcon()->Activated(QSystemTrayIcon::Context);
    w.TrayIcon()->Activated(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(w.isVisible());
    w.TrayIcon()->Activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.TrayIcon()->IsShown());
    EXPECT_FALSE(w.TrayIcon()->Animating());
    EXPECT_EQ(w.ActivePage(), pgTerminal);
    EXPECT_TRUE(Command(w, QString::fromUtf8("Telnet窗口"))->isChecked());

    // The tray menu, and the context menu's default item.
    EXPECT_EQ(w.TrayIcon()->Menu->defaultAction(), w.TrayIcon()->RestoreAction);
    EXPECT_EQ(w.TrayIcon()->RestoreAction->text(), QString::fromUtf8("显示窗口"));
    EXPECT_EQ(w.TrayIcon()->Menu->actions().last()->text(), QString::fromUtf8("退出"));
    QAction *hideCommand = Command(w, QString::fromUtf8("隐藏窗口"));
    EXPECT_EQ(w.findChild<QMenu *>("TerminalMenu")->defaultAction(), hideCommand);
    hideCommand->trigger();
    EXPECT_FALSE(w.isVisible());
    w.TrayIcon()->RestoreAction->trigger();
    EXPECT_TRUE(w.isVisible());
}

// Coming back from the tray only shows the window: what was changed
// meanwhile stays as it is, and the start-up connection is not made again.
TEST(ChromeTest, RestoringFromTheTrayOnlyShows)
{
    Window win(true);
    TTrevant &w = *win.w;
    w.TrayIcon()->Available = [] { return true; };
    auto *colours = Control<QComboBox>(w, QString::fromUtf8("选择背景颜色"));
    ASSERT_TRUE(colours);
    auto *stripped = Control<QCheckBox>(w, QString::fromUtf8("不记录ASCII控制符"));
    ASSERT_TRUE(stripped);
    QAction *popUp = Command(w, QString::fromUtf8("收到消息或信件自动弹出"));
    colours->setCurrentIndex(4);
    stripped->setChecked(true);
    popUp->setChecked(false);
    w.resize(700, 500);
    w.Terminal()->TelnetCnx->DownloadPath = win.sandbox.dir.path(); // as the folder chooser sets it
    Command(w, QString::fromUtf8("隐藏窗口"))->trigger();
    ASSERT_FALSE(w.isVisible());
    w.TrayIcon()->Activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(w.isVisible());
    EXPECT_EQ(colours->currentIndex(), 4);
    EXPECT_TRUE(stripped->isChecked());
    EXPECT_FALSE(popUp->isChecked());
    EXPECT_EQ(w.size(), QSize(700, 500));
    EXPECT_EQ(w.Terminal()->TelnetCnx->DownloadPath, win.sandbox.dir.path());
    settle(100);
    EXPECT_EQ(win.host.accepted, 1);
    EXPECT_EQ(w.StatusText(0), "Connected");
}

TEST(ChromeTest, HelpLinksMailAndAbout)
{
    Window win(false);
    TTrevant &w = *win.w;
    {
        ModalAnswerer answer;
        CommandButton(w, QString::fromUtf8("帮助信息"))->click();
        EXPECT_EQ(answer.texts, QStringList{QString::fromUtf8("帮助信息")});
    }

    // Web links carry their addresses and open the browser page.
    const struct {
        const char *item;
        QString url;
    } links[] = {
        {"在线帮助", links::OnlineHelp},
        {"访问作者主页", links::HomePage},
        {"访问用户论坛", links::UserForum},
    };
    for (const auto &l : links) {
        SCOPED_TRACE(l.item);
        QAction *a = Command(w, QString::fromUtf8(l.item));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->data().toString(), l.url);
        w.ShowPage(pgTerminal);
        a->trigger();
        EXPECT_EQ(w.ActivePage(), pgHTML);
        EXPECT_TRUE(Command(w, QString::fromUtf8("浏览器窗口"))->isChecked());
        ASSERT_TRUE(w.PageBuilt(pgHTML) && w.BrowserPage());
        EXPECT_TRUE(w.BrowserPage()->WebBrowser1());
    }

    // The about box through the window's own command: its author line
    // starts a mail, its forum line shows the browser page.
    UrlCatcher mail("mailto");
    CommandButton(w, QString::fromUtf8("给作者写信"))->click();
    w.ShowPage(pgTerminal);
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *about = dynamic_cast<TAboutBox *>(QApplication::activeModalWidget());
        if (!about)
            return;
        seen = true;
        EXPECT_TRUE(about->Text().contains("Trevant 0."));
        EXPECT_TRUE(about->Text().contains(links::Licence));
        EXPECT_TRUE(about->Text().contains(QString("Qt ") + qVersion()));
        emit about->AuthorLine->linkActivated(links::FeedbackMail);
        emit about->ForumLine->linkActivated(links::UserForum);
        about->accept();
    });
    poll.start();
    Command(w, QString::fromUtf8("关于"))->trigger();
    poll.stop();
    EXPECT_TRUE(seen);
    EXPECT_EQ(mail.urls, QList<QUrl>(2, QUrl(links::FeedbackMail)));
    EXPECT_EQ(w.ActivePage(), pgHTML);
}

// A press on a page's tab gives that page's main control the focus; one
// beside the terminal on its page gives it to the terminal.
TEST(ChromeTest, PageTabsGiveTheFocus)
{
    Window win(false);
    TTrevant &w = *win.w;
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTabBar *tabs = Pages(w)->tabBar();
    auto *colours = Control<QComboBox>(w, QString::fromUtf8("选择背景颜色"));
    auto pressTab = [&](int page) {
        colours->setFocus();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
    };

    pressTab(pgText);
    EXPECT_TRUE(waitUntil([&] { return w.PureTextPage().meBuffer->hasFocus(); }, 1000));
    pressTab(pgTerminal);
    EXPECT_TRUE(waitUntil([&] { return w.Terminal()->hasFocus(); }, 1000));
    // The browser page takes the focus once its browser exists.
    w.BrowserPage()->CreateBrowser();
    TWebBrowserCtl *browser = w.BrowserPage()->WebBrowser1();
    ASSERT_TRUE(browser);
    w.ShowPage(pgTerminal);
    pressTab(pgHTML);
    EXPECT_TRUE(waitUntil([&] {
        QWidget *f = QApplication::focusWidget();
        return f && (f == browser || browser->isAncestorOf(f));
    }, 5000));

    w.ShowPage(pgTerminal);
    colours->setFocus();
    QWidget *page = w.Terminal()->parentWidget();
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(1, page->height() - 1));
    EXPECT_TRUE(w.Terminal()->hasFocus());
}

// Started without a site: the terminal says how to connect, and 连接 is
// there to use; it opens the address book.
TEST(ChromeTest, FirstStartShowsHowToConnect)
{
    Window win(false);
    TTrevant &w = *win.w;
    const QString shown = screenText(w.Terminal());
    EXPECT_TRUE(shown.contains(QString::fromUtf8("F2  地址簿"))) << shown.toStdString();
    QToolButton *connect = CommandButton(w, QString::fromUtf8("连接"));
    ASSERT_TRUE(connect);
    EXPECT_TRUE(connect->isEnabled());
    ModalAnswerer answer;
    connect->click();
    EXPECT_EQ(answer.texts, QStringList{"Address Book"});

    // Started with a site, the terminal shows the session instead.
    TTrevant withSite({"trevant", "-a", "127.0.0.1", "-p", win.host.port()});
    EXPECT_FALSE(screenText(withSite.Terminal()).contains(QString::fromUtf8("地址簿")));
}

// The shipped demonstration site is where `make run` starts the
// demonstration BBS.
TEST(ChromeTest, DemonstrationSiteMatchesTheRunScript)
{
    QFile script(TREVANT_SOURCE_DIR "/scripts/run.sh");
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const auto port = QRegularExpression("trevant-demobbs --port (\\d+)").match(script.readAll());
    ASSERT_TRUE(port.hasMatch());
    QFile book(TREVANT_SOURCE_DIR "/data/Address.xml");
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    const QByteArray xml = book.readAll();
    EXPECT_TRUE(xml.contains("<domain>127.0.0.1"));
    EXPECT_TRUE(xml.contains("<port>" + port.captured(1).toLatin1())) << port.captured(1).toStdString();
}

TEST(ChromeTest, AddressBookAtStartAndExit)
{
    SettingsSandbox sandbox;
    const QString dataDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trevant";
    QDir().mkpath(dataDir);
    const QString file = dataDir + "/Address.xml";

    // An unreadable book is reported and kept as it is.
    const QByteArray broken = "<AddressBook><bbs><name>x</name>";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(broken);
    }
    {
        ModalAnswerer answer;
        TTrevant w({"trevant"});
        w.show();
        EXPECT_TRUE(waitUntil([&] { return !answer.texts.isEmpty(); }));
        ASSERT_EQ(answer.texts.size(), 1);
        EXPECT_TRUE(answer.texts[0].contains(QString::fromUtf8("无法读取地址簿文件")));
        EXPECT_TRUE(answer.texts[0].contains(file));
        EXPECT_TRUE(w.close());
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), broken);
    f.close();

    // A readable one that was not changed is left as it is at exit (a second
    // program window may have written it since).
    const QByteArray book = "<Book><bbs><name>n</name><domain>h</domain></bbs></Book>";
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(book);
    f.close();
    {
        TTrevant w({"trevant"});
        w.show();
        EXPECT_TRUE(w.close());
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), book);
    f.close();
    QFile::remove(file);
    QFile::remove(file + ".new");
}

#include "chrome_test.moc"
