// The automatic login, end to end: the program window (offscreen), a real
// keyring on a D-Bus session of the test's own and the demonstration BBS
// with an account. The password is typed once into the address book and
// then lives in the keyring alone; the site logs in up to the main menu
// without a key typed; a wrong password is tried once and reported.

#include "addressbook/wdaddress.h"
#include "app/trevant.h"
#include "eventwait.h"
#include "keyringhost.h"
#include "secrets/keyring.h"
#include "session/sessioncommands.h"
#include "session/sessionstate.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"
#include "testfiles.h"
#include "demobbsprocess.h"
#include "windowprobe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace trevant;
using namespace trevant::test;

namespace {

constexpr int Patience = 20000;
const QByteArray Password = "Corr3ct-horse";

QByteArray G(const char *utf8)
{
    return gbk::encode(QString::fromUtf8(utf8));
}

// Every process's command line on the machine, as `ps` would show them.
QByteArray allCommandLines()
{
    QByteArray all;
    QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile f(it.next() + "/cmdline");
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll() + '\n';
    }
    return all;
}

class AutoLoginJourney : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(keyringHost.start(&why)) << why.toStdString();
        ASSERT_TRUE(home.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.filePath("config"));
        appPath = home.filePath("data") + "/Trevant";
        copyTree(TREVANT_SOURCE_DIR "/data", appPath);
        qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
        // The demonstration BBS with one account besides guest.
        writeFile(home.filePath("bbs/accounts.txt"), "ann\t" + Password + "\t" + G("安妮") + "\n");
        ASSERT_TRUE(demo.start());
        port = demo.port;
    }
    void TearDown() override
    {
        window.reset();
        demo.stop();
    }

    bool screenHas(const char *utf8) const
    {
        for (int r = 0; r < window->Terminal()->GetRows(); ++r)
            if (QByteArray(window->Terminal()->ReadLine(r)->text()).contains(G(utf8)))
                return true;
        return false;
    }
    int screenCount(const char *utf8) const
    {
        int n = 0;
        for (int r = 0; r < window->Terminal()->GetRows(); ++r)
            n += QByteArray(window->Terminal()->ReadLine(r)->text()).count(G(utf8));
        return n;
    }

    TKeyringHost keyringHost;
    QTemporaryDir home;
    QString appPath;
    DemoBbs demo{home.filePath("bbs"), "60000"};
    int port = 0;
    std::unique_ptr<TTrevant> window;
};

} // namespace

TEST_F(AutoLoginJourney, SavedPasswordReachesTheMainMenuAndAWrongOneStopsOnce)
{
    window = std::make_unique<TTrevant>(QStringList{"trevant"});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    TTrevant &w = *window;

    // In the address book: the demonstration site, given the account and
    // its password, updated, then connected.
    bool filled = false;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *book = qobject_cast<TwdAddress *>(QApplication::activeModalWidget());
        if (!book || filled)
            return;
        filled = true;
        const auto items = book->lbAddressBook->findItems(QString::fromUtf8("Trevant 演示站"), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        book->lbAddressBook->setCurrentItem(items.first());
        book->edBBSPort->setText(QString::number(port));
        book->edLogin->setText("ann");
        book->edPassword->setText(QString::fromLatin1(Password));
        book->UpdateButton->click();
        EXPECT_TRUE(book->edPassword->text().isEmpty()) << "the password is not shown again";
        book->ConnectButton->click();
    });
    answer.start();
    CommandButton(w, QString::fromUtf8("地址簿"))->click();
    answer.stop();
    ASSERT_TRUE(filled);

    // No key typed: the account, the password and the two notice pages
    // pass by themselves.
    ASSERT_TRUE(waitUntil([&] { return w.State().BBSState == stMainMenu; }, Patience))
        << w.StatusText(1).toStdString();
    EXPECT_TRUE(QByteArray(w.Terminal()->ReadLine(0)->text()).contains(G("主选单")));
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(1) == QString::fromUtf8("自动登录完成"); }, Patience))
        << w.StatusText(1).toStdString();

    // The password is in the keyring, and in no file or command line.
    QString kept;
    TKeyring keyring;
    const QString key = TKeyring::SiteKey("127.0.0.1", QString::number(port), "ann");
    ASSERT_EQ(keyring.Read(key, &kept), TKeyring::Found);
    EXPECT_EQ(kept.toLatin1(), Password);
    const QByteArray book = readFile(appPath + "/Address.xml");
    EXPECT_TRUE(book.contains("<login>ann\r\n")) << book.constData();
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (!file.startsWith(home.filePath("bbs"))) {
            EXPECT_FALSE(readFile(file).contains(Password)) << file.toStdString();
        }
    }
    EXPECT_FALSE(allCommandLines().contains(Password));

    // The password changed on the BBS's side: the next login tries the
    // kept one once, says so, and types nothing more.
    ASSERT_TRUE(keyring.Write(key, "Wrong-one"));
    w.SessionCommands().Connect();
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(1).contains(QString::fromUtf8("密码错误")); }, Patience))
        << w.StatusText(1).toStdString();
    ASSERT_TRUE(screenHas("密码输入错误"));
    // Time enough for several more tries: none comes, and the BBS still
    // waits for an account on its first refusal.
    QTest::qWait(4 * 300 + 1000);
    EXPECT_EQ(screenCount("密码输入错误"), 1);
    EXPECT_TRUE(w.TerminalConnected());
    EXPECT_NE(w.State().BBSState, stMainMenu);
}
