// Keys through the terminal control: the function-key table, control
// characters, letters, input-method text and the keys it keeps from menus.

#include "termhelpers.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

using namespace trevant;
using namespace trevant::test;

namespace {

// A window with the terminal, a line edit and a menu whose shortcuts
// compete with the terminal's keys.
struct Window {
    // Owns everything the test touches. The layout's widgets become children of the central
    // widget, and setCentralWidget hands that widget to win, so term and edit are deleted with it.
    QMainWindow win;
    TEmulVT *term;
    QLineEdit *edit;
    QByteArray sent;       // key sequences and characters, in order
    // Holds the Value of each function key passed to OnFuncAction, in order. Unlike sent,
    // KeysGiveTheirBytes never clears it, so it gathers over the whole table and is checked once
    // after the loop.
    QList<QByteArray> actions;
    // Counts triggered menu actions from any of the four shortcuts. Only the focus test reads it.
    int menuHits = 0;

    Window()
    {
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        term = new TEmulVT;
        edit = new QLineEdit;
        layout->addWidget(term);
        layout->addWidget(edit);
        win.setCentralWidget(central);
        QMenu *menu = win.menuBar()->addMenu("&File");
        // F3 and Ctrl+L collide with keys the terminal sends bytes for. F12 collides with a key
        // the terminal turns into an action, and Alt+X with a combination it passes on, so each
        // outcome of the focus test has a shortcut to compete with.
        for (QKeySequence ks : {QKeySequence(Qt::Key_F3), QKeySequence(Qt::Key_F12),
                                QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::ALT | Qt::Key_X)}) {
            QAction *a = menu->addAction(ks.toString());
            a->setShortcut(ks);
            QObject::connect(a, &QAction::triggered, [this] { ++menuHits; });
        }
        // Sequences and single characters both go to sent, so their relative order is kept. For
        // example, F3 then Ctrl+L reads as the three bytes of the F3 sequence followed by 0x0C.
        term->OnKeyBuffer = [this](TCustomEmulVT *, const char *b, int n) { sent.append(b, n); };
        term->OnKeyPress = [this](TCustomEmulVT *, unsigned char &k) { sent.append(char(k)); };
        term->OnFuncAction = [this](TCustomEmulVT *, const TFuncKey &k) { actions.append(k.Value); };
        win.show();
        // Shortcuts and focus need a shown, active window. EXPECT rather than ASSERT lets the
        // constructor go on if exposure times out.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&win));
        win.activateWindow();
        // Later hasFocus checks and the precedence of terminal keys over menu shortcuts both
        // depend on the terminal having focus. processEvents then delivers the activation and
        // focus change before any key is sent.
        term->setFocus();
        QApplication::processEvents();
    }
};

} // namespace

TEST(KeysTest, KeysGiveTheirBytes)
{
    // text is what the key event carries, and bytes is what sent must hold after press and
    // release. The two Caps Lock cases differ from the plain ones only in text, and both must
    // still give "A".
    struct Case {
        const char *name;
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"Up", Qt::Key_Up, Qt::NoModifier, "", "\x1bOA"},
        {"keypad 8, Num Lock off", Qt::Key_Up, Qt::KeypadModifier, "", "\x1bOA"},
        {"keypad PgDn, Num Lock off", Qt::Key_PageDown, Qt::KeypadModifier, "", "\x1b[6~"},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, "", "\x7f"},
        {"F3", Qt::Key_F3, Qt::NoModifier, "", "\x1bOR"},
        {"Shift+F3", Qt::Key_F3, Qt::ShiftModifier, "", "\x1b[a"},
        {"Ctrl+F6", Qt::Key_F6, Qt::ControlModifier, "", "\x1b[p"},
        {"Ctrl+Enter", Qt::Key_Return, Qt::ControlModifier, "\r", "\r\n"},
        {"Enter", Qt::Key_Return, Qt::NoModifier, "\r", "\r"},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", "\x1b"},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", "\b"},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, "\t", "\t"},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, "", "\t"},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
        {"Ctrl+L (a menu shortcut too)", Qt::Key_L, Qt::ControlModifier, "\x0c", "\x0c"},
        {"a", Qt::Key_A, Qt::NoModifier, "a", "a"},
        {"Shift+A", Qt::Key_A, Qt::ShiftModifier, "A", "A"},
        {"A with Caps Lock", Qt::Key_A, Qt::NoModifier, "A", "A"},
        {"Shift+A with Caps Lock", Qt::Key_A, Qt::ShiftModifier, "a", "A"},
        {"digit", Qt::Key_5, Qt::NoModifier, "5", "5"},
        {"space", Qt::Key_Space, Qt::NoModifier, " ", " "},
        {"Chinese text of a key", Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("中"), "\xD6\xD0"},
        {"bare Shift", Qt::Key_Shift, Qt::ShiftModifier, "", ""},
        {"bare Ctrl", Qt::Key_Control, Qt::ControlModifier, "", ""},
        {"F2 is a menu action", Qt::Key_F2, Qt::NoModifier, "", ""},
        {"F12 is a menu action", Qt::Key_F12, Qt::NoModifier, "", ""},
    };
    // One window serves the whole table. sent and menuHits are reset for each case; actions is
    // not, so it collects the actions from every case.
    Window w;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w.sent.clear();
        w.menuHits = 0;
        // Press and release both go out, so a key that also emitted bytes on release would fail
        // the comparison.
        QTest::sendKeyEvent(QTest::Press, w.term, Qt::Key(c.key), c.text, c.mods);
        QTest::sendKeyEvent(QTest::Release, w.term, Qt::Key(c.key), c.text, c.mods);
        EXPECT_EQ(w.sent, c.bytes);
        // Focus is checked after every case, so Tab and Shift+Tab must not move focus on to the
        // line edit.
        EXPECT_TRUE(w.term->hasFocus());
    }
    // 地址簿 and 退出程序, in GBK.
    EXPECT_EQ(w.actions, (QList<QByteArray>{"\xB5\xD8\xD6\xB7\xB2\xBE", "\xCD\xCB\xB3\xF6\xB3\xCC\xD0\xF2"}));
}

// While the terminal has focus, F3, F12 and Ctrl+L never reach the menu. F3 and Ctrl+L give their
// bytes, and F12 adds nothing to sent.
TEST(KeysTest, TerminalKeysWinOverMenuShortcutsOnlyWhileFocused)
{
    Window w;
    QTest::keyClick(w.term, Qt::Key_F3);
    QTest::keyClick(w.term, Qt::Key_F12);
    QTest::keyClick(w.term, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(w.menuHits, 0);
    EXPECT_EQ(w.sent, QByteArray("\x1bOR\x0c"));

    // Alt combinations go on to the window.
    w.sent.clear();
    // Alt+X is not kept by the terminal: the menu fires once and nothing is sent.
    QTest::keyClick(w.term, Qt::Key_X, Qt::AltModifier);
    EXPECT_EQ(w.menuHits, 1);
    EXPECT_TRUE(w.sent.isEmpty());

    w.edit->setFocus();
    QApplication::processEvents();
    // With the line edit focused, F3 reaches the menu. The expected count of 2 is the Alt+X above
    // plus this key.
    QTest::keyClick(w.edit, Qt::Key_F3);
    EXPECT_EQ(w.menuHits, 2);
}

TEST(KeysTest, TabStaysInTheTerminal)
{
    Window w;
    // Tab would move focus on to the line edit, the next widget. The terminal must keep it and
    // send 0x09 instead.
    QTest::keyClick(w.term, Qt::Key_Tab);
    EXPECT_TRUE(w.term->hasFocus());
    EXPECT_EQ(w.sent, QByteArray("\t"));
}

TEST(KeysTest, InputMethodTextArrivesAsGbkBytes)
{
    Window w;
    // Preedit text alone sends nothing. Only the commit string reaches sent, as two GBK bytes per
    // character here.
    QInputMethodEvent preedit(QString::fromUtf8("zhong"), {});
    QApplication::sendEvent(w.term, &preedit);
    EXPECT_TRUE(w.sent.isEmpty());
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("中文"));
    QApplication::sendEvent(w.term, &commit);
    EXPECT_EQ(w.sent, QByteArray("\xD6\xD0\xCE\xC4"));
}

// What the input method is composing is drawn at the cursor, underlined,
// and nothing of it is sent until it is committed; near the right margin
// it moves left to stay on the row, and the candidate window goes with it.
TEST(KeysTest, InputMethodPreeditIsDrawnNotSent)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    t.Clear();
    t.setFocusPolicy(Qt::NoFocus); // no caret in the pictures
    QByteArray sent;
    t.OnKeyPress = [&](TCustomEmulVT *, unsigned char &k) { sent.append(char(k)); };
    const QColor fg = t.GetPalColor(AttrDefault);
    const QImage blank = render(t);

    const struct {
        int cursorCol, shownCol;
    } places[] = {{4, 4}, {78, 75}};
    for (const auto &place : places) {
        SCOPED_TRACE(place.cursorCol);
        // SetCursor counts from 1, so (3, cursorCol + 1) puts the cursor on row 2 at cursorCol.
        t.SetCursor(3, place.cursorCol + 1); // row 2
        QInputMethodEvent preedit(QString::fromUtf8("zhong"),
                                  {{QInputMethodEvent::Cursor, 5, 1, QVariant()}});
        QApplication::sendEvent(&t, &preedit);
        EXPECT_EQ(t.GetPreedit(), "zhong");
        EXPECT_TRUE(sent.isEmpty());
        const QImage shown = render(t);
        // Each of the five cells must hold some pixels other than black.
        for (int c = place.shownCol; c < place.shownCol + 5; ++c)
            EXPECT_GT(countInk(shown, cellRect(2, c), qRgb(0, 0, 0)), 0) << "column " << c;
        // The underline is one pixel row at y = 49 - 1 = 48, the second-to-last row of row 2's
        // cell. It is 5 * 8 = 40 pixels wide, and every pixel must be the default foreground.
        const QRect under(cellRect(2, place.shownCol).left(), cellRect(2, 0).bottom() - 1, 5 * 8, 1);
        EXPECT_EQ(countColor(shown, under, fg.rgb()), 5 * 8);
        // The candidate window follows the shown text. For column 75 its left edge is 3 + 75 * 8 =
        // 603.
        EXPECT_EQ(t.inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), cellRect(2, place.shownCol).left());
        // Only that row changes.
        EXPECT_EQ(shown.copy(0, 0, shown.width(), cellRect(2, 0).top()),
                  blank.copy(0, 0, blank.width(), cellRect(2, 0).top()));
        EXPECT_EQ(shown.copy(0, cellRect(3, 0).top(), shown.width(), 100),
                  blank.copy(0, cellRect(3, 0).top(), blank.width(), 100));

        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8("中"));
        QApplication::sendEvent(&t, &commit);
        EXPECT_EQ(sent, QByteArray("\xD6\xD0"));
        EXPECT_TRUE(t.GetPreedit().isEmpty());
        // Committing clears the preedit and its drawing, so the picture matches the blank one
        // again.
        EXPECT_EQ(render(t), blank);
        sent.clear();
    }
}

// A character GBK cannot hold (an emoji from the candidate list, a typed
// one) would reach the host as "?": none of the text is sent, and the
// terminal says which characters it refused.
TEST(KeysTest, TextGbkCannotHoldIsNotSent)
{
    TEmulVT t;
    QByteArray sent;
    QStringList rejected;
    t.OnKeyPress = [&](TCustomEmulVT *, unsigned char &k) { sent.append(char(k)); };
    t.OnInputRejected = [&](TCustomEmulVT *, const QString &chars) { rejected << chars; };
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The mixed commit holds two emoji yet is expected as a single rejected smile, and its
    // GBK-held characters are not sent either. The key event below gives the third rejection.
    for (const QString &text : {smile, QString::fromUtf8("中") + smile + QString::fromUtf8("文") + smile}) {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(&t, &commit);
    }
    QTest::sendKeyEvent(QTest::Press, &t, Qt::Key_unknown, smile, Qt::NoModifier);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(rejected, QStringList({smile, smile, smile}));

    // Text GBK holds still goes, "?" and the euro sign included.
    QInputMethodEvent commit;
    // A literal "?" goes out as itself and the euro sign as 0x80, so a sent "?" always comes from
    // the user's text.
    commit.setCommitString(QString::fromUtf8("?\xE2\x82\xAC"));
    QApplication::sendEvent(&t, &commit);
    EXPECT_EQ(sent, QByteArray("?\x80"));
}

TEST(KeysTest, DefaultKeyBufferFeedsKeyPressAndLocalEcho)
{
    TEmulVT t;
    t.Clear();
    t.LocalEcho = true;
    QByteArray seen;
    t.OnKeyPress = [&](TCustomEmulVT *, unsigned char &k) { seen.append(char(k)); };
    // With no OnKeyBuffer set, DoKeyBuffer hands each byte to OnKeyPress and, because LocalEcho is
    // on, writes it at row 0, column 0, where Clear left the cursor.
    t.DoKeyBuffer("ab", 2);
    EXPECT_EQ(seen, QByteArray("ab"));
    EXPECT_EQ(QByteArray(t.ReadLine(0)->text(), 2), QByteArray("ab"));
}
