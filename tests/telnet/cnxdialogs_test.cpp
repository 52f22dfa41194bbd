// The connection's dialogs: the host-key question and refusal, and the
// login prompts, answered the way a user would.

#include "telnet/cnxdialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace trevant;

namespace {

// Runs act on the first modal widget that shows up, once the keyboard is
// in it (a slow machine shows the window before it activates it; after a
// few seconds it acts anyway).
void whenModal(const std::function<void(QWidget *)> &act)
{
    // The timer lives on the heap and deletes itself with deleteLater once it has acted, so
    // whenModal returns at once and the check runs later, inside the event loop of the blocking
    // call the test makes next.
    auto *timer = new QTimer;
    timer->setInterval(10);
    // All copies of the lambda share one counter. At 10 ms a tick, 500 ticks let the dialog wait
    // about five seconds for the keyboard before act runs anyway.
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, ticks] {
        QWidget *w = QApplication::activeModalWidget();
        // The dialog only opens after the caller has gone on into the blocking call, so until then
        // there is nothing to act on and the timer keeps polling.
        if (!w)
            return;
        QWidget *focus = QApplication::focusWidget();
        // Keys sent before the focus is inside the dialog would go to some other widget. The
        // counter limits how long this waits.
        if (!(focus && w->isAncestorOf(focus)) && ++*ticks < 500)
            return;
        // The timer stops before act runs so that no later tick can act a second time on the same
        // dialog.
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}

// One key serves both host-key tests because it carries both a new and a known fingerprint. The
// strings are what the tests look for in the box's text.
TSshHostKey key()
{
    TSshHostKey k;
    k.host = "[bbs.example.org]:2222";
    k.keyType = "ssh-ed25519";
    k.fingerprint = "SHA256:newnewnew";
    k.knownFingerprint = "SHA256:oldoldold";
    k.knownHostsFile = "/home/u/.ssh/known_hosts";
    return k;
}

} // namespace

TEST(CnxDialogsTest, NewHostKeyTrustedOnlyByTheTrustButton)
{
    QWidget parent;
    TCnxDialogs dialogs(&parent);
    QString shown;
    // The handler is set up before TrustNewHostKey because that call blocks while the box is
    // shown. Only a button whose text is exactly "Trust and connect" is clicked. If that label
    // changes, nothing is clicked and the call returns false.
    whenModal([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        ASSERT_TRUE(box);
        shown = box->text();
        for (QAbstractButton *b : box->buttons())
            if (b->text() == "Trust and connect")
                b->click();
    });
    EXPECT_TRUE(dialogs.TrustNewHostKey(key()));
    // The box must show the host, key type, new fingerprint and file, so the user has what they
    // need to judge the key.
    for (const char *part : {"[bbs.example.org]:2222", "ssh-ed25519", "SHA256:newnewnew",
                             "/home/u/.ssh/known_hosts"})
        EXPECT_TRUE(shown.contains(part)) << part;

    // Escape (or closing the box) is a no.
    whenModal([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_FALSE(dialogs.TrustNewHostKey(key()));
    // So is Enter: the default button is Cancel.
    whenModal([](QWidget *w) { QTest::keyClick(w, Qt::Key_Return); });
    EXPECT_FALSE(dialogs.TrustNewHostKey(key()));
}

TEST(CnxDialogsTest, ChangedHostKeyShowsBothFingerprints)
{
    // The text comes from a static method, so it can be compared word for word with what the box
    // shows. It has to include the removal command with the bracketed host quoted.
    const QString text = TCnxDialogs::ChangedHostKeyText(key());
    for (const char *part : {"[bbs.example.org]:2222", "SHA256:oldoldold", "SHA256:newnewnew",
                             "ssh-keygen -R \"[bbs.example.org]:2222\""})
        EXPECT_TRUE(text.contains(part)) << part;
    QWidget parent;
    TCnxDialogs dialogs(&parent);
    QString shown;
    whenModal([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        ASSERT_TRUE(box);
        shown = box->text();
        // Accepting closes the box, which lets HostKeyChanged return.
        box->accept();
    });
    dialogs.HostKeyChanged(key());
    EXPECT_EQ(shown, text);
}

TEST(CnxDialogsTest, LoginPromptsAnsweredOrCancelled)
{
    TLoginQuestion q;
    q.title = "guest@bbs.example.org";
    q.instruction = "<b>Welcome</b>";
    // The second member of each prompt decides whether the input is echoed: the first prompt hides
    // it and the second shows it, as the echo modes checked below confirm.
    q.prompts = {{"Password: ", false}, {"Board: ", true}};
    QWidget parent;
    TCnxDialogs dialogs(&parent);

    // The same dialog runs twice: once answered with Return and once dismissed with Escape.
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "OK" : "Cancel");
        QString title;
        QStringList names;
        QList<QLineEdit::EchoMode> modes;
        bool plainInstruction = false;
        whenModal([&](QWidget *w) {
            title = w->windowTitle();
            // The instruction is markup on purpose. The label showing it must be in plain-text
            // format so that markup sent by a host is not rendered.
            for (QLabel *l : w->findChildren<QLabel *>())
                if (l->text() == "<b>Welcome</b>")
                    plainInstruction = l->textFormat() == Qt::PlainText;
            const QList<QLineEdit *> edits = w->findChildren<QLineEdit *>();
            for (QLineEdit *e : edits) {
                names << e->accessibleName();
                modes << e->echoMode();
            }
            // The first field has the focus; typing goes there.
            QTest::keyClicks(QApplication::focusWidget(), "pw");
            // Tab moves the focus to the second field, so "Linux" goes to the board prompt.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClicks(QApplication::focusWidget(), "Linux");
            QTest::keyClick(QApplication::focusWidget(), accept ? Qt::Key_Return : Qt::Key_Escape);
        });
        // The list starts out non-empty to prove that a cancel clears it instead of leaving old
        // content behind.
        QStringList answers{"stale"};
        EXPECT_EQ(dialogs.AnswerLogin(q, &answers), accept);
        EXPECT_EQ(answers, accept ? QStringList({"pw", "Linux"}) : QStringList());
        EXPECT_EQ(title, "Log in to guest@bbs.example.org");
        // The accessible names are the prompts with their trailing space trimmed: "Password: "
        // becomes "Password:".
        EXPECT_EQ(names, QStringList({"Password:", "Board:"}));
        EXPECT_EQ(modes, QList<QLineEdit::EchoMode>({QLineEdit::Password, QLineEdit::Normal}));
        EXPECT_TRUE(plainInstruction) << "the host's words are shown as text, not markup";
    }
}

// A user name already known stands in its field; the keyboard goes to the
// password.
TEST(CnxDialogsTest, KnownUserNameIsOffered)
{
    TLoginQuestion q;
    q.title = "Proxy 10.0.0.1:1080";
    // The third member is the value offered. The user field already holds "me" and the focus
    // starts in the password field, so "pw" lands there and Return accepts both answers.
    q.prompts = {{"User:", true, "me"}, {"Password:", false, {}}};
    QWidget parent;
    TCnxDialogs dialogs(&parent);
    whenModal([](QWidget *) {
        QTest::keyClicks(QApplication::focusWidget(), "pw");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    QStringList answers;
    EXPECT_TRUE(dialogs.AnswerLogin(q, &answers));
    EXPECT_EQ(answers, QStringList({"me", "pw"}));
}
