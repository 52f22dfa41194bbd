// The journeys a user takes with Trevant, end to end: the real program
// window (offscreen) connected to a real trevant-demobbs process on a free
// loopback port, serving a fresh content folder. Each journey is checked
// where the user meets it: the terminal screen, the status bar, the HTML
// page and the files written.
//
// The window's data folder is filled from data/ as an installed program
// fills the user's, in a folder whose name holds a quote and an ampersand,
// so that the article pages must name their style sheet correctly.

#include "../session/modal.h"
#include "addressbook/wdaddress.h"
#include "app/trevant.h"
#include "article/puretextpage.h"
#include "editor/editorpage.h"
#include "eventwait.h"
#include "session/sessionstate.h"
#include "telnet/tncnx.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"
#include "webview/browserpage.h"
#include "webview/webbrowserctl.h"
#include "zmodem/zstatdlg.h"
#include "zmodem/zstatus.h"
#include "demobbsprocess.h"
#include "windowprobe.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <numeric>
#include <set>

using namespace trevant;
using namespace trevant::test;

namespace {

// Generous: the machine is shared, and the first page of the web engine
// takes its time.
constexpr int Patience = 20000;

QByteArray G(const char *utf8)
{
    return gbk::encode(QString::fromUtf8(utf8));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The session's screen as the recogniser reads it: rows of GBK bytes.
class Screen
{
public:
    explicit Screen(TTrevant &w) : w(w) {}

    QByteArray row(int r) const { return QByteArray(w.Terminal()->ReadLine(r)->text()); }
    bool rowHas(int r, const char *utf8) const { return row(r).contains(G(utf8)); }
    bool has(const char *utf8) const
    {
        for (int r = 0; r < w.Terminal()->GetRows(); ++r)
            if (rowHas(r, utf8))
                return true;
        return false;
    }
    bool waitFor(const char *utf8) const
    {
        return waitUntil([&] { return has(utf8); }, Patience);
    }
    bool waitRow(int r, const char *utf8) const
    {
        return waitUntil([&] { return rowHas(r, utf8); }, Patience);
    }
    // Waits for the state's name in status panel 2.
    bool waitState(const char *utf8) const
    {
        return waitUntil([&] { return w.StatusText(2) == QString::fromUtf8(utf8); }, Patience);
    }
    // The BBS's last row: the last of the rows Trevant tells it of.
    int bottom() const { return w.Terminal()->TelnetCnx->WindowSize.y() - 1; }

    // Keys as the user types them, through the terminal's key map.
    void type(const char *ascii) const { QTest::keyClicks(w.Terminal(), ascii); }
    // A menu item: its letter, then Enter.
    void choose(const char *letter) const
    {
        type(letter);
        press(Qt::Key_Return);
    }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) const
    {
        QTest::keyClick(w.Terminal(), key, mods);
    }
    // Ctrl and a letter, with the control character the keyboard gives.
    void ctrl(char letter) const
    {
        QTest::sendKeyEvent(QTest::Click, w.Terminal(), Qt::Key(Qt::Key_A + (letter - 'A')),
                            QString(QChar(letter - 'A' + 1)), Qt::ControlModifier);
    }
    // Chinese as the input method commits it.
    void write(const char *utf8) const
    {
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8(utf8));
        QApplication::sendEvent(w.Terminal(), &commit);
    }

private:
    TTrevant &w;
};

// The numbers of the article's numbered lines ("第 NNN 行") in the text, in
// the order they stand there.
QList<int> numberedLines(const QByteArray &text)
{
    QList<int> numbers;
    const QByteArray mark = G("第 ");
    for (qsizetype at = text.indexOf(mark); at >= 0; at = text.indexOf(mark, at + 1)) {
        const QByteArray digits = text.mid(at + mark.size(), 3);
        bool ok = false;
        const int n = digits.toInt(&ok);
        if (ok && digits.size() == 3 && text.mid(at + mark.size() + 3, 3) == G(" 行"))
            numbers << n;
    }
    return numbers;
}

class Journey : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.filePath("config"));
        const QString dataHome = home.filePath(QString::fromUtf8("数据 \"A&B\""));
        appPath = dataHome + "/Trevant";
        copyTree(TREVANT_SOURCE_DIR "/data", appPath);
        qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
        ASSERT_TRUE(demo.start());
    }

    // The window, shown, with the given command line.
    TTrevant &openWindow(QStringList args = {})
    {
        args.prepend("trevant");
        window = std::make_unique<TTrevant>(args);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_EQ(window->State().AppPath, appPath + '/');
        return *window;
    }

    // From the main menu to the article list of the board Test. The BBS's
    // menus move to an item on its letter and open it on Enter.
    void openTestBoard(const Screen &s)
    {
        s.choose("E");
        ASSERT_TRUE(s.waitState("分类讨论区"));
        s.choose("0");
        ASSERT_TRUE(s.waitState("讨论区列表"));
        s.press(Qt::Key_Return);
        ASSERT_TRUE(s.waitState("文章列表"));
        ASSERT_TRUE(s.rowHas(0, "讨论区 [Test]"));
    }

    // Logs in as guest on the login screen.
    void login(const Screen &s)
    {
        ASSERT_TRUE(s.waitFor("请输入帐号"));
        s.type("guest");
        s.press(Qt::Key_Return);
        ASSERT_TRUE(s.waitState("主选单"));
        ASSERT_TRUE(s.rowHas(0, "主选单"));
    }

    QTemporaryDir home;
    QString appPath;
    DemoBbs demo{home.filePath("bbs")};
    std::unique_ptr<TTrevant> window;
};

} // namespace

// The address book's demonstration entry, pointed at this demo's port;
// the walk from the main menu to the long coloured article, read page by
// page; then the whole article downloaded into the HTML page.
TEST_F(Journey, WalkReadAndDownloadTheLongArticle)
{
    TTrevant &w = openWindow();
    Screen s(w);

    // The book opens on its entries; the demonstration site is picked, its
    // port rewritten, and Connect pressed.
    bool picked = false;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *book = qobject_cast<TwdAddress *>(QApplication::activeModalWidget());
        if (!book || picked)
            return;
        picked = true;
        const auto items = book->lbAddressBook->findItems(QString::fromUtf8("Trevant 演示站"), Qt::MatchExactly);
        if (items.size() != 1) {
            ADD_FAILURE() << "the demonstration entry is not in the book";
            book->reject();
            return;
        }
        book->lbAddressBook->setCurrentItem(items.first());
        book->lbAddressBookClick();
        EXPECT_EQ(book->edBBSAddr->text(), "127.0.0.1");
        EXPECT_EQ(book->edBBSPort->text(), "2323");
        book->edBBSPort->setText(QString::number(demo.port));
        book->ConnectButton->click();
    });
    answer.start();
    CommandButton(w, QString::fromUtf8("地址簿"))->click();
    answer.stop();
    ASSERT_TRUE(picked) << "the address book did not open";
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Connected"; }, Patience));
    EXPECT_EQ(w.windowTitle(), "Trevant - 127.0.0.1");

    // The walk: main menu, board categories, a board list, an article list.
    login(s);
    openTestBoard(s);
    s.press(Qt::Key_Home);
    ASSERT_TRUE(waitUntil([&] { return s.row(3).startsWith('>') && s.rowHas(3, "【长文】"); }, Patience));

    // Page by page: every page but the last says more follows, the last
    // is the reader's own; every numbered line shows on some page, in its
    // colours, and the rows below the host's stay blank.
    s.press(Qt::Key_Return);
    ASSERT_TRUE(s.waitState("下面还有"));
    std::set<int> seen;
    int pages = 0;
    for (;;) {
        ++pages;
        ASSERT_TRUE(s.rowHas(s.bottom(), "下面还有喔") || s.rowHas(s.bottom(), "阅读文章"));
        for (int r = s.bottom() + 1; r < w.Terminal()->GetRows(); ++r)
            EXPECT_EQ(s.row(r).trimmed(), "") << "page " << pages << ", row " << r;
        for (int r = 0; r < s.bottom(); ++r) {
            const QByteArray row = s.row(r);
            for (int n : numberedLines(row))
                seen.insert(n);
            // Every tenth line stands on blue in bright white.
            if (row.startsWith(G(" 第 ")) && numberedLines(row).value(0) % 10 == 0) {
                EXPECT_EQ(w.Terminal()->ReadLine(r)->Attrs[1], 0x4F) << row.constData();
            }
        }
        if (w.State().BBSState == stArticleEnd)
            break;
        ASSERT_LT(pages, 20);
        const QByteArray before = s.row(s.bottom());
        s.type(" ");
        ASSERT_TRUE(waitUntil([&] { return s.row(s.bottom()) != before; }, Patience));
        ASSERT_TRUE(waitUntil([&] {
            return w.State().BBSState == stMoreBelow || w.State().BBSState == stArticleEnd;
        }, Patience));
    }
    EXPECT_EQ(w.StatusText(2), QString::fromUtf8("文章结束"));
    EXPECT_TRUE(s.has("全文完"));
    EXPECT_GE(pages, 6);
    EXPECT_EQ(seen.size(), 120u);
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), 120);

    // Back on the list, on the article just read: the whole of it, fetched
    // page by page, becomes the HTML page.
    s.press(Qt::Key_Left);
    ASSERT_TRUE(s.waitState("文章列表"));
    ASSERT_TRUE(waitUntil([&] { return s.row(3).startsWith('>'); }, Patience));
    CommandButton(w, QString::fromUtf8("下载文章全文"))->click(); // returns when the download is done
    EXPECT_TRUE(w.StatusText(1).startsWith(QString::fromUtf8("下载完成"))) << w.StatusText(1).toStdString();
    EXPECT_EQ(w.ActivePage(), pgHTML);
    QList<int> all(120);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(numberedLines(w.PureTextPage().Buffer().Text()), all)
        << "every numbered line once, in order";

    ASSERT_TRUE(waitUntil([&] { return w.StatusText(1) == "Document Complete"; }, Patience));
    QString body;
    w.BrowserPage()->BodySource([&](const QString &b) { body = b; });
    ASSERT_TRUE(waitUntil([&] { return !body.isEmpty(); }, Patience));
    EXPECT_EQ(numberedLines(gbk::encode(body)), all);
    for (const char *status : {"下面还有", "阅读文章", "第("})
        EXPECT_FALSE(body.contains(QString::fromUtf8(status))) << status;
    // In the BBS's colours, and with the article's blank lines.
    EXPECT_TRUE(body.contains(QString::fromUtf8("第 001 行：<font color=\"green\">")));
    EXPECT_TRUE(body.contains(QString::fromUtf8("全文下载。\n\n"))) << body.toStdString();
    // The style sheet came from the data folder, quote and ampersand and all.
    QVariant background;
    w.BrowserPage()->WebBrowser1()->page()->runJavaScript(
        "getComputedStyle(document.body).backgroundColor", QWebEngineScript::ApplicationWorld,
        [&](const QVariant &v) { background = v; });
    ASSERT_TRUE(waitUntil([&] { return background.isValid(); }, Patience));
    EXPECT_EQ(background.toString(), "rgb(24, 28, 36)");
}

// Started on page 3 or at the article's end, the download fetches the
// article from its first page: the same text as from the list.
TEST_F(Journey, DownloadFromAnyPageOfTheArticleGivesTheSameArticle)
{
    TTrevant &w = openWindow({"-a", "127.0.0.1", "-p", QString::number(demo.port)});
    Screen s(w);
    login(s);
    openTestBoard(s);
    s.press(Qt::Key_Home);
    ASSERT_TRUE(waitUntil([&] { return s.row(3).startsWith('>') && s.rowHas(3, "【长文】"); }, Patience));
    auto download = [&] {
        Command(w, QString::fromUtf8("下载全文"))->trigger();
        EXPECT_TRUE(w.StatusText(1).startsWith(QString::fromUtf8("下载完成"))) << w.StatusText(1).toStdString();
        return w.PureTextPage().Buffer().Text();
    };
    const QByteArray fromList = download();
    QList<int> all(120);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(numberedLines(fromList), all);

    // The download ends on the article's last page: from there.
    ASSERT_TRUE(s.waitState("文章结束"));
    EXPECT_EQ(download(), fromList);

    // From page 3: this reader's "b" goes a page back at a time.
    s.press(Qt::Key_Left);
    ASSERT_TRUE(s.waitState("文章列表"));
    s.press(Qt::Key_Return);
    ASSERT_TRUE(s.waitState("下面还有"));
    for (int page = 2; page <= 3; ++page) {
        const QByteArray before = s.row(s.bottom());
        s.type(" ");
        ASSERT_TRUE(waitUntil([&] { return s.row(s.bottom()) != before && s.rowHas(s.bottom(), "下面还有喔"); }, Patience));
    }
    EXPECT_EQ(download(), fromList);
}

// The unread welcome mail is announced on the title row; a message and a
// mail from the station, asked for from the main menu, arrive while the
// window is minimised on another page: the notice brings it back on the
// terminal page.
TEST_F(Journey, MailAndMessageNoticesBringTheWindowBack)
{
    TTrevant &w = openWindow({"-a", "127.0.0.1", "-p", QString::number(demo.port)});
    Screen s(w);
    login(s);
    EXPECT_TRUE(s.rowHas(0, "您有信件"));
    EXPECT_EQ(w.State().NoticeKind, 2);

    s.choose("N");
    ASSERT_TRUE(s.waitFor("秒后给您发来"));
    w.ShowPage(pgText);
    CommandButton(w, QString::fromUtf8("站到一边去"))->click();
    ASSERT_TRUE(waitUntil([&] { return w.isMinimized(); }));
    EXPECT_FALSE(w.statusBar()->currentMessage().isEmpty()) << "no tray here: the window says where it went";

    ASSERT_TRUE(s.waitRow(0, "^Z回"));
    EXPECT_TRUE(s.rowHas(0, "SYSOP"));
    ASSERT_TRUE(waitUntil([&] { return !w.isMinimized(); }, Patience)) << "the notice did not bring the window back";
    EXPECT_EQ(w.ActivePage(), pgTerminal);
    // The status bar says so until the user has typed on the terminal.
    auto notice = [&w] {
        for (QToolButton *b : w.statusBar()->findChildren<QToolButton *>())
            if (b->accessibleName() == QString::fromUtf8("通知"))
                return b->isVisible() ? b->text() : QString();
        return QString();
    };
    EXPECT_TRUE(notice().contains(QString::fromUtf8("新消息"))) << notice().toStdString();

    // Enter leaves the message; the main menu says there is mail.
    s.press(Qt::Key_Return);
    ASSERT_TRUE(s.waitState("主选单"));
    ASSERT_TRUE(s.waitRow(0, "您有信件"));
    EXPECT_EQ(w.State().NoticeKind, 2);
    EXPECT_EQ(notice(), ""); // seen: the user has typed since

    // A disconnect leaves no BBS state behind.
    ModalAnswerer ok; // the box saying the connection broke off
    w.Terminal()->TelnetCnx->Close();
    ASSERT_TRUE(waitUntil([&] { return !w.Terminal()->IsConnected(); }, Patience));
    ASSERT_TRUE(waitUntil([&] { return w.State().BBSState == stNone; }, Patience));
    EXPECT_EQ(w.StatusText(2), "");
}

namespace {

// The file chooser of uploads answered by the test; progress windows are
// the program's own.
class ChosenFiles : public TZModemUi
{
public:
    explicit ChosenFiles(QWidget *parent) : dialogs(parent) {}
    std::unique_ptr<TZStatusView> CreateStatusView() override { return dialogs.CreateStatusView(); }
    QStringList ChooseUploadFiles() override
    {
        ++asked;
        return files;
    }
    TZModemDialogs dialogs;
    QStringList files;
    int asked = 0;
};

} // namespace

// A file fetched from the BBS's file area lands in the download folder,
// byte for byte; a file sent to it, chosen when the BBS asks, reaches its
// upload folder the same; the session goes on afterwards.
TEST_F(Journey, ZModemFetchesAndSendsFiles)
{
    if (QStandardPaths::findExecutable("sz").isEmpty() || QStandardPaths::findExecutable("rz").isEmpty())
        GTEST_SKIP() << "lrzsz (sz/rz) is not installed";
    TTrevant &w = openWindow({"-a", "127.0.0.1", "-p", QString::number(demo.port)});
    Screen s(w);
    login(s);
    const QString downloads = home.filePath("downloads");
    QDir().mkpath(downloads);
    TTnCnx &cnx = *w.Terminal()->TelnetCnx;
    cnx.DownloadPath = downloads;
    ChosenFiles chooser(&w);
    TZModemUi *programs = std::exchange(cnx.ZModemUi, &chooser);
    const auto restore = qScopeGuard([&] { cnx.ZModemUi = programs; });

    s.choose("D");
    ASSERT_TRUE(s.waitRow(0, "文件下载区"));
    ASSERT_TRUE(s.row(3).startsWith('>') && s.rowHas(3, "pattern.bin"));
    s.press(Qt::Key_Return);
    ASSERT_TRUE(s.waitFor("传送完成"));
    const QByteArray original = readFile(demo.content + "/files/pattern.bin");
    ASSERT_FALSE(original.isEmpty());
    EXPECT_EQ(readFile(downloads + "/pattern.bin"), original);
    s.type(" ");
    ASSERT_TRUE(s.waitRow(0, "文件下载区"));
    s.press(Qt::Key_Left);
    ASSERT_TRUE(s.waitState("主选单"));

    QByteArray upload(40 * 1024, '\0');
    for (int i = 0; i < upload.size(); ++i)
        upload[i] = char((i * 31 + (i >> 7)) & 0xff); // every byte value, 0xFF and CR among them
    const QString sent = home.filePath("upload.bin");
    {
        QFile f(sent);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(upload);
    }
    chooser.files = {sent};
    s.choose("U");
    ASSERT_TRUE(s.waitFor("收到的文件"));
    EXPECT_EQ(chooser.asked, 1);
    EXPECT_TRUE(s.has("upload.bin"));
    EXPECT_EQ(readFile(demo.content + "/uploads/upload.bin"), upload);

    s.type(" ");
    ASSERT_TRUE(s.waitState("主选单"));
    s.choose("E");
    ASSERT_TRUE(s.waitState("分类讨论区"));
    EXPECT_EQ(w.StatusText(0), "Connected");
}

// A post written in Trevant's own editor: the BBS editor opens it once,
// "粘贴到Telnet终端" types the post into the BBS, and the post is in the
// article list afterwards, and again after the demo has been restarted.
TEST_F(Journey, PostThroughTheEditorSurvivesARestart)
{
    TTrevant &w = openWindow({"-a", "127.0.0.1", "-p", QString::number(demo.port)});
    Screen s(w);
    login(s);
    openTestBoard(s);

    s.ctrl('P');
    ASSERT_TRUE(s.waitRow(s.bottom(), "标题:"));
    s.write("旅程：从编辑器发文");
    s.press(Qt::Key_Return);
    ASSERT_TRUE(s.waitRow(s.bottom(), "开始编辑"));
    EXPECT_EQ(w.EditorPage().PopUp(), nullptr);
    s.press(Qt::Key_Return);

    // The BBS editor's help line opens the pop-up editor.
    ASSERT_TRUE(waitUntil([&] { return w.EditorPage().PopUp() != nullptr; }, Patience));
    EXPECT_EQ(w.State().BBSState, stPosting);
    QPointer<QDialog> popUp = w.EditorPage().PopUp();
    EXPECT_TRUE(s.rowHas(s.bottom(), "Ctrl-Q"));
    w.EditorPage().meEditor->setPlainText(
        QString::fromUtf8("第一行：编辑器里写的中文\n第二行 plain ASCII 与中文\n"));
    w.EditorPage().btPasteToTerm->click();
    EXPECT_TRUE(waitUntil([&] { return popUp.isNull() || !popUp->isVisible(); }, Patience));
    ASSERT_TRUE(s.waitFor("第二行 plain ASCII 与中文"));
    EXPECT_TRUE(s.has("第一行：编辑器里写的中文"));
    EXPECT_TRUE(w.EditorPage().meEditor->toPlainText().isEmpty());
    // The screens the typing brought all show the help line: the editor
    // stays closed.
    EXPECT_EQ(w.EditorPage().PopUp(), nullptr);
    EXPECT_TRUE(w.State().PostWriterOpened);

    // Saved with Ctrl-W, posted locally; the list shows it.
    s.ctrl('W');
    ASSERT_TRUE(s.waitState("选择发表方式"));
    EXPECT_FALSE(w.State().PostWriterOpened) << "the next post opens the editor again";
    s.type("L");
    ASSERT_TRUE(s.waitState("文章列表"));
    ASSERT_TRUE(s.waitFor("旅程：从编辑器发文"));
    const QByteArray stored = readFile(demo.content + "/boards/Test/000004.txt");
    EXPECT_TRUE(stored.contains(G("第一行：编辑器里写的中文\n第二行 plain ASCII 与中文\n"))) << stored.constData();

    // The demo goes away and comes back on its port: the closed session is
    // reported, the reconnect button opens the same site again, and the post
    // is still there.
    ModalAnswerer answer;
    const quint16 port = demo.port;
    demo.stop();
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Disconnected"; }, Patience));
    ASSERT_TRUE(demo.start(port));
    QToolButton *reconnect = CommandButton(w, QString::fromUtf8("打开上一次链接"));
    ASSERT_TRUE(reconnect && reconnect->isEnabled());
    reconnect->click();
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Connected"; }, Patience));
    login(s);
    openTestBoard(s);
    // The list opens on the newest article: the post.
    ASSERT_TRUE(waitUntil([&] { return s.row(6).startsWith('>') && s.rowHas(6, "旅程：从编辑器发文"); }, Patience));
    s.press(Qt::Key_Return);
    ASSERT_TRUE(s.waitFor("第二行 plain ASCII 与中文"));
    EXPECT_TRUE(answer.texts.value(0).contains(QString::fromUtf8("连线中断"))) << answer.texts.join(';').toStdString();
}
