// The window chrome: shortcuts that reach the terminal or the menu
// depending on the focus, hiding to the tray and coming back, the help
// window, web links, feedback mail, the about box, the context menu, focus
// on the pages, and the address book read at start and written at exit.

#include "../session/modal.h"
#include "../telnet/tnhost.h"
#include "app/aboutbox.h"
#include "app/trayicon.h"
#include "app/trevant.h"
#include "app/weblinks.h"
#include "settingssandbox.h"
#include "telnet/tnemulvt.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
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

QAction *menuAction(TTrevant &w, const QString &text)
{
    for (QAction *a : w.menuBar()->findChildren<QAction *>())
        if (a->text() == text)
            return a;
    return nullptr;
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

TEST(ChromeTest, ShortcutsFollowTheFocus)
{
    Window win(true);
    TTrevant &w = *win.w;
    const struct {
        QKeyCombination key;
        QByteArray toHost;     // with the terminal focused
        QString dialog;        // with another control focused
    } keys[] = {
        {Qt::Key_F1, "\x1bOP", QString::fromUtf8("帮助信息")},
        {Qt::Key_F2, "\x1bOQ", "Address Book"},
    };
    // Shortcuts act in the active window; a closed dialog may leave none.
    auto activate = [&] {
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    };
    for (const auto &k : keys) {
        ModalAnswerer answer;
        activate();
        w.Terminal->setFocus();
        win.host.received.clear();
        QTest::keyClick(w.Terminal, k.key.key(), k.key.keyboardModifiers());
        ASSERT_TRUE(win.host.waitForReceived(k.toHost.size()));
        EXPECT_EQ(win.host.received, k.toHost);
        EXPECT_TRUE(answer.texts.isEmpty());

        w.cbColor->setFocus();
        QTest::keyClick(w.cbColor, k.key.key(), k.key.keyboardModifiers());
        EXPECT_EQ(answer.texts, QStringList{k.dialog});
    }

    // Ctrl with a letter is the BBS's on the terminal, a page elsewhere.
    activate();
    w.Terminal->setFocus();
    win.host.received.clear();
    QTest::keyClick(w.Terminal, Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(win.host.waitForReceived(1));
    EXPECT_EQ(win.host.received, "\x08");
    EXPECT_EQ(w.PageSet->currentIndex(), 0);
    w.cbColor->setFocus();
    QTest::keyClick(w.cbColor, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(w.PageSet->currentWidget(), w.TextTab);
    EXPECT_TRUE(w.btShowTab[1]->isChecked());

    // A key the key map binds to a menu action runs it: F12 opens the
    // address book from the terminal.
    w.ShowPage(0);
    w.Terminal->setFocus();
    ModalAnswerer answer;
    QTest::keyClick(w.Terminal, Qt::Key_F12);
    EXPECT_TRUE(waitUntil([&] { return !answer.texts.isEmpty(); }));
    EXPECT_EQ(answer.texts, QStringList{"Address Book"});
}

TEST(ChromeTest, TrayOrMinimise)
{
    Window win(false);
    TTrevant &w = *win.w;

    // No tray on this desktop: the window minimises and says so.
    ASSERT_FALSE(w.TrayIcon()->Available());
    w.btMinimize->click();
    EXPECT_TRUE(w.isMinimized());
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.TrayIcon()->IsShown());
    EXPECT_TRUE(w.statusBar()->currentMessage().contains(QString::fromUtf8("系统托盘不可用")));
    w.Restore1Click();
    EXPECT_FALSE(w.isMinimized());

    // With a tray: hidden there, animated on a notice, back on a left click
    // only, on the terminal page whatever page was active.
    w.TrayIcon()->Available = [] { return true; };
    w.ShowPage(3);
    w.btMinimize->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.TrayIcon()->IsShown());
    EXPECT_EQ(w.TrayIcon()->TrayHere->toolTip(), "Trevant Beta");
    static_cast<TWindowActions &>(w.Actions()).StartTrayAnimation();
    EXPECT_TRUE(w.TrayIcon()->Animating());
    w.TrayIcon()->TrayHereClick(QSystemTrayIcon::Context);
    w.TrayIcon()->TrayHereClick(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(w.isVisible());
    w.TrayIcon()->TrayHereClick(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.TrayIcon()->IsShown());
    EXPECT_FALSE(w.TrayIcon()->Animating());
    EXPECT_EQ(w.PageSet->currentWidget(), w.AnsiTab);
    EXPECT_TRUE(w.btShowTab[0]->isChecked());

    // The tray menu and the context menu's "隐藏窗口" (its default item).
    const QList<QAction *> tray = w.TrayIcon()->PopupMenu1->actions();
    EXPECT_EQ(w.TrayIcon()->PopupMenu1->defaultAction()->text(), QString::fromUtf8("显示窗口"));
    EXPECT_EQ(tray.last()->text(), QString::fromUtf8("退出"));
    EXPECT_EQ(w.PopupMenu2->defaultAction(), w.muHide);
    w.muHide->trigger();
    EXPECT_FALSE(w.isVisible());
    w.TrayIcon()->Restore1->trigger();
    EXPECT_TRUE(w.isVisible());
}

TEST(ChromeTest, HelpLinksMailAndAbout)
{
    Window win(false);
    TTrevant &w = *win.w;
    {
        ModalAnswerer answer;
        w.btHelp->click();
        w.btAbout->click();
        EXPECT_EQ(answer.texts, (QStringList{QString::fromUtf8("帮助信息"),
                                             QString::fromUtf8("关于 Trevant")}));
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
        QAction *a = menuAction(w, QString::fromUtf8(l.item));
        ASSERT_TRUE(a) << l.item;
        EXPECT_EQ(a->toolTip(), l.url);
        w.ShowPage(0);
        a->trigger();
        EXPECT_EQ(w.PageSet->currentWidget(), w.HTMLTab);
        EXPECT_TRUE(w.btShowTab[2]->isChecked());
    }
    w.ShowPage(0);
    w.btHomeWWW->click();
    EXPECT_EQ(w.PageSet->currentWidget(), w.HTMLTab);

    UrlCatcher mail("mailto");
    w.btMail->click();
    menuAction(w, QString::fromUtf8("用户反馈"))->trigger();
    TAboutBox about(&w);
    int forum = 0;
    about.OnAuthorClick = [&] { w.btMail->click(); };
    about.OnForumClick = [&] { ++forum; };
    emit about.AuthorLine->linkActivated(links::FeedbackMail);
    emit about.ForumLine->linkActivated(links::UserForum);
    EXPECT_EQ(mail.urls, QList<QUrl>(3, QUrl(links::FeedbackMail)));
    EXPECT_EQ(forum, 1);
    EXPECT_TRUE(about.Text().contains("Trevant 0."));
    EXPECT_TRUE(about.Text().contains(links::Licence));
    EXPECT_TRUE(about.Text().contains(QString("Qt ") + qVersion()));
}

TEST(ChromeTest, ContextMenuAndPageFocus)
{
    Window win(false);
    TTrevant &w = *win.w;
    int www = 0, upload = 0;
    QObject::connect(w.btWWW, &QToolButton::clicked, [&] { ++www; });
    QObject::connect(w.btImgUpload, &QToolButton::clicked, [&] { ++upload; });
    static_cast<TWindowActions &>(w.Actions()).EnableSiteServices(true, false);
    EXPECT_TRUE(w.muWWW->isEnabled());
    EXPECT_FALSE(w.muUpload->isEnabled());
    w.muWWW->trigger();
    w.muUpload->trigger();
    EXPECT_EQ(www, 1);
    EXPECT_EQ(upload, 0);

    // Every control of the window chrome is enabled and named.
    for (QToolButton *b : {w.btMinimize, w.btAbout, w.btHelp, w.btMail, w.btHomeWWW,
                           w.ToolbarButton9720}) {
        EXPECT_TRUE(b->isEnabled()) << b->toolTip().toStdString();
        EXPECT_FALSE(b->toolTip().isEmpty());
    }
    EXPECT_TRUE(w.muAddressBook->isEnabled());
    EXPECT_TRUE(w.muHide->isEnabled());

    // A press on the terminal's tab, or beside the terminal on its page,
    // gives the terminal the focus.
    w.cbColor->setFocus();
    QTabBar *tabs = w.PageSet->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    EXPECT_TRUE(waitUntil([&] { return w.Terminal->hasFocus(); }, 1000));
    w.cbColor->setFocus();
    QTest::mouseClick(w.AnsiTab, Qt::LeftButton, {}, QPoint(1, w.AnsiTab->height() - 1));
    EXPECT_TRUE(w.Terminal->hasFocus());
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

    // A readable one is written back at exit with the same entries.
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
    EXPECT_EQ(f.readAll(), "<Book>\r\n  <bbs>\r\n    <name>n\r\n    </name>\r\n"
                           "    <domain>h\r\n    </domain>\r\n  </bbs>\r\n</Book>\r\n");
    QFile::remove(file);
    QFile::remove(file + ".new");
}

#include "chrome_test.moc"
