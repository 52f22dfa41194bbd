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

TEST(AddressDialogTest, UpdateAddDelete)
{
    Book b;
    TwdAddress d(b.book, b.state, b.window);
    d.lbAddressBook->setCurrentRow(1);
    d.edBBSName->setText(QString::fromUtf8("新名字"));
    d.edBBSProxy->setText("proxy:8080");
    d.isSSH->setChecked(false);
    d.UpdateButton->click();
    EXPECT_EQ(b.book.Entry(1), (TSiteEntry{"\xd0\xc2\xc3\xfb\xd7\xd6", "b.example.org", "22", "",
                                           "http://b/up", "proxy:8080", false}));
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
    EXPECT_EQ(d.lbAddressBook->count(), 4);
    EXPECT_EQ(d.lbAddressBook->currentRow(), 1); // the selection stays

    {
        ModalAnswerer cancel(QMessageBox::Cancel);
        d.DeleteButton->click();
        EXPECT_EQ(cancel.texts, QStringList{QString::fromUtf8("Orvane|确定要删除选中项吗？")});
        EXPECT_EQ(b.book.Count(), 4);
    }
    {
        ModalAnswerer ok;
        d.DeleteButton->click();
        EXPECT_EQ(b.book.Count(), 3);
        EXPECT_EQ(listTexts(d.lbAddressBook),
                  (QStringList{QString::fromUtf8("水木"), "c", QString::fromUtf8("新名字")}));
        EXPECT_EQ(d.lbAddressBook->currentRow(), -1);
        EXPECT_EQ(d.edBBSAddr->text(), "d.example.org"); // the fields keep the deleted site
        // With nothing selected, update and delete do nothing.
        d.UpdateButton->click();
        d.DeleteButton->click();
        EXPECT_TRUE(ok.texts.size() == 1);
        EXPECT_EQ(b.book.Entry(0).domain, "a.example.org");
    }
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
