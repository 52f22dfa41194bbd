// The editor and the settings pages in the main window: "reload all"
// reaching the screen keywords, templates and buttons at once, and the pop-up
// editor opening once per BBS editor.

#include "app/trevant.h"
#include "article/bbsrig.h"
#include "editor/editorpage.h"
#include "settings/settingspages.h"
#include "session/modal.h"
#include "session/screenwatcher.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"
#include "testfiles.h"
#include "windowprobe.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace trevant;
using namespace trevant::test;

namespace {

struct TrevantWindow {
    QTemporaryDir settings;
    std::unique_ptr<TTrevant> w;
    QString appPath;

    explicit TrevantWindow(const QStringList &args = {"trevant"})
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        // The data folder a window started by a test finds.
        appPath = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  "/Trevant/";
        writeFile(appPath + "readme.txt", "");
        writeFile(appPath + "HTMLformat.txt", "<b>***</b>\r\n");
        writeFile(appPath + "ScreenKeywords.txt", "main-menu=MAINX\r\n");
        w = std::make_unique<TTrevant>(args);
    }
};

QByteArray g(const QString &text)
{
    return gbk::encode(text);
}

} // namespace

TEST(EditorWindowTest, ReloadAllTakesEffectInTheWindowAtOnce)
{
    TrevantWindow t;
    TTrevant &w = *t.w;
    ASSERT_EQ(w.State().AppPath, t.appPath);
    TSettingsPages &pages = w.SettingsPages();
    QAction *reloadAll = Command(w, QString::fromUtf8("修改设置后重新载入所有数据"));
    ASSERT_TRUE(reloadAll);
    EXPECT_FALSE(reloadAll->isEnabled());
    EXPECT_EQ(w.Watcher().Keywords[skMainMenu], QList<QByteArray>({"MAINX"}));
    EXPECT_TRUE(w.EditorPage().HtmlButtons[0]->toolTip().endsWith("<b>***</b>"));

    for (const auto &[tag, text] : {std::pair{5, "main-menu=MAINY"}, std::pair{1, "<i>***</i>"}}) {
        pages.SettingMemos[tag]->selectAll();
        pages.SettingMemos[tag]->insertPlainText(text);
    }
    EXPECT_TRUE(reloadAll->isEnabled());
    pages.btSave[5]->click();
    pages.btSave[1]->click();
    EXPECT_EQ(w.State().HTMLBtnList, QList<QByteArray>({"<b>***</b>"}));
    CommandButton(w, QString::fromUtf8("修改设置后重新载入所有数据"))->click();
    EXPECT_FALSE(reloadAll->isEnabled());
    EXPECT_EQ(w.Watcher().Keywords[skMainMenu], QList<QByteArray>({"MAINY"}));
    EXPECT_EQ(w.State().HTMLBtnList, QList<QByteArray>({"<i>***</i>"}));
    EXPECT_TRUE(w.EditorPage().HtmlButtons[0]->toolTip().endsWith("<i>***</i>"));
}

TEST(EditorWindowTest, PostWriterOpensOncePerBbsEditor)
{
    ScriptedBbs bbs;
    TrevantWindow t({"trevant", "-a", "127.0.0.1", "-p", bbs.port()});
    TTrevant &w = *t.w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Connected"; }));
    TEditorPage &editor = w.EditorPage();
    const QByteArray editorScreen = "\x1b[H\x1b[J" + g(QStringLiteral("编辑文章")) +
                                    "\x1b[24;1H" + g(QStringLiteral("【Ctrl-Q 求救】"));
    const QByteArray postMode = "\x1b[H\x1b[J" + g(QStringLiteral("转信 (Y/N)?"));

    w.activateWindow();
    w.Terminal()->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    bbs.send(editorScreen);
    ASSERT_TRUE(waitUntil([&] { return editor.PopUp() != nullptr; }));
    QDialog *first = editor.PopUp();
    EXPECT_EQ(editor.InputPanel->window(), first);
    EXPECT_EQ(w.State().BBSState, stPosting);
    // It comes up beside the BBS editor the user is typing into: not modal,
    // and the keyboard stays with the terminal.
    EXPECT_FALSE(first->isModal());
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &w; }));
    waitUntil([] { return false; }, 50); // and it stays so
    EXPECT_EQ(QApplication::activeWindow(), &w);
    EXPECT_EQ(QApplication::focusWidget(), w.Terminal());
    bbs.received.clear();
    QTest::keyClick(w.Terminal(), Qt::Key_Q);
    ASSERT_TRUE(waitUntil([&] { return bbs.received.endsWith("q"); }));
    // The BBS redraws its editor: the same window stays, no second one.
    bbs.send(editorScreen + " ");
    bbs.send(editorScreen + "  ");
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(editor.PopUp(), first);
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                            [](QWidget *tw) { return qobject_cast<QDialog *>(tw) && tw->isVisible(); }),
              1);

    // Posting from the pop-up types the text into the BBS and closes it.
    editor.meEditor->setPlainText(QStringLiteral("你好"));
    bbs.received.clear();
    editor.btPasteToTerm->click();
    EXPECT_FALSE(editor.PopUp());
    EXPECT_EQ(editor.InputPanel->parentWidget(), &editor);
    ASSERT_TRUE(waitUntil([&] { return bbs.received.endsWith(g(QStringLiteral("你好\r"))); }));

    // Still the same BBS editor: it does not open again.
    bbs.send(editorScreen);
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(editor.PopUp());
    // The BBS asks how to post: the next editor opens it again.
    bbs.send(postMode);
    ASSERT_TRUE(waitUntil([&] { return w.State().BBSState == stPostMode; }));
    bbs.send(editorScreen);
    ASSERT_TRUE(waitUntil([&] { return editor.PopUp() != nullptr; }));
    editor.PopUp()->reject();
    EXPECT_EQ(editor.InputPanel->parentWidget(), &editor);

    // The terminal's button opens it too.
    CommandButton(w, QString::fromUtf8("书写器"))->click();
    ASSERT_TRUE(editor.PopUp());
    editor.PopUp()->reject();
    ModalAnswerer answer; // the closed-session notice
    bbs.close();
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Disconnected"; }));
}
