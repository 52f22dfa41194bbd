// The address-book dialog: showing sites, the SSH port rule, update, add
// and delete with their message boxes, and Connect for this window or a
// second one.

#include "addressbook/addressbook.h"
#include "addressbook/wdaddress.h"
#include "session/modal.h"
#include "session/sessionstate.h"
#include "windowstub.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace trevant;
using namespace trevant::test;

namespace {

// 水木 in GBK.
const QByteArray Gbk = "\xcb\xae\xc4\xbe";

struct Book {
    QTemporaryDir dir;
    TAddressBook book;
    TSessionState state;
    WindowStub window;
    Book()
    {
        book.Load(dir.filePath("Address.xml"));
        book.Add({Gbk, "a.example.org", "23", "http://a/?x=1&y=2", "", "", false});
        book.Add({"b", "b.example.org", "2222", "", "http://b/up", "px", true});
        book.Add({"c", "c.example.org", "3333", "", "", "", true});
    }
};

QStringList listTexts(const QListWidget *l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}

} // namespace

TEST(AddressDialogTest, ShowingSites)
{
    Book b;
    TwdAddress d(b.book, b.state, b.window);
    EXPECT_EQ(d.windowTitle(), "Address Book");
    EXPECT_EQ(listTexts(d.lbAddressBook), (QStringList{QString::fromUtf8("水木"), "b", "c"}));
    EXPECT_EQ(d.lbAddressBook->currentRow(), 0);
    EXPECT_EQ(d.edBBSName->text(), QString::fromUtf8("水木"));
    EXPECT_EQ(d.edBBSWWW->text(), "http://a/?x=1&y=2");
    EXPECT_FALSE(d.isSSH->isChecked());

    // Checking "Use SSH" puts 22 into the port, also when an entry's
    // "yes" checks it; a second "yes" entry leaves its own port.
    d.lbAddressBook->setCurrentRow(1);
    EXPECT_TRUE(d.isSSH->isChecked());
    EXPECT_EQ(d.edBBSPort->text(), "22");
    EXPECT_EQ(d.edBBSProxy->text(), "px");
    d.lbAddressBook->setCurrentRow(2);
    EXPECT_EQ(d.edBBSPort->text(), "3333");
    d.lbAddressBook->setCurrentRow(0);
    EXPECT_EQ(d.edBBSPort->text(), "23");
    d.edBBSPort->setText("99");
    d.isSSH->click();
    EXPECT_EQ(d.edBBSPort->text(), "22");
    d.isSSH->click(); // unchecking changes nothing
    EXPECT_EQ(d.edBBSPort->text(), "22");

    // An empty book shows an empty list and empty fields.
    QTemporaryDir dir;
    TAddressBook empty;
    empty.Load(dir.filePath("Address.xml"));
    TwdAddress e(empty, b.state, b.window);
    EXPECT_EQ(e.lbAddressBook->count(), 0);
    EXPECT_EQ(e.edBBSAddr->text(), "");
}

// Update, add and delete: each change is in the file at once (a program
// ended by a signal loses nothing), the list selects the site the fields
// show, and the delete question uses the program's name.
TEST(AddressDialogTest, UpdateAddDelete)
{
    Book b;
    const QString file = b.dir.filePath("Address.xml");
    auto onDisk = [&] {
        TAddressBook disk;
        disk.Load(file);
        return disk;
    };
    TwdAddress d(b.book, b.state, b.window);
    EXPECT_EQ(d.CancelButton->text(), "Cancel");
    d.lbAddressBook->setCurrentRow(1);
    d.edBBSName->setText(QString::fromUtf8("新名字"));
    d.edBBSProxy->setText("proxy:8080");
    d.isSSH->setChecked(false);
    d.UpdateButton->click();
    const TSiteEntry updated{"\xd0\xc2\xc3\xfb\xd7\xd6", "b.example.org", "22", "",
                             "http://b/up", "proxy:8080", false};
    EXPECT_EQ(b.book.Entry(1), updated);
    EXPECT_EQ(onDisk().Entry(1), updated);
    EXPECT_EQ(d.lbAddressBook->item(1)->text(), QString::fromUtf8("新名字"));

    {
        ModalAnswerer answer;
        d.edBBSAddr->clear();
        d.AddButton->click();
        EXPECT_EQ(answer.texts, QStringList{QString::fromUtf8("Trevant|必须填写地址和名称!")});
        EXPECT_EQ(b.book.Count(), 3);
    }
    d.edBBSAddr->setText("d.example.org");
    d.AddButton->click(); // duplicate names are fine
    ASSERT_EQ(b.book.Count(), 4);
    EXPECT_EQ(b.book.Entry(3).domain, "d.example.org");
    EXPECT_EQ(onDisk().Count(), 4);
    EXPECT_EQ(d.lbAddressBook->count(), 4);
    // The new site is selected, so Update changes it and not the one
    // selected before.
    EXPECT_EQ(d.lbAddressBook->currentRow(), 3);
    EXPECT_EQ(d.edBBSAddr->text(), "d.example.org");
    d.edBBSPort->setText("2424");
    d.UpdateButton->click();
    EXPECT_EQ(b.book.Entry(3).port, "2424");
    EXPECT_EQ(b.book.Entry(1), updated);

    {
        ModalAnswerer cancel(QMessageBox::Cancel);
        d.lbAddressBook->setCurrentRow(1);
        d.DeleteButton->click();
        EXPECT_EQ(cancel.texts, QStringList{QString::fromUtf8("Trevant|确定要删除选中项吗？")});
        EXPECT_EQ(b.book.Count(), 4);
    }
    ModalAnswerer ok;
    // The site after the deleted one takes its place in the list and the fields.
    d.DeleteButton->click();
    EXPECT_EQ(b.book.Count(), 3);
    EXPECT_EQ(onDisk().Count(), 3);
    EXPECT_EQ(listTexts(d.lbAddressBook),
              (QStringList{QString::fromUtf8("水木"), "c", QString::fromUtf8("新名字")}));
    EXPECT_EQ(d.lbAddressBook->currentRow(), 1);
    EXPECT_EQ(d.edBBSAddr->text(), "c.example.org");
    // At the end, the one before; the last one gone, the fields are empty.
    d.lbAddressBook->setCurrentRow(2);
    d.DeleteButton->click();
    EXPECT_EQ(d.lbAddressBook->currentRow(), 1);
    EXPECT_EQ(d.edBBSAddr->text(), "c.example.org");
    d.DeleteButton->click();
    d.DeleteButton->click();
    EXPECT_EQ(b.book.Count(), 0);
    EXPECT_EQ(onDisk().Count(), 0);
    EXPECT_EQ(d.lbAddressBook->currentRow(), -1);
    for (QLineEdit *e : {d.edBBSName, d.edBBSAddr, d.edBBSPort, d.edBBSProxy})
        EXPECT_EQ(e->text(), "");
    EXPECT_FALSE(d.isSSH->isChecked());
    // With nothing selected, update and delete do nothing.
    d.UpdateButton->click();
    d.DeleteButton->click();
    EXPECT_EQ(ok.texts.size(), 4);
}

// A change that cannot be written says why; it stays in the book for the
// next save.
TEST(AddressDialogTest, FailedSaveSaysWhy)
{
    Book b;
    TwdAddress d(b.book, b.state, b.window);
    d.edBBSName->setText("n");
    d.edBBSAddr->setText("h");
    ModalAnswerer answer;
    {
        // No file may grow at all: the write fails on its first byte.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit none = saved;
        none.rlim_cur = 0;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &none);
        d.AddButton->click();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_TRUE(answer.texts[0].startsWith(QString::fromUtf8("Trevant|无法保存地址簿 ")));
    EXPECT_TRUE(answer.texts[0].contains("File too large")) << answer.texts[0].toStdString();
    EXPECT_EQ(b.book.Count(), 4);
    EXPECT_TRUE(b.book.Unsaved());
}

TEST(AddressDialogTest, ConnectChoosesTheSite)
{
    const struct {
        int row;
        bool www, img;
    } cases[] = {{0, true, false}, {1, false, true}, {2, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        Book b;
        b.window.www = b.window.imgUpload = true;
        TwdAddress d(b.book, b.state, b.window);
        d.lbAddressBook->setCurrentRow(c.row);
        d.edBBSPort->setText("2323"); // the fields as they stand, saved or not
        d.ConnectButton->click();
        EXPECT_EQ(d.Tag, 1);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(b.state.SiteAddr, d.edBBSAddr->text());
        EXPECT_EQ(b.state.SitePort, "2323");
        EXPECT_EQ(b.state.SiteUseSSH, d.isSSH->isChecked());
        EXPECT_EQ(b.state.SiteProxy, d.edBBSProxy->text());
        EXPECT_EQ(b.state.SiteWWW, d.edBBSWWW->text());
        EXPECT_EQ(b.state.SiteImgUpload, d.edBBSImgUpload->text());
        EXPECT_EQ(b.window.www, c.www);
        EXPECT_EQ(b.window.imgUpload, c.img);
    }
}

TEST(AddressDialogTest, ConnectWhileOnlineOffersASecondWindow)
{
    for (const auto answer : {QMessageBox::Ok, QMessageBox::Cancel}) {
        Book b;
        b.state.SiteAddr = "current";
        TwdAddress d(b.book, b.state, b.window);
        d.IsOnline = [] { return true; };
        QString program;
        QStringList arguments;
        d.StartProgram = [&](const QString &p, const QStringList &a) {
            program = p;
            arguments = a;
            return true;
        };
        d.lbAddressBook->setCurrentRow(2);
        ModalAnswerer answerer(answer);
        d.ConnectButton->click();
        EXPECT_EQ(answerer.texts, QStringList{QString::fromUtf8("Trevant|是否在新窗口中打开？")});
        EXPECT_EQ(d.Tag, 0);
        EXPECT_EQ(b.state.SiteAddr, "current"); // this window keeps its session
        if (answer == QMessageBox::Ok) {
            EXPECT_EQ(program, QCoreApplication::applicationFilePath());
            EXPECT_EQ(arguments, (QStringList{"-a", "c.example.org", "-p", "22", "--ssh"}));
        } else {
            EXPECT_TRUE(program.isEmpty());
        }
    }

    // A program that cannot be started says so.
    Book b;
    TwdAddress d(b.book, b.state, b.window);
    d.IsOnline = [] { return true; };
    d.StartProgram = [](const QString &, const QStringList &) { return false; };
    ModalAnswerer ok;
    d.ConnectButton->click();
    ASSERT_EQ(ok.texts.size(), 2);
    EXPECT_TRUE(ok.texts[1].startsWith(QString::fromUtf8("Trevant|无法启动新窗口")));
}

TEST(AddressDialogTest, EnterAndDoubleClickConnect)
{
    Book b;
    TwdAddress d(b.book, b.state, b.window);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));

    d.edBBSAddr->clear();
    QTest::keyClick(d.lbAddressBook, Qt::Key_Return); // no address: nothing
    EXPECT_EQ(d.Tag, 0);
    EXPECT_TRUE(d.isVisible());
    d.lbAddressBookClick();
    QTest::keyClick(d.lbAddressBook, Qt::Key_Return);
    EXPECT_EQ(d.Tag, 1);
    EXPECT_EQ(b.state.SiteAddr, "a.example.org");

    TwdAddress again(b.book, b.state, b.window);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    QListWidget *l = again.lbAddressBook;
    const QRect item = l->visualItemRect(l->item(1));
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, item.center());
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_EQ(again.Tag, 1);
    EXPECT_EQ(b.state.SiteAddr, "b.example.org");
}
