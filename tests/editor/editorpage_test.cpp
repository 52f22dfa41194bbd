// The editor page: format buttons at the caret, the question box, the
// emoticon panel and its library list, preview, posting into the BBS over
// a loopback connection, and the shipped templates and pictures.

#include "text/ansihtml.h"
#include "article/bbsrig.h"
#include "editor/editorpage.h"
#include "editor/emoticons.h"
#include "editor/iconpanel.h"
#include "settings/settingsfiles.h"
#include "text/articlepage.h"
#include "session/modal.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"
#include "smalldisk.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QInputDialog>
#include <QMovie>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace trevant;
using namespace trevant::test;

namespace {

const QString Data = QStringLiteral(TREVANT_SOURCE_DIR "/data/");

void copy(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
}

struct Page {
    QTemporaryDir dir;
    TSessionState state;
    WindowStub window;
    TTnEmulVT term;
    TEditorPage page{state, term, window};
    QList<QByteArray> previews;

    Page()
    {
        state.AppPath = dir.path() + "/";
        page.Preview = [this](const QByteArray &text) { previews << text; };
        page.resize(745, 500);
        page.show();
    }
    QString text() const { return page.meEditor->toPlainText(); }
};

// Answers the next input box: records its caption and prompt, then enters
// the answer (or cancels when there is none).
struct InputBoxAnswer : QObject {
    QString caption, prompt;
    QTimer timer;
    explicit InputBoxAnswer(const std::optional<QString> &answer)
    {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [this, answer] {
            auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!box)
                return;
            caption = box->windowTitle();
            prompt = box->labelText();
            if (answer) {
                box->setTextValue(*answer);
                box->accept();
            } else {
                box->reject();
            }
        });
        timer.start();
    }
};

} // namespace

TEST(EditorPageTest, FormatButtonsInsertAtTheCaret)
{
    Page t;
    t.state.HTMLBtnList = {"<p align=left>***</p>", "", "<font size=%SIZE% color=%COLOR%>***</font>"};
    t.state.LBBtnList = {"[list]\\n[*]\\n[/list]"};
    t.page.meEditor->setPlainText("one TWO three");
    QTextCursor c = t.page.meEditor->textCursor();
    c.setPosition(4);
    c.setPosition(7, QTextCursor::KeepAnchor);
    t.page.meEditor->setTextCursor(c);

    // The question, through the real input box: the button's hint is its caption.
    {
        InputBoxAnswer answer(QStringLiteral("你好"));
        t.page.HtmlButtons[0]->click();
        EXPECT_EQ(answer.caption, QStringLiteral("左侧对齐的段落"));
        EXPECT_EQ(answer.prompt, QStringLiteral("请输入URL或文字内容"));
    }
    EXPECT_EQ(t.text(), QStringLiteral("one <p align=left>你好</p> three"));
    // Cancelled: nothing changes.
    {
        InputBoxAnswer cancel(std::nullopt);
        t.page.HtmlButtons[0]->click();
    }
    EXPECT_EQ(t.text(), QStringLiteral("one <p align=left>你好</p> three"));

    // The side panel's choices; an empty template only removes the selection.
    t.page.AskText = [](const QString &) { return QByteArray("x"); };
    t.page.CurrSize->setCurrentText("5");
    t.page.CurrColor->setCurrentIndex(12);
    t.page.meEditor->selectAll();
    t.page.HtmlButtons[2]->click();
    EXPECT_EQ(t.text(), "<font size=5 color=Blue>x</font>");
    t.page.meEditor->selectAll();
    t.page.HtmlButtons[1]->click();
    EXPECT_EQ(t.text(), "");
    // The board row's line breaks make lines; Tags past the list do nothing.
    t.page.BoardButtons[0]->click();
    EXPECT_EQ(t.text(), "[list]\n[*]\n[/list]");
    t.page.HtmlButtons[25]->click();
    t.page.BoardButtons[20]->click();
    EXPECT_EQ(t.text(), "[list]\n[*]\n[/list]");
}

TEST(EditorPageTest, PicturePanelAndLibraries)
{
    Page t;
    const QString icons = t.state.AppPath + "icon/";
    copy(Data + "icon/01.gif", icons + "01.gif");
    copy(Data + "icon/02.gif", icons + "02.gif");
    copy(Data + "icon/emot/blink.gif", icons + "face/a.b.gif");
    QFile broken(icons + "face/z.gif");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();

    t.page.cbIconChange(true);
    QList<TIconPicture *> pictures = t.page.Icons->Pictures();
    ASSERT_EQ(pictures.size(), 2);
    const int width = t.page.Icons->viewport()->width();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(pictures[i]->geometry(), QRect(PanelCellPos(i, width), QSize(19, 19)));
        EXPECT_FALSE(pictures[i]->movie()->currentPixmap().isNull());
    }
    EXPECT_EQ(pictures[0]->toolTip(), "[:01:]");
    EXPECT_EQ(pictures[1]->toolTip(), "[:02:]");
    t.page.meEditor->setPlainText("ab");
    QTextCursor c = t.page.meEditor->textCursor();
    c.setPosition(1);
    t.page.meEditor->setTextCursor(c);
    QTest::mouseClick(pictures[1], Qt::LeftButton);
    EXPECT_EQ(t.text(), "a[:02:]b");

    // Another library: its code names it; a file that is no picture is
    // left out and named.
    ModalAnswerer answer;
    t.page.cbIcon->setCurrentText("face");
    pictures = t.page.Icons->Pictures();
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0]->toolTip(), "[:face\\a:]");
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_TRUE(answer.texts[0].contains("z.gif"));

    // A library without pictures says so; the panel stays empty.
    t.page.cbIcon->setCurrentText("E");
    EXPECT_TRUE(t.page.Icons->Pictures().isEmpty());
    ASSERT_EQ(answer.texts.size(), 2);
    EXPECT_EQ(answer.texts[1], QStringLiteral("Trevant|该目录下没有图片文件(*.gif)"));

    // The library list editor: the box's items in, the edited lines out.
    t.page.ToolbarButton9711Click();
    ASSERT_TRUE(t.page.EditorBox->isVisible());
    EXPECT_EQ(t.page.EditMe->toPlainText(), QStringLiteral("E\nT\nface\nemot\n默认"));
    t.page.EditMe->setPlainText(QStringLiteral("face\n\n  mine \n默认"));
    t.page.EditorBox->hide();
    ASSERT_EQ(t.page.cbIcon->count(), 3);
    EXPECT_EQ(t.page.cbIcon->itemText(1), "mine");
    // The library shown ("E") is gone: the first one is shown instead.
    EXPECT_EQ(t.page.cbIcon->currentText(), "face");
    EXPECT_EQ(t.page.Icons->Pictures().size(), 1);
}

TEST(EditorPageTest, PreviewKeepsTheLines)
{
    Page t;
    EXPECT_FALSE(t.page.btPreview->isVisible());
    t.page.meEditor->setPlainText(QStringLiteral("第一行\n[:01:]"));
    EXPECT_TRUE(waitUntil([&] { return t.page.btPreview->isVisible(); }));
    t.page.btPreview->click();
    ASSERT_EQ(t.previews.size(), 1);
    // Its lines stay lines on the page.
    EXPECT_EQ(t.previews[0], gbk::encode(QStringLiteral("第一行<br>\r\n[:01:]\r\n")));
    t.page.meEditor->clear();
    EXPECT_TRUE(waitUntil([&] { return !t.page.btPreview->isVisible(); }));
}

TEST(EditorPageTest, PostsOnlyWhileTheBbsEditorIsOpen)
{
    Page t;
    const QString post = QStringLiteral("标题\n\n正文 text");
    t.page.meEditor->setPlainText(post);
    ModalAnswerer answer;
    // Not connected.
    t.state.BBSState = stPosting;
    t.page.btPasteToTerm->click();
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_EQ(answer.texts[0], "Trevant|You are not online or not in posting state!");
    EXPECT_EQ(t.text(), post);

    ScriptedBbs bbs;
    t.term.SetHostName("127.0.0.1");
    t.term.Port = bbs.port();
    t.term.Connect();
    ASSERT_TRUE(waitUntil([&] { return t.term.IsConnected(); }));
    waitUntil([] { return false; }, 50);
    bbs.received.clear(); // whatever the telnet layer said first

    // Connected, but the BBS is elsewhere.
    t.state.BBSState = stReading;
    t.page.btPasteToTerm->click();
    EXPECT_EQ(answer.texts.size(), 2);
    EXPECT_EQ(t.text(), post);
    EXPECT_TRUE(bbs.received.isEmpty());

    // In the BBS editor: GBK, every line ended by CR, the editor emptied.
    t.state.BBSState = stPosting;
    t.page.btPasteToTerm->click();
    EXPECT_EQ(t.text(), "");
    const QByteArray expected = gbk::encode(QStringLiteral("标题\r\r正文 text\r"));
    ASSERT_TRUE(waitUntil([&] { return bbs.received.size() >= expected.size(); }));
    EXPECT_EQ(bbs.received, expected);

    // A long post arrives whole, in pieces that keep the window running.
    bbs.received.clear();
    QString longPost;
    for (int i = 0; i < 400; ++i)
        longPost += QStringLiteral("第%1行：中文内容 line\n").arg(i);
    t.page.meEditor->setPlainText(longPost);
    t.page.btPasteToTerm->click();
    EXPECT_TRUE(t.page.Sender.Busy()); // the rest follows on the event loop
    const QByteArray longBytes = PostBytes(longPost);
    ASSERT_TRUE(waitUntil([&] { return bbs.received.size() >= longBytes.size(); }));
    EXPECT_EQ(bbs.received, longBytes);
    EXPECT_EQ(answer.texts.size(), 2);
}

TEST(EditorPageTest, ConnectionLostWhilePostingGivesTheTextBack)
{
    Page t;
    ScriptedBbs bbs;
    t.term.SetHostName("127.0.0.1");
    t.term.Port = bbs.port();
    t.term.Connect();
    ASSERT_TRUE(waitUntil([&] { return t.term.IsConnected(); }));
    t.state.BBSState = stPosting;
    const QString post = QString(5000, QChar(0x6587)) + "\nend";
    t.page.meEditor->setPlainText(post);
    ModalAnswerer answer;
    t.page.btPasteToTerm->click();
    t.page.meEditor->setPlainText("written since");
    t.term.Disconnect();
    ASSERT_TRUE(waitUntil([&] { return !answer.texts.isEmpty(); }));
    EXPECT_TRUE(answer.texts[0].contains(QStringLiteral("全文已放回编辑器")));
    EXPECT_EQ(t.text(), post + "\nwritten since");
}

// A GBK file opens as its text; bytes that are no GBK text (here a
// character cut in half at the end) are named in the status bar.
TEST(EditorPageTest, OpenedFileThatIsNoCleanGbkSaysSo)
{
    Page t;
    const struct {
        QByteArray bytes;
        QString text;
        bool warned;
    } cases[] = {
        {"\xD6\xD0\xCE\xC4\r\nBBS\r\n", QString::fromUtf8("中文\nBBS"), false},
        {"\xD6\xD0\xCE", QString::fromUtf8("中"), true},
    };
    for (const auto &c : cases) {
        const QString name = t.dir.filePath("post.txt");
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        t.window.status[1].clear();
        ASSERT_TRUE(t.page.OpenFile(name));
        EXPECT_TRUE(t.text().startsWith(c.text)) << t.text().toStdString();
        EXPECT_EQ(t.window.status[1].contains(name), c.warned) << t.window.status[1].toStdString();
    }
}

// The HTML row's line break (CR LF) and the board row's (LF) stay apart in
// the editor and in what it saves; to the BBS each is one Enter.
TEST(EditorPageTest, HtmlAndBoardLineBreaksStayApart)
{
    Page t;
    t.state.HTMLBtnList = {"h1\\nh2"};
    t.state.LBBtnList = {"b1\\nb2"};
    t.page.HtmlButtons[0]->click();
    t.page.BoardButtons[0]->click();
    EXPECT_EQ(t.text(), "h1\nh2b1\nb2"); // both show as line breaks
    EXPECT_EQ(t.page.EditorText(), "h1\r\nh2b1\nb2\r\n");
    const QString file = t.dir.filePath("post.txt");
    ASSERT_TRUE(t.page.SaveFile(file));
    EXPECT_EQ(readFile(file), "h1\r\nh2b1\nb2\r\n");
    EXPECT_EQ(PostBytes(t.text()), "h1\rh2b1\rb2\r");
}

// Characters GBK cannot hold would be saved as "?": the user is asked
// first, as on the settings pages.
TEST(EditorPageTest, SavingAsksBeforeCharactersAreLost)
{
    Page t;
    const QString file = t.dir.filePath("post.txt");
    t.page.meEditor->setPlainText(QStringLiteral("笑 \U0001F600"));
    {
        ModalAnswerer cancel(QMessageBox::Cancel);
        EXPECT_FALSE(t.page.SaveFile(file));
        ASSERT_EQ(cancel.texts.size(), 1);
        EXPECT_TRUE(cancel.texts[0].contains(QStringLiteral("GBK无法表示"))) << cancel.texts[0].toStdString();
    }
    EXPECT_FALSE(QFile::exists(file));
    ModalAnswerer ok;
    EXPECT_TRUE(t.page.SaveFile(file));
    EXPECT_EQ(readFile(file), gbk::encode(QStringLiteral("笑 ?\r\n")));
    // Clean GBK text is saved without a question.
    t.page.meEditor->setPlainText(QStringLiteral("笑"));
    EXPECT_TRUE(t.page.SaveFile(file));
    EXPECT_EQ(ok.texts.size(), 1);
}

// A full disk: the old file stays and the message gives the system's reason.
TEST(EditorPageTest, SaveOnAFullDiskSaysWhy)
{
    const QString disk = SmallDisk::Folder();
    if (disk.isEmpty())
        return SmallDisk::RunInside(64);
    Page t;
    const QString file = disk + "/post.txt";
    t.page.meEditor->setPlainText("old");
    ASSERT_TRUE(t.page.SaveFile(file));
    t.page.meEditor->setPlainText(QString(200000, 'x'));
    ModalAnswerer answer;
    EXPECT_FALSE(t.page.SaveFile(file));
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_TRUE(answer.texts[0].contains("No space left on device")) << answer.texts[0].toStdString();
    EXPECT_EQ(readFile(file), "old\r\n");
}

// An 80-column post lines up as the BBS shows it: a fixed pitch, and a
// Chinese character as wide as two Latin ones.
TEST(EditorPageTest, FixedPitchFont)
{
    Page t;
    const QFontMetrics m(t.page.meEditor->font());
    EXPECT_EQ(m.horizontalAdvance('i'), m.horizontalAdvance('M'));
    EXPECT_EQ(m.horizontalAdvance(QStringLiteral("中")), 2 * m.horizontalAdvance('M'));
}

// A library of more pictures than the process may have files open: every
// picture shows, and files can still be opened afterwards (the connection
// needs one). A named pipe among the pictures does not hold anything up.
TEST(EditorPageTest, LargeLibraryHoldsNoFilesOpen)
{
    Page t;
    const QString library = t.state.AppPath + "icon/many/";
    QDir().mkpath(library);
    const QByteArray gif = readFile(Data + "icon/01.gif");
    constexpr int Count = 300;
    for (int i = 0; i < Count; ++i)
        writeFile(library + QString::number(i) + ".gif", gif);
    ASSERT_EQ(mkfifo(QFile::encodeName(library + "x.gif").constData(), 0600), 0);

    const int open = int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    low.rlim_cur = rlim_t(open + 64); // far fewer than the pictures
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    ModalAnswerer answer; // pictures left out would be named in a box
    t.page.cbIcon->addItem("many");
    t.page.cbIcon->setCurrentText("many");
    const qsizetype shown = t.page.Icons->Pictures().size();
    QFile probe(t.dir.filePath("probe"));
    const bool canOpen = probe.open(QIODevice::WriteOnly);
    probe.close();
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(shown, Count);
    EXPECT_TRUE(canOpen);
    EXPECT_TRUE(answer.texts.isEmpty()) << answer.texts.join('\n').toStdString();
}

TEST(EditorPageTest, PopUpBorrowsThePanel)
{
    Page t;
    QWidget *panel = t.page.InputPanel;
    t.page.btEditorClick();
    QDialog *popUp = t.page.PopUp();
    ASSERT_TRUE(popUp);
    EXPECT_TRUE(popUp->isVisible());
    EXPECT_TRUE(popUp->isModal());
    EXPECT_EQ(panel->parentWidget(), popUp);
    const QRect desk = popUp->screen()->availableGeometry();
    EXPECT_EQ(popUp->size(), QSize(desk.width() * 2 / 3, desk.height() * 2 / 3));
    // A second call brings the same window forward.
    t.page.btEditorClick();
    EXPECT_EQ(t.page.PopUp(), popUp);

    // Preview acts, then closes the window; the panel goes home.
    t.page.meEditor->setPlainText("x");
    t.page.btPreview->click();
    EXPECT_EQ(t.previews.size(), 1);
    EXPECT_FALSE(t.page.PopUp());
    EXPECT_EQ(panel->parentWidget(), &t.page);
    EXPECT_TRUE(panel->isVisible());

    // The library list editor opens over the pop-up, and outlives it.
    t.page.btEditorClick();
    ASSERT_TRUE(t.page.PopUp());
    t.page.ToolbarButton9711Click();
    EXPECT_EQ(t.page.EditorBox->parentWidget(), t.page.PopUp());
    EXPECT_TRUE(t.page.EditorBox->isVisible());
    // Closed by the user (Escape) the same way.
    QTest::keyClick(t.page.PopUp(), Qt::Key_Escape);
    EXPECT_FALSE(t.page.PopUp());
    EXPECT_EQ(panel->parentWidget(), &t.page);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(t.page.EditorBox->parentWidget(), &t.page);
    t.page.ToolbarButton9711Click();
    EXPECT_TRUE(t.page.EditorBox->isVisible());
    // The page may go while its pop-up is open.
    t.page.btEditorClick();
    t.page.ToolbarButton9711Click();
}

TEST(EditorPageTest, ShippedTemplatesAndPictures)
{
    // One template per button, each with something to insert.
    const QList<QByteArray> html = ParseKeywordList(ReadTextFile(Data + "HTMLformat.txt").Bytes);
    const QList<QByteArray> board = ParseKeywordList(ReadTextFile(Data + "ORVANEformat.txt").Bytes);
    ASSERT_EQ(html.size(), TEditorPage::HtmlButtonCount);
    ASSERT_EQ(board.size(), TEditorPage::BoardButtonCount);
    for (const QByteArray &line : html + board)
        EXPECT_FALSE(line.trimmed().isEmpty());
    EXPECT_TRUE(html[14].contains("%NAME%") && html[14].contains("%SIZE%"));
    EXPECT_TRUE(board[12].contains("%COLOR%"));

    // Every library has readable pictures, and the shipped replace rules
    // turn each picture's code into that very file.
    const TReplaceRules rules = LoadReplaceRules(Data + "ReplaceRule.xml");
    for (const QString &library : StandardLibraries()) {
        const QString folder = LibraryFolder(Data, library);
        const QStringList files = LibraryPictures(folder);
        EXPECT_GE(files.size(), 10) << library.toStdString();
        for (const QString &file : files) {
            QImageReader reader(folder + file);
            EXPECT_EQ(reader.read().size(), QSize(19, 19)) << file.toStdString();
            QByteArray page = gbk::encode(EmoticonCode(library, file));
            ApplyReplaceRules(page, rules, gbk::encode(Data));
            const auto m = QRegularExpression("src=\"([^\"]*)\"").match(gbk::decode(page));
            ASSERT_TRUE(m.hasMatch()) << page.toStdString();
            EXPECT_TRUE(QFileInfo(m.captured(1)).isFile()) << m.captured(1).toStdString();
        }
    }
}
