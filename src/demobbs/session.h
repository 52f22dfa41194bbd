#pragma once
// One client of the demonstration BBS: its telnet side, its place on the
// BBS and the screens drawn for it.
//
// Input is taken a turn of the event loop at a time: at most InputPerTurn
// bytes are read, and their keys applied to the state for at most TurnMs;
// only then is the screen brought up to date, once, and what is left waits
// for the next turn, after every other client has had its own. A screen
// change marks the whole screen for redrawing; small changes (a moved
// cursor bar, a typed character, an edited line) are sent as they are. So
// a client that sends a flood of keys costs at most one screen per turn,
// and holds the others up for one turn at most.
//
// Limits on what one client can cost: prompts have fixed lengths, a post or
// mail at most ServerConfig::maxPostBytes and maxPostLines, unread input at
// most MaxReadBuffer bytes (the client is then held back by TCP), unsent
// output of any kind (screens, negotiation answers, transfers) at most
// MaxPendingOutput bytes (a client that stops reading is dropped), a
// connection must log in within a set time, and an idle client is dropped
// after the configured time.

#include "demobbs/content.h"
#include "demobbs/editor.h"
#include "demobbs/keys.h"
#include "demobbs/server.h"
#include "demobbs/telnetcodec.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <memory>

class QTcpSocket;

namespace trevant::demobbs {

class DemoServer;
class PtyTransfer;

class Session : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 MaxPendingOutput = 1024 * 1024;
    static constexpr qint64 MaxReadBuffer = 256 * 1024;
    static constexpr qint64 InputPerTurn = 4 * 1024;
    static constexpr qint64 TransferInputPerTurn = 64 * 1024;
    static constexpr int TurnMs = 5;
    static constexpr int MaxQueuedMessages = 8;
    static constexpr int UserIdLength = ContentStore::MaxAccountName;
    static constexpr int PasswordLength = 32;
    static constexpr int LoginNoticePages = 2;
    static constexpr int TitleLength = 50;
    static constexpr int MessageLength = 60;
    static constexpr int MaxLoginTries = 5;
    // A transfer program's output is read while less than the pause mark
    // waits for the client, and again once it is under the resume mark.
    static constexpr qint64 PauseTransferOutput = 256 * 1024;
    static constexpr qint64 ResumeTransferOutput = 64 * 1024;
    // Input the transfer program has not taken yet, before the client is
    // held back.
    static constexpr qsizetype MaxTransferBacklog = 1024 * 1024;
    // After a transfer, input is dropped at most this long while waiting
    // for the client's transfer program to fall silent.
    static constexpr int MaxQuietWaitMs = 5000;

    Session(QTcpSocket *socket, DemoServer *server, int number);
    ~Session() override;

    int number() const { return sessionNumber; }
    bool loggedIn() const { return !user.isEmpty() && screen != Screen::Closing; }
    QByteArray userId() const { return user; }
    // How other users see this session: "guest#2".
    QByteArray displayName() const;
    QByteArray peerAddress() const;

    // A message from another session (0: from the station); shown on the
    // top row with "^Z回" for a reply.
    void deliverMessage(int fromSession, const QByteArray &fromName, const QByteArray &text);
    // New mail has arrived for this session's user.
    void mailArrived();

signals:
    void closed(Session *session);

private:
    enum class Screen {
        Login, Password, LoginNotice, MainMenu, Categories, MailMenu, Boards, Articles, MailList, Files, Reader,
        PostTitle, PostReady, Editor, EditorHelp, PostMode, MailAsk, MailTo, SysInfo, Transfer,
        TransferDone, Closing,
    };
    // A one-line question or field on the bottom row.
    enum class Prompt { None, Message, Goodbye, DeleteMail, Title };

    struct LineInput {
        QByteArray text;
        int max = 0;
        int pendingLead = -1;
        bool secret = false; // echoed as stars
        // Applies a key; returns the bytes to echo; sets done on Enter.
        QByteArray apply(const KeyEvent &key, bool &done);
    };

    struct MenuItem {
        char key;
        QByteArray label;
    };

    struct Message {
        int from;
        QByteArray name;
        QByteArray text;
    };

    // --- life cycle, input and output (session.cpp)
    void onReadyRead();
    void takeTurn();
    void readInput();
    bool transferBehind() const;
    void handleKey(const KeyEvent &key);
    void send(const QByteArray &bytes) { out += bytes; }
    void flush();
    // Every byte for the client goes through here, under one bound.
    bool writeToClient(const QByteArray &wire);
    void invalidate() { redraw = true; }
    void drawScreen();
    void updateScreen();
    void showStatus(const QByteArray &text);
    void close(const QByteArray &farewell);
    void finishClose();
    void enter(Screen next);
    bool hasTitleBar() const;
    QByteArray titleBar(const QByteArray &left, const QByteArray &right) const;
    QByteArray footer() const;
    QByteArray bottomLine(const QByteArray &text) const;

    // --- logging in (sessionlogin.cpp)
    void keyLogin(const KeyEvent &key);
    void keyPassword(const KeyEvent &key);
    void keyLoginNotice(const KeyEvent &key);
    void askAccount();
    void refuseLogin(const QByteArray &why);
    void enterStation();
    QByteArray accountPrompt() const;
    QByteArray passwordPrompt() const;
    QByteArray loginScreen() const;
    QByteArray loginNoticeScreen() const;

    // --- menus and lists (sessionmenus.cpp)
    void openMainMenu(char cursorKey = 0);
    void openCategories();
    void openMailMenu();
    void keyMenu(const KeyEvent &key);
    void chooseMenuItem(char key);
    void openBoards(const QByteArray &categoryKey);
    void openArticles(const QByteArray &boardName, int at = -1);
    void openMailList(int at = -1);
    void openFiles(int at = 0);
    int listCount() const;
    void moveCursor(int to);
    void keyList(const KeyEvent &key);
    void chooseListItem();
    QByteArray menuScreen() const;
    int menuRow(int index) const;
    void updateMenuCursor();
    QByteArray listScreen() const;
    QByteArray listRow(int index) const;
    int listRow0() const { return 3; }
    int listRows() const { return height() - 4; }
    void updateListCursor();
    QByteArray sysInfoScreen() const;

    // --- reading articles and mail (sessionreader.cpp)
    void openText(const QByteArray &text);
    void openArticle(int index);
    void openMail(int index);
    void keyReader(const KeyEvent &key);
    void leaveReader();
    void nextUnreadMail(int from);
    void keyMailAsk(const KeyEvent &key);
    QByteArray readerPage() const;
    QByteArray mailAskScreen() const;

    // --- writing posts and mail (sessionwriting.cpp)
    void startPost(const QByteArray &postTitle);
    void startMail(const QByteArray &to, const QByteArray &mailTitle);
    void keyMailTo(const KeyEvent &key);
    void keyPostTitle(const KeyEvent &key);
    void keyPostReady(const KeyEvent &key);
    void startEditor();
    void keyEditor(const KeyEvent &key);
    void keyPostMode(const KeyEvent &key);
    void cancelComposition();
    void finishPost();
    void finishMail();
    QByteArray postHeader() const;
    QByteArray postTitleScreen() const;
    QByteArray postReadyScreen() const;
    QByteArray postModeScreen() const;
    QByteArray mailToScreen() const;
    QByteArray accountNames() const;
    QByteArray editorScreen() const;
    QByteArray editorLine(int line) const;
    QByteArray editorStatus() const;
    QByteArray editorCursor() const;
    void updateEditor();
    QByteArray helpScreen() const;

    // --- bottom-row questions and messages (sessionmessages.cpp)
    void startPrompt(Prompt kind, int max, const QByteArray &text);
    void keyPrompt(const KeyEvent &key);
    void promptDone(bool yesAnswer);
    void keyMessage(const KeyEvent &key);
    void requestGreeting();
    QByteArray messageLine() const;

    // --- ZModem (sessiontransfer.cpp)
    void startTransfer(const QString &program, const QStringList &arguments,
                       const QString &workDir, const QByteArray &intro);
    void transferFinished(int exitCode, bool normalExit);
    QByteArray collectUploads();
    void transferQuietCheck();
    QByteArray transferReportScreen() const;
    void endTransfer();

    int width() const { return telnet.width(); }
    int height() const { return telnet.height(); }
    bool hasNewMail() const;

    QTcpSocket *socket;
    QPointer<DemoServer> server;
    int sessionNumber;
    TelnetCodec telnet;
    KeyDecoder keyDecoder;
    std::deque<KeyEvent> pendingKeys; // read, not yet applied
    QTimer nextTurn;
    QByteArray out;
    bool redraw = false;
    bool titleDirty = false;
    bool closedSignalled = false;
    QTimer idleTimer;
    QTimer firstDrawTimer;
    QTimer greetingTimer;

    Screen screen = Screen::Login;
    QByteArray user;
    QByteArray nick;                 // GBK, the name posts and mail are signed with
    QByteArray loginName;            // the name whose password is asked for
    int loginTries = 0;
    int noticePage = 0;              // of the screens after an account's login
    Visit lastVisit;
    LineInput input;
    QByteArray status;

    // Menus and lists: the cursor, and where the client shows it.
    QList<MenuItem> menu;
    int cursor = 0;
    int drawnCursor = -1;

    QByteArray category;           // category of the board list; empty: all boards
    QList<Board> boardList;
    QByteArray board;              // the current board
    QList<Entry> mailList;
    QStringList fileList;

    // Reader
    QList<QByteArray> lines;
    int firstLine = 0;
    bool pageFollows = false;      // the page continues the one before
    bool readingMail = false;
    bool newMailOnly = false;
    int readIndex = -1;            // article or mail shown

    // Post and mail composition
    std::unique_ptr<TextEditor> editor;
    bool composingMail = false;
    QByteArray title;
    QByteArray mailTo;
    int editorTop = 0;
    TextEditor::Change editorChange = TextEditor::Change::None;

    // Bottom-row prompts and the message line
    Prompt prompt = Prompt::None;
    QByteArray question;
    QList<Message> messages;       // the first is on screen while messageShown
    bool messageShown = false;
    bool replying = false;

    // ZModem
    std::unique_ptr<PtyTransfer> transfer;
    QString uploadDir;             // a fresh folder rz writes into
    bool lastTransferWasUpload = false;
    QTimer transferWatch;
    QElapsedTimer transferActivity;
    QElapsedTimer sinceTransfer;
    QElapsedTimer quietSince;
    bool quietDone = false;
    QByteArray transferReport;
    QByteArray transferTail;       // the last bytes the program sent
};

} // namespace trevant::demobbs
