#include "session/sessioncommands.h"

#include "session/sessionstate.h"
#include "session/windowactions.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>

#include <algorithm>

namespace trevant {

TSessionCommands::TSessionCommands(TSessionState &state, TTnEmulVT &terminal,
                                   TWindowActions &window, QObject *parent)
    : QObject(parent), state(state), term(terminal), w(window)
{
    AntiFreezeTimer.setInterval(60000);
    connect(&AntiFreezeTimer, &QTimer::timeout, this, [this] { AntiFreezeTimerTimer(); });
    AntiFreezeTimer.start();
    BlinkTimer.setInterval(1000);
    connect(&BlinkTimer, &QTimer::timeout, this, [this] { BlinkTimerTimer(); });
}

void TSessionCommands::ToolbarButton973Click()
{
    // No site yet: the address book chooses one.
    if ((state.SiteAddr.isEmpty() || state.SitePort.isEmpty()) && w.OpenAddressBook())
        w.EnableReconnect(true);
    term.SetHostName(state.SiteAddr);
    term.Port = state.SitePort;
    term.TelnetCnx->UseSSH = state.SiteUseSSH;
    term.LoadFuncKey(state.AppPath + QStringLiteral("xterm.kbd"));
    term.Clear();
    term.SetXlat(false);
    term.UpdateScreen();
    w.SetStatusText(0, QStringLiteral("Connecting..."));
    term.Connect();
    w.SetCaption(QStringLiteral("Trevant - ") + state.SiteAddr);
    w.EnableReconnect(true);
}

void TSessionCommands::TerminalSessionConnected()
{
    w.SetStatusText(0, QStringLiteral("Connected"));
    w.EnableSessionControls(true);
    BlinkTimer.start();
}

void TSessionCommands::TerminalSessionClosed()
{
    const uint16_t error = term.Error;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Trevant"),
                    QStringLiteral("到") + state.SiteAddr + QStringLiteral("的连线中断!"),
                    QMessageBox::Ok, w.DialogParent());
    box.exec();
    state.AutoConnect = false;
    w.SetStatusText(0, QStringLiteral("Disconnected"));
    term.Clear();
    // Hook: the pure-text memo is cleared here.
    term.UpdateScreen();
    w.ShowPage(pgTerminal);
    w.EnableSessionControls(false);
    w.EnableSiteServices(false, false);
    BlinkTimer.stop();
    w.SetCaption(QStringLiteral("Trevant"));
    // Why the attempt failed stays readable in the status bar.
    if (error != 0)
        w.SetStatusText(2, QStringLiteral("Connection failed: ")
                               + QString::fromLatin1(SocketErrorText(error)));
}

void TSessionCommands::PostKey(int key)
{
    // Posted key events reach the terminal after this command returns and
    // pass through its key map exactly as typed keys do.
    QCoreApplication::postEvent(&term, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(&term, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

void TSessionCommands::btQuickQuitClick()
{
    term.setFocus();
    unsigned char bang = '!';
    term.KeyPress(bang);
    for (int i = 0; i < 10; ++i)
        PostKey(Qt::Key_Left);
    for (int i = 0; i < 3; ++i)
        PostKey(Qt::Key_Return);
}

void TSessionCommands::btInteruptClick()
{
    if (term.IsConnected())
        term.Disconnect();
}

void TSessionCommands::TerminalKeyPress(unsigned char &key)
{
    if (key == '\r' && !term.IsConnected())
        ToolbarButton973Click();
}

void TSessionCommands::TerminalWheel(int delta)
{
    if (QApplication::focusWidget() != &term)
        return;
    PostKey(delta > 0 ? Qt::Key_Up : Qt::Key_Down);
}

QByteArray TSessionCommands::CopyText(QPoint down, QPoint up) const
{
    const TTnEmulVT *t = &term;
    const int left = std::min(down.x(), up.x()), right = std::max(down.x(), up.x());
    const int top = std::min(down.y(), up.y()), bottom = std::max(down.y(), up.y());
    const int firstCol = t->PixelToCol(left);
    const int endCol = std::min(t->PixelToCol(right), 79);
    const int firstRow = t->PixelToRow(top);
    const int lastRow = std::min(t->PixelToRow(bottom), 24);
    QByteArray text;
    for (int r = firstRow; r <= lastRow; ++r) {
        QByteArray row;
        if (endCol > firstCol)
            row = QByteArray(t->ReadLine(r)->text() + firstCol, endCol - firstCol);
        while (row.endsWith(' '))
            row.chop(1);
        // Leading empty rows vanish: no separator while nothing is taken.
        if (!text.isEmpty())
            text += "\r\n";
        text += row;
    }
    return text;
}

void TSessionCommands::btCopyClick()
{
    if (!term.IsConnected())
        return;
    if (state.DownPos != state.UpPos)
        QApplication::clipboard()->setText(gbk::decode(CopyText(state.DownPos, state.UpPos)));
    term.UnSelect();
}

void TSessionCommands::btPasteClick()
{
    if (!term.IsConnected())
        return;
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty())
        term.SendStr(gbk::encode(text));
}

void TSessionCommands::AntiFreezeTimerTimer()
{
    if (!term.IsConnected())
        return;
    unsigned char ctrlL = 12;
    term.KeyPress(ctrlL);
}

void TSessionCommands::btAntiFreezClick(bool down)
{
    if (down)
        AntiFreezeTimer.start();
    else
        AntiFreezeTimer.stop();
}

void TSessionCommands::BlinkTimerTimer()
{
    if (term.IsConnected() && term.NeedBlink())
        term.BlinkStateSet(2);
}

void TSessionCommands::cbColorChange(const QColor &colour)
{
    term.SetBackColor(colour);
}

} // namespace trevant
