// The settings pages: start-up, the load question answered both ways,
// change marks, saving (a missing file stays missing, a failed save keeps
// the old file), and "reload all".

#include "settings/settingsfiles.h"
#include "settings/settingspages.h"
#include "session/modal.h"
#include "session/sessionstate.h"
#include "windowstub.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTemporaryDir>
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
    // The user replaces the box's text, as by typing.
    void edit(int tag, const QString &text)
    {
        memo(tag)->selectAll();
        memo(tag)->insertPlainText(text);
    }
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
    // A box that holds just what its file holds has nothing to save; the
    // missing style sheet's box is empty. "Reload all" starts off.
    for (int tag = 0; tag < TSettingsPages::GroupCount; ++tag)
        EXPECT_FALSE(t.pages.btSave[tag]->isEnabled()) << tag;
    EXPECT_EQ(t.memo(4)->toPlainText(), "");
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
        t.edit(4, "body {}");
        t.pages.btLoad[4]->click(); // asks, then finds no file
        EXPECT_EQ(none.texts.size(), 1);
        EXPECT_EQ(t.memo(4)->toPlainText(), "body {}");
    }
}

TEST(SettingsPagesTest, SaveThenReloadAll)
{
    Pages t;
    EXPECT_FALSE(t.pages.btSave[3]->isEnabled());
    t.edit(3, 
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
    t.edit(4, "body { color: red; }");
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
    t.edit(0, QString(100000, 'x'));
    ModalAnswerer answer;
    {
        FileSizeLimit limit(4096);
        t.pages.btSave[0]->click();
    }
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_TRUE(answer.texts[0].startsWith(QStringLiteral("Trevant|无法保存 ") + file));
    EXPECT_TRUE(answer.texts[0].contains("File too large")) << answer.texts[0].toStdString();
    EXPECT_EQ(readFile(file), "<html>\r\n");
    // Nothing was saved: the save button stays on.
    EXPECT_TRUE(t.pages.btSave[0]->isEnabled());

    // Text GBK cannot hold is saved only when the user agrees.
    t.edit(0, QStringLiteral("<html> \U0001F600"));
    answer.answer = QMessageBox::Cancel;
    t.pages.btSave[0]->click();
    EXPECT_EQ(answer.texts.size(), 2);
    EXPECT_EQ(readFile(file), "<html>\r\n");
}

// A file the box cannot show (larger than the limit) is named with the
// reason beside its box, and nothing typed there can be saved over it.
TEST(SettingsPagesTest, FileTooLargeToShowIsNeverSavedOver)
{
    QTemporaryDir dir;
    const QString appPath = dir.path() + "/";
    writeDataFiles(appPath);
    const QString file = appPath + "HTMLformat.txt";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<b>***</b>\r\n");
        ASSERT_TRUE(f.resize(MaxTextFileSize + 1)); // sparse: no disk used
    }
    TSessionState state;
    state.AppPath = appPath;
    WindowStub window;
    TSettingsPages pages(state, window);
    pages.FormCreate();
    QPlainTextEdit *memo = pages.SettingMemos[1];
    EXPECT_EQ(memo->toPlainText(), "");
    EXPECT_TRUE(pages.Notices[1]->isVisibleTo(pages.SettingITab));
    EXPECT_TRUE(pages.Notices[1]->text().contains(QStringLiteral("文件太大"))) << pages.Notices[1]->text().toStdString();
    EXPECT_TRUE(memo->isReadOnly());
    memo->setFocus();
    QTest::keyClicks(memo, "x");
    memo->insertPlainText("y");
    EXPECT_FALSE(pages.btSave[1]->isEnabled());
    pages.btSave4Click(1);
    EXPECT_EQ(QFileInfo(file).size(), MaxTextFileSize + 1);
    // Once the file is small again, "更新" shows it and editing works.
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(12));
    }
    ModalAnswerer ok;
    pages.btLoad4Click(1);
    EXPECT_EQ(memo->toPlainText(), "<b>***</b>");
    EXPECT_FALSE(memo->isReadOnly());
    EXPECT_FALSE(pages.Notices[1]->isVisibleTo(pages.SettingITab));
    EXPECT_FALSE(pages.btSave[1]->isEnabled());
    delete pages.SettingITab;
    delete pages.SettingIITab;
}

// A file with bytes that are no GBK text: Save stays off until the user
// edits, and saving asks first, since those bytes cannot be written back.
// An edit undone leaves nothing to save again.
TEST(SettingsPagesTest, SaveFollowsTheUsersEdits)
{
    Pages t;
    const QString file = t.state.AppPath + "HTMLformat.txt";
    const QByteArray binary("\x89PNG\r\n\x1a\n\xff\xfe\x00\x01", 12);
    writeFile(file, binary);
    {
        ModalAnswerer ok;
        t.pages.btLoad[1]->click();
    }
    EXPECT_FALSE(t.pages.btSave[1]->isEnabled());
    EXPECT_TRUE(t.pages.Notices[1]->isVisibleTo(t.pages.SettingITab));
    t.memo(1)->moveCursor(QTextCursor::End);
    t.memo(1)->insertPlainText("x");
    EXPECT_TRUE(t.pages.btSave[1]->isEnabled());
    {
        ModalAnswerer cancel(QMessageBox::Cancel);
        t.pages.btSave[1]->click();
        ASSERT_EQ(cancel.texts.size(), 1);
        EXPECT_TRUE(cancel.texts[0].contains(QStringLiteral("不是GBK文字的字节")));
    }
    EXPECT_EQ(readFile(file), binary);
    t.memo(1)->undo();
    EXPECT_FALSE(t.pages.btSave[1]->isEnabled());

    // A clean file: an edit and its save.
    t.edit(2, "[i]***[/i]");
    EXPECT_TRUE(t.pages.btSave[2]->isEnabled());
    t.pages.btSave[2]->click();
    EXPECT_FALSE(t.pages.btSave[2]->isEnabled());
    EXPECT_EQ(readFile(t.state.AppPath + "ORVANEformat.txt"), "[i]***[/i]\r\n");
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
    p.edit(1, "<i>***</i>");
    p.edit(0, "<changed>");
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
