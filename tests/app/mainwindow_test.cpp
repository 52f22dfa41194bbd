// The main window shell: caption, size, pages, status bar, the terminal's
// settings and the stored window geometry.

#include "app/trevant.h"
#include "telnet/tnemulvt.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace trevant;

namespace {

// Keeps the test's window settings away from the user's.
struct SettingsSandbox {
    QTemporaryDir dir;
    SettingsSandbox() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path()); }
};

} // namespace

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
