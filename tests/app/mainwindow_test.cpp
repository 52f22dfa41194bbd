// The main window shell: caption, size, pages, status bar, the terminal's
// settings and the stored window geometry.

#include "app/trevant.h"
#include "session/sessioncommands.h"
#include "telnet/tnemulvt.h"
#include "../telnet/tnhost.h"
#include "settingssandbox.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QToolButton>
#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace trevant;
using trevant::test::SettingsSandbox;
using trevant::test::waitUntil;

TEST(MainWindowTest, ShellAtStart)
{
    SettingsSandbox sandbox;
    {
        // Not shown, so it does not connect.
        TTrevant w({"trevant", "-a", "bbs.example.org", "-p", "2323"});
        EXPECT_EQ(w.State().SiteAddr, "bbs.example.org");
        EXPECT_EQ(w.State().SitePort, "2323");
        EXPECT_TRUE(w.State().AutoConnect);
    }
    TTrevant w({"trevant"});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.windowTitle(), "Trevant");
    EXPECT_EQ(w.size(), QSize(745, 562));
    EXPECT_FALSE(w.State().AutoConnect);
    EXPECT_EQ(w.State().HoverRow, -1);
    EXPECT_EQ(w.State().BBSState, stNone);

    ASSERT_EQ(w.PageSet->count(), 6);
    const QStringList captions = {"ASCII Text", "Pure Text", "HTML", "Editor", "Settings-I", "Settings-II"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(w.PageSet->tabText(i), captions[i]);
    EXPECT_EQ(w.PageSet->tabPosition(), QTabWidget::West);
    EXPECT_EQ(w.PageSet->currentWidget(), w.AnsiTab);

    // The terminal: 25 x 80 cells of 8 x 16 pixels, cleared at start.
    EXPECT_EQ(w.Terminal->GetRows(), 25);
    EXPECT_EQ(w.Terminal->GetCols(), 80);
    EXPECT_EQ(w.Terminal->DrawCharWidth(0), 8);
    EXPECT_EQ(w.Terminal->DrawLineHeight(0), 16);
    EXPECT_EQ(w.Terminal->GetCaretType(), ctBeam);
    EXPECT_TRUE(w.Terminal->ParseURL);
    EXPECT_EQ(w.Terminal->ReadLine(0)->Chars[0], ' ');
    EXPECT_TRUE(w.State().AppPath.endsWith('/'));

    w.ShowBBSState(stArticleList);
    EXPECT_EQ(w.StatusText(2), QString::fromUtf8("文章列表"));
    w.ShowBBSState(stUnknown);
    EXPECT_EQ(w.StatusText(2), "");
    EXPECT_EQ(w.statusBar()->findChildren<QLabel *>().size(), 3);
}

TEST(MainWindowTest, GeometrySurvivesARestart)
{
    SettingsSandbox sandbox;
    {
        TTrevant w({"trevant"});
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.resize(800, 600);
        EXPECT_TRUE(w.close()); // no session: closes without a question
    }
    TTrevant again({"trevant"});
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.size(), QSize(800, 600));
}

// Every control a screen reader can reach has a name.
TEST(MainWindowTest, EveryControlHasAnAccessibleName)
{
    SettingsSandbox sandbox;
    TTrevant w({"trevant"});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QList<QAccessible::Role> controls = {
        QAccessible::PushButton, QAccessible::CheckBox,   QAccessible::RadioButton,
        QAccessible::ComboBox,   QAccessible::ButtonMenu, QAccessible::ButtonDropDown,
        QAccessible::EditableText, QAccessible::SpinBox,  QAccessible::PageTab,
    };
    QStringList unnamed;
    for (QWidget *widget : w.findChildren<QWidget *>()) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
        if (!iface || !controls.contains(iface->role()))
            continue;
        if (iface->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QStringLiteral("%1 %2 (%3)")
                           .arg(widget->metaObject()->className(), widget->objectName())
                           .arg(widget->isVisible() ? "visible" : "hidden");
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
}

// The page follows its button however the button goes down; the buttons
// follow the pages the menus show.
TEST(MainWindowTest, PageButtonsAndPagesStayInStep)
{
    SettingsSandbox sandbox;
    TTrevant w({"trevant"});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.btShowTab[2]->toggle(); // as keyboard activation does
    EXPECT_EQ(w.PageSet->currentIndex(), 2);
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(w.btShowTab[4]);
    ASSERT_TRUE(button && button->actionInterface());
    button->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(w.PageSet->currentIndex(), 4);
    QTest::mouseClick(w.btShowTab[1], Qt::LeftButton);
    EXPECT_EQ(w.PageSet->currentIndex(), 1);
    w.ShowPage(3);
    EXPECT_TRUE(w.btShowTab[3]->isChecked());
    w.PageSet->setCurrentIndex(0);
    EXPECT_TRUE(w.btShowTab[0]->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), w.Terminal);
}

// The colour box hands the keys back to the terminal when its list closes,
// even when it is closed with Esc.
TEST(MainWindowTest, ColourBoxDoesNotKeepTheFocus)
{
    SettingsSandbox sandbox;
    TTrevant w({"trevant"});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_EQ(QApplication::focusWidget(), w.Terminal);
    const int colour = w.cbColor->currentIndex();
    QTest::mouseClick(w.cbColor, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w.cbColor->view()->isVisible(); }));
    QTest::keyClick(w.cbColor->view(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !w.cbColor->view()->isVisible(); }));
    EXPECT_EQ(QApplication::focusWidget(), w.Terminal);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_G); // "Green" if the box had it
    EXPECT_EQ(w.cbColor->currentIndex(), colour);
}

// A settings or key file that exists but cannot be used: the defaults stay,
// and the status bar names the file and why.
TEST(MainWindowTest, UnusableDataFilesAreNamed)
{
    SettingsSandbox sandbox;
    const QString ini = TFormStorage::FileName();
    QDir().mkpath(QFileInfo(ini).path());
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Window\nGeometry=broken\n[Session]\nAntiIdle=false\n");
    }
    TTrevant w({"trevant"});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.StatusText(2), ini + " ignored (not a valid settings file); using the defaults");
    EXPECT_TRUE(w.btAntiFreez->isChecked()); // the default, not the broken file's value

    // A key file that cannot be read, found at connect.
    QTemporaryDir data;
    QDir(data.path()).mkdir("xterm.kbd");
    w.State().AppPath = data.path() + "/";
    w.State().SiteAddr = "127.0.0.1";
    w.State().SitePort = "1";
    w.Session->ToolbarButton973Click();
    EXPECT_TRUE(w.StatusText(2).startsWith(data.path() + "/xterm.kbd ignored ("));
    w.Terminal->Disconnect();
}
