// End to end through the real program window and a real sshd on loopback:
// an SSH site's new host key is asked about in the window's own dialog,
// the BBS's GBK screen shows, typed keys travel there and back, and the
// host's end of the session resets the window as a telnet end does.

#include "../session/modal.h"
#include "../telnet/sshdhost.h"
#include "app/trevant.h"
#include "screenhas.h"
#include "session/sessioncommands.h"
#include "telnet/tnemulvt.h"
#include "windowprobe.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>

using namespace trevant;
using namespace trevant::test;

TEST(SshdWindowTest, SshSiteThroughTheWindow)
{
    SshdHost sshd;
    if (!sshd.available())
        GTEST_SKIP() << "no sshd to test against: " << sshd.why().toStdString();
    QTemporaryDir dir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());

    TTrevant w({"trevant"});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    TTnCnx *cnx = w.Terminal()->TelnetCnx;
    cnx->Ssh.KnownHostsFile = dir.filePath("known_hosts");
    cnx->Ssh.GlobalKnownHostsFile = dir.filePath("none");
    cnx->Ssh.Identities = {sshd.clientKey()};
    w.State().SiteAddr = SshdHost::address();
    w.State().SitePort = sshd.port();
    w.State().SiteUseSSH = true;

    // The new key is asked about over the window; the user trusts it.
    QString question;
    QTimer trust;
    trust.setInterval(10);
    QObject::connect(&trust, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        question = box->text();
        for (QAbstractButton *b : box->buttons())
            if (b->text() == "Trust and connect")
                b->click();
    });
    trust.start();
    w.SessionCommands().Connect();
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Connected"; }, 10000))
        << w.StatusText(2).toStdString();
    trust.stop();
    EXPECT_TRUE(question.contains("[127.0.0.1]:" + sshd.port()));
    EXPECT_EQ(w.windowTitle(), "Trevant - " + SshdHost::address());
    ASSERT_TRUE(waitUntil([&] { return screenHas(w.Terminal(), "\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9"); }))
        << "the greeting 欢迎光临 never showed";
    EXPECT_TRUE(Command(w, QString::fromUtf8("粘贴"))->isEnabled());

    // Typed keys go through the terminal's key handling to the host.
    w.activateWindow();
    w.Terminal()->setFocus();
    QTest::keyClicks(w.Terminal(), "hello");
    QTest::keyClick(w.Terminal(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return screenHas(w.Terminal(), "echo:hello"); }));

    // The host ends the session: the window says so and resets.
    ModalAnswerer answer;
    QTest::keyClick(w.Terminal(), Qt::Key_Q);
    QTest::keyClick(w.Terminal(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Disconnected"; }, 10000));
    EXPECT_EQ(answer.texts,
              QStringList{QString::fromUtf8("Trevant|到") + SshdHost::address() + QString::fromUtf8("的连线中断!")});
    EXPECT_EQ(w.windowTitle(), "Trevant");
    EXPECT_FALSE(Command(w, QString::fromUtf8("粘贴"))->isEnabled());
}
