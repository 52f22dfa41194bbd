// The settings pages: start-up, the load question answered both ways,
// change marks, saving (a missing file stays missing, a failed save keeps
// the old file), and "reload all".

#include "editor/settingspages.h"
#include "session/modal.h"
#include "session/sessionstate.h"
#include "windowstub.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <csignal>
#include <sys/resource.h>

using namespace trevant;
using namespace trevant::test;

namespace {

// The data folder's files, all but the style sheet.
void writeDataFiles(const QString &appPath)
{
    writeFile(appPath + "HTMLAction.txt", "<html>\r\n");
    writeFile(appPath + "HTMLformat.txt", "<b>***</b>\r\n");
    writeFile(appPath + "ORVANEformat.txt", "[b]***[/b]\r\n");
    writeFile(appPath + "ReplaceRule.xml",
          "<ReplaceRules>\r\n<rule><p>:)</p><r>smile</r></rule>\r\n</ReplaceRules>\r\n");
    writeFile(appPath + "ScreenKeywords.txt", "main-menu=MAINX\r\n");
}

struct Pages {
    QTemporaryDir dir;
    TSessionState state;
    WindowStub window;
    TSettingsPages pages{state, window};
    bool reloadAll = true;
    int afterReload = 0;

    Pages()
    {
        state.AppPath = dir.path() + "/";
        writeDataFiles(state.AppPath);
        pages.EnableReloadAll = [this](bool on) { reloadAll = on; };
        pages.AfterReload = [this] { ++afterReload; };
        pages.FormCreate();
    }
    // The window takes the two tabs; here they are the test's to free.
    ~Pages()
    {
        delete pages.SettingITab;
        delete pages.SettingIITab;
    }
    QPlainTextEdit *memo(int tag) { return pages.SettingMemos[tag]; }
};

struct FileSizeLimit {
    rlimit old{};
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

} // namespace

TEST(SettingsPagesTest, StartUp)
{
    Pages t;
    const QStringList files = {"HTMLAction.txt", "HTMLformat.txt", "ORVANEformat.txt",
                               "ReplaceRule.xml", "css/style.css", "ScreenKeywords.txt"};
    for (int tag = 0; tag < TSettingsPages::GroupCount; ++tag) {
        EXPECT_EQ(t.pages.btLoad[tag]->toolTip(), files[tag]);
        EXPECT_EQ(t.pages.btSave[tag]->toolTip(), files[tag]);
        EXPECT_EQ(t.pages.btLoad[tag]->text(), QStringLiteral("更新"));
        EXPECT_EQ(t.pages.btSave[tag]->text(), QStringLiteral("保存"));
    }
    EXPECT_EQ(t.pages.Groups[3]->title(), QStringLiteral("替换规则(从彩色文本到超文本的转换)"));
    EXPECT_EQ(t.pages.Groups[3]->window(), t.pages.SettingIITab);
    EXPECT_EQ(t.memo(1)->toPlainText(), "<b>***</b>");
    EXPECT_EQ(t.state.HTMLBtnList, QList<QByteArray>({"<b>***</b>"}));
    EXPECT_EQ(t.state.ReplaceRules.size(), 1);
    // Loading a file counts as a change; the missing style sheet's box is
    // empty and its save button off. "Reload all" starts off.
    EXPECT_TRUE(t.pages.btSave[0]->isEnabled());
    EXPECT_EQ(t.memo(4)->toPlainText(), "");
    EXPECT_FALSE(t.pages.btSave[4]->isEnabled());
    EXPECT_FALSE(t.reloadAll);
    EXPECT_EQ(t.afterReload, 1);
    EXPECT_FALSE(t.memo(3)->tabChangesFocus());
}

TEST(SettingsPagesTest, LoadAsksWheneverTheBoxHoldsText)
{
    Pages t;
    writeFile(t.state.AppPath + "HTMLAction.txt", "<table\r\n<div\r\n");
    {
        ModalAnswerer cancel(QMessageBox::Cancel);
        t.pages.btLoad[0]->click();
        EXPECT_EQ(cancel.texts, QStringList({QStringLiteral("Trevant|放弃当前修改嘛？")}));
    }
    EXPECT_EQ(t.memo(0)->toPlainText(), "<html>");
    {
        ModalAnswerer ok(QMessageBox::Ok);
        t.pages.btLoad[0]->click();
        EXPECT_EQ(ok.texts.size(), 1);
    }
    EXPECT_EQ(t.memo(0)->toPlainText(), "<table\n<div");
    // An empty box is filled without a question; a missing file leaves the
    // box as it is.
    {
        ModalAnswerer none;
        t.memo(2)->clear();
        t.pages.btLoad[2]->click();
        EXPECT_EQ(t.memo(2)->toPlainText(), "[b]***[/b]");
        t.memo(4)->setPlainText("body {}");
        t.pages.btLoad[4]->click(); // asks, then finds no file
        EXPECT_EQ(none.texts.size(), 1);
        EXPECT_EQ(t.memo(4)->toPlainText(), "body {}");
    }
}

TEST(SettingsPagesTest, SaveThenReloadAll)
{
    Pages t;
    t.pages.btSave[3]->setEnabled(false);
    t.memo(3)->setPlainText(
        "<ReplaceRules>\n<rule><p>:)</p><r>smile</r></rule>\n<rule><p>:(</p><r>sad</r></rule>\n</ReplaceRules>");
    EXPECT_TRUE(t.pages.btSave[3]->isEnabled());
    EXPECT_TRUE(t.reloadAll);
    t.pages.btSave[3]->click();
    EXPECT_FALSE(t.pages.btSave[3]->isEnabled());
    EXPECT_TRUE(t.reloadAll);
    EXPECT_EQ(readFile(t.state.AppPath + "ReplaceRule.xml"),
              "<ReplaceRules>\r\n<rule><p>:)</p><r>smile</r></rule>\r\n"
              "<rule><p>:(</p><r>sad</r></rule>\r\n</ReplaceRules>\r\n");
    // Saved, but not yet in use.
    EXPECT_EQ(t.state.ReplaceRules.size(), 1);
    t.pages.btReloadAllClick();
    EXPECT_EQ(t.state.ReplaceRules.size(), 2);
    EXPECT_FALSE(t.reloadAll);
    EXPECT_EQ(t.afterReload, 2);

    // A file deleted from disk: reloading keeps the rules loaded before.
    QFile::remove(t.state.AppPath + "ReplaceRule.xml");
    t.pages.btReloadAllClick();
    EXPECT_EQ(t.state.ReplaceRules.size(), 2);
}

TEST(SettingsPagesTest, MissingFileStaysMissing)
{
    Pages t;
    t.memo(4)->setPlainText("body { color: red; }");
    ASSERT_TRUE(t.pages.btSave[4]->isEnabled());
    ModalAnswerer none;
    t.pages.btSave[4]->click();
    EXPECT_TRUE(none.texts.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(t.state.AppPath + "css/style.css"));
    EXPECT_FALSE(t.pages.btSave[4]->isEnabled());
    EXPECT_TRUE(t.window.status[1].contains("css/style.css"));
}

TEST(SettingsPagesTest, FailedSaveKeepsTheOldFileAndSaysWhy)
{
    Pages t;
    const QString file = t.state.AppPath + "HTMLAction.txt";
    t.memo(0)->setPlainText(QString(100000, 'x'));
    ModalAnswerer answer;
    {
        FileSizeLimit limit(4096);
        t.pages.btSave[0]->click();
    }
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_TRUE(answer.texts[0].startsWith(QStringLiteral("Trevant|无法保存 ") + file));
    EXPECT_EQ(readFile(file), "<html>\r\n");
    // Nothing was saved: the save button stays on.
    EXPECT_TRUE(t.pages.btSave[0]->isEnabled());

    // Text GBK cannot hold is saved only when the user agrees.
    t.memo(0)->setPlainText(QStringLiteral("<html> \U0001F600"));
    answer.answer = QMessageBox::Cancel;
    t.pages.btSave[0]->click();
    EXPECT_EQ(answer.texts.size(), 2);
    EXPECT_EQ(readFile(file), "<html>\r\n");
}

// The group being edited saves with Ctrl+S and reads its file again with
// F5, as its buttons do; the other groups are left alone.
TEST(SettingsPagesTest, KeysOfTheGroupBeingEdited)
{
    Pages p;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(p.pages.SettingITab);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QString file = p.pages.FileName(1);
    p.memo(1)->setFocus();
    p.memo(1)->setPlainText("<i>***</i>");
    p.memo(0)->setPlainText("<changed>");
    QTest::keyClick(p.memo(1), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(readFile(file), "<i>***</i>\r\n");
    EXPECT_FALSE(p.pages.btSave[1]->isEnabled());
    EXPECT_TRUE(p.pages.btSave[0]->isEnabled());

    writeFile(file, "<u>***</u>\r\n");
    ModalAnswerer answer; // "放弃当前修改嘛？" answered OK
    QTest::keyClick(p.memo(1), Qt::Key_F5);
    EXPECT_EQ(p.memo(1)->toPlainText(), "<u>***</u>");
    EXPECT_EQ(p.memo(0)->toPlainText(), "<changed>");
    layout->removeWidget(p.pages.SettingITab);
    p.pages.SettingITab->setParent(nullptr);
}
