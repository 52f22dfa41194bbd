// The automatic login where no keyring answers (no Secret Service on the
// session bus): the password typed into the address book is refused with
// the reason and kept nowhere; at the BBS's password prompt the user is
// asked, told why, and the login goes on to the main menu.

#include "../session/modal.h"
#include "addressbook/wdaddress.h"
#include "app/trevant.h"
#include "eventwait.h"
#include "session/sessionstate.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"
#include "testfiles.h"
#include "windowprobe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QInputDialog>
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
const QByteArray Password = "Only-in-memory-9";

void copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + '/' + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
}

} // namespace

TEST(AutoLoginWithoutKeyring, AsksForThePasswordSayingWhyAndKeepsItNowhere)
{
    QTemporaryDir home;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus").toLocal8Bit());
    qputenv("HOME", home.path().toLocal8Bit());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.filePath("config"));
    const QString appPath = home.filePath("data") + "/Trevant";
    copyTree(TREVANT_SOURCE_DIR "/data", appPath);
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    writeFile(home.filePath("bbs/accounts.txt"), "ann\t" + Password + "\tann\n");
    QProcess demo;
    demo.start(DEMOBBS_PROGRAM, {"--port", "0", "--content", home.filePath("bbs"), "--greeting-delay", "60000"});
    ASSERT_TRUE(demo.waitForStarted());
    QByteArray out;
    waitUntil([&] {
        out += demo.readAllStandardOutput();
        return out.contains('\n');
    }, Patience);
    const int port = out.mid(out.lastIndexOf(' ') + 1).trimmed().toInt();
    ASSERT_GT(port, 0) << out.constData();

    auto w = std::make_unique<TTrevant>(QStringList{"trevant"});
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));

    // Every modal window the test meets: the book, the box that says the
    // password cannot be kept, the question for the password.
    QStringList said;
    bool filled = false;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *book = qobject_cast<TwdAddress *>(modal); book && !filled) {
            filled = true;
            book->lbAddressBook->setCurrentRow(0);
            book->edBBSAddr->setText("127.0.0.1");
            book->edBBSPort->setText(QString::number(port));
            book->edLogin->setText("ann");
            book->edPassword->setText(QString::fromLatin1(Password));
            book->UpdateButton->click(); // the refusal is answered below, inside
            book->ConnectButton->click();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            said << box->text();
            box->accept();
        } else if (auto *ask = qobject_cast<QInputDialog *>(modal)) {
            said << ask->labelText();
            ask->setTextValue(QString::fromLatin1(Password));
            ask->accept();
        }
    });
    answer.start();
    CommandButton(*w, QString::fromUtf8("地址簿"))->click();
    ASSERT_TRUE(filled);
    ASSERT_TRUE(waitUntil([&] { return w->State().BBSState == stMainMenu; }, Patience))
        << said.join("\n").toStdString() << w->StatusText(1).toStdString();
    answer.stop();
    ASSERT_EQ(said.size(), 2) << said.join("\n").toStdString();
    EXPECT_TRUE(said[0].contains(QString::fromUtf8("无法把密码保存到桌面密钥环"))) << said[0].toStdString();
    EXPECT_TRUE(said[1].contains(QString::fromUtf8("无法使用桌面密钥环"))) << said[1].toStdString();

    // Asked again at the next login: nothing was kept.
    said.clear();
    answer.start();
    w->SessionCommands().Connect();
    ASSERT_TRUE(waitUntil([&] { return said.size() == 1 && w->State().BBSState == stMainMenu; }, Patience))
        << said.join("\n").toStdString();
    answer.stop();
    w.reset();
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (!file.startsWith(home.filePath("bbs"))) {
            EXPECT_FALSE(readFile(file).contains(Password)) << file.toStdString();
        }
    }
    demo.terminate();
    demo.waitForFinished();
}
