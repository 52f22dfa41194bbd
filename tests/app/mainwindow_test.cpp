// The main window shell: caption, size, pages, status bar, the terminal's
// settings and the stored window geometry.

#include "app/trevant.h"
#include "editor/editorpage.h"
#include "settings/settingspages.h"
#include "session/sessioncommands.h"
#include "telnet/tnemulvt.h"
#include "../telnet/tnhost.h"
#include "settingssandbox.h"
#include "testfiles.h"
#include "windowprobe.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAbstractItemView>
#include <QApplication>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QToolButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace trevant;
using namespace trevant::test;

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

    QTabWidget *pages = Pages(w);
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->count(), 6);
    const QStringList captions = {"ASCII Text", "Pure Text", "HTML", "Editor", "Settings-I", "Settings-II"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pages->tabText(i), captions[i]);
    EXPECT_EQ(pages->tabPosition(), QTabWidget::West);
    EXPECT_EQ(w.ActivePage(), pgTerminal);

    // The terminal: 25 x 80 cells of 8 x 16 pixels, cleared at start.
    EXPECT_EQ(w.Terminal()->GetRows(), 25);
    EXPECT_EQ(w.Terminal()->GetCols(), 80);
    EXPECT_EQ(w.Terminal()->DrawCharWidth(0), 8);
    EXPECT_EQ(w.Terminal()->DrawLineHeight(0), 16);
    EXPECT_EQ(w.Terminal()->GetCaretType(), ctBeam);
    EXPECT_TRUE(w.Terminal()->ParseURL);
    EXPECT_EQ(w.Terminal()->ReadLine(0)->Chars[0], ' ');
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

// Each setting is in the file as soon as it changes, not only at a normal
// close (a desktop logout ends the program by a signal); the file is for
// its owner's eyes only.
TEST(MainWindowTest, SettingsAreWrittenAsTheyChange)
{
    SettingsSandbox sandbox;
    TTrevant w({"trevant"});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto stored = [](const char *key) {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, "Trevant", "Trevant").value(key);
    };
    Command(w, QString::fromUtf8("防止发呆"))->trigger();
    Control<QCheckBox>(w, QString::fromUtf8("不记录ASCII控制符"))->click();
    auto *colours = Control<QComboBox>(w, QString::fromUtf8("选择背景颜色"));
    colours->setCurrentIndex(2);
    QAction *autoReconnect = nullptr;
    for (QAction *a : w.findChildren<QAction *>())
        if (a->text() == QString::fromUtf8("断线后自动重连"))
            autoReconnect = a;
    ASSERT_TRUE(autoReconnect);
    autoReconnect->trigger();
    EXPECT_EQ(stored("Session/AntiIdle"), false);
    EXPECT_EQ(stored("Capture/PureText"), true);
    EXPECT_EQ(stored("Terminal/BackColor"), colours->currentData().value<QColor>().name());
    EXPECT_EQ(stored("Session/AutoReconnect"), true);
    // The window's size a moment after it stops changing.
    w.resize(790, 590);
    EXPECT_TRUE(waitUntil([&] { return stored("Window/Geometry").toByteArray() == w.saveGeometry(); }));
    QFileInfo file(TFormStorage::FileName());
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                    QFile::WriteOther),
              QFile::Permissions());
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
    for (int page = 0; page < PageCount; ++page)
        w.ShowPage(page); // the pages built on first use too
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

// Start-up builds what the first screen needs; the browser, editor and
// settings pages come when first shown or used, with what start-up would
// have put in them.
TEST(MainWindowTest, HeavyPagesAreBuiltOnFirstUse)
{
    SettingsSandbox sandbox;
    // The data folder a window started by a test finds.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trevant/";
    const QStringList files = {"readme.txt", "HTMLformat.txt", "HTMLAction.txt"};
    for (const QString &file : files)
        writeFile(data + file, file == "readme.txt" ? "" : "<b>***</b>\r\n");
    TTrevant w({"trevant"});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (int page : {pgHTML, pgEditor, pgSettingI, pgSettingII})
        EXPECT_FALSE(w.PageBuilt(page)) << page;
    // The working lists are there from the start all the same.
    EXPECT_FALSE(w.State().HTMLBtnList.isEmpty());
    EXPECT_FALSE(w.State().HTMLTagList.isEmpty());

    w.ShowPage(pgSettingII);
    EXPECT_TRUE(w.PageBuilt(pgSettingI) && w.PageBuilt(pgSettingII));
    TSettingsPages &settings = w.SettingsPages();
    EXPECT_FALSE(settings.SettingMemos[0]->toPlainText().isEmpty());
    EXPECT_FALSE(Command(w, QString::fromUtf8("重新载入所有数据"))->isEnabled());
    EXPECT_TRUE(settings.SettingIITab->isVisible());

    // The editor, asked for by the writer command, shows the templates.
    EXPECT_FALSE(w.PageBuilt(pgEditor));
    EXPECT_FALSE(w.EditorPage().HtmlButtons[0]->toolTip().isEmpty());
    EXPECT_TRUE(w.PageBuilt(pgEditor));
    EXPECT_FALSE(w.PageBuilt(pgHTML));
    for (const QString &file : files)
        QFile::remove(data + file);
}

// The page follows its button however the button goes down; the buttons
// follow the pages the menus show.
TEST(MainWindowTest, PageButtonsAndPagesStayInStep)
{
    SettingsSandbox sandbox;
    TTrevant w({"trevant"});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const char *hints[PageCount] = {"Telnet窗口", "纯文本窗口", "超文本浏览器", "文本编辑器", "设置I", "设置II"};
    QToolButton *buttons[PageCount];
    for (int i = 0; i < PageCount; ++i) {
        buttons[i] = CommandButton(w, QString::fromUtf8(hints[i]));
        ASSERT_TRUE(buttons[i]) << hints[i];
    }
    buttons[pgHTML]->setFocus();
    QTest::keyClick(buttons[pgHTML], Qt::Key_Space); // pressed from the keyboard
    EXPECT_EQ(w.ActivePage(), pgHTML);
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(buttons[pgSettingI]);
    ASSERT_TRUE(button && button->actionInterface());
    button->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(w.ActivePage(), pgSettingI);
    // Toggled again, the page's button stays down with its page.
    button->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(w.ActivePage(), pgSettingI);
    EXPECT_TRUE(buttons[pgSettingI]->isChecked());
    QTest::mouseClick(buttons[pgText], Qt::LeftButton);
    EXPECT_EQ(w.ActivePage(), pgText);
    w.ShowPage(pgEditor);
    EXPECT_TRUE(buttons[pgEditor]->isChecked());
    Pages(w)->setCurrentIndex(pgTerminal);
    EXPECT_TRUE(buttons[pgTerminal]->isChecked());
    EXPECT_FALSE(buttons[pgEditor]->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), w.Terminal());
}

// The colour box hands the keys back to the terminal when its list closes,
// even when it is closed with Esc.
TEST(MainWindowTest, ColourBoxDoesNotKeepTheFocus)
{
    SettingsSandbox sandbox;
    TTrevant w({"trevant"});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_EQ(QApplication::focusWidget(), w.Terminal());
    auto *colours = Control<QComboBox>(w, QString::fromUtf8("选择背景颜色"));
    ASSERT_TRUE(colours);
    const int colour = colours->currentIndex();
    QTest::mouseClick(colours, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return colours->view()->isVisible(); }));
    QTest::keyClick(colours->view(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !colours->view()->isVisible(); }));
    EXPECT_EQ(QApplication::focusWidget(), w.Terminal());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_G); // "Green" if the box had it
    EXPECT_EQ(colours->currentIndex(), colour);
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
    EXPECT_TRUE(Command(w, QString::fromUtf8("防止发呆"))->isChecked()); // the default, not the broken file's value

    // A key file that cannot be read, found at connect.
    QTemporaryDir data;
    QDir(data.path()).mkdir("xterm.kbd");
    w.State().AppPath = data.path() + "/";
    w.State().SiteAddr = "127.0.0.1";
    w.State().SitePort = "1";
    w.SessionCommands().Connect();
    EXPECT_TRUE(w.StatusText(2).startsWith(data.path() + "/xterm.kbd ignored ("));
    w.Terminal()->Disconnect();
}

// Text the BBS's character set cannot hold is not typed into the BBS; the
// status bar says why nothing happened.
TEST(MainWindowTest, RefusedInputIsShownInTheStatusBar)
{
    SettingsSandbox sandbox;
    TTrevant w({"trevant"});
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\xF0\x9F\x98\x80"));
    QApplication::sendEvent(w.Terminal(), &commit);
    EXPECT_TRUE(w.StatusText(1).contains(QString::fromUtf8("\xF0\x9F\x98\x80")));
    EXPECT_TRUE(w.StatusText(1).contains("GBK"));
}
