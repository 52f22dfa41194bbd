#include "session/sessioncommands.h"

#include "session/monotonic.h"
#include "session/sessionstate.h"
#include "session/windowactions.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"
#include "terminal/termscreen.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>

#include <algorithm>

namespace trevant {

TSessionCommands::TSessionCommands(TSessionState &state, TTnEmulVT &terminal,
                                   TWindowActions &window, QObject *parent)
    : QObject(parent), Reconnect(window), state(state), term(terminal), w(window)
{
    Reconnect.Connect = [this] { ConnectSite(); };
    Clock = MonotonicMs;
    AntiFreezeTimer.setSingleShot(true);
    connect(&AntiFreezeTimer, &QTimer::timeout, this, [this] { AntiFreezeTimerTimer(); });
    AntiIdle.SetOn(true, Clock());
    ScheduleAntiIdle();
    BlinkTimer.setInterval(1000);
    connect(&BlinkTimer, &QTimer::timeout, this, [this] { BlinkTimerTimer(); });
    term.AfterSend = [this](TTnEmulVT *) { TerminalSent(); };
}

void TSessionCommands::Connect()
{
    // No site yet: the address book chooses one.
    if ((state.SiteAddr.isEmpty() || state.SitePort.isEmpty()) && w.OpenAddressBook())
        w.EnableReconnect(true);
    if (state.SiteAddr.isEmpty()) {
        ShowOwnStatus(QStringLiteral("No site chosen: pick one in the address book (F2)"));
        return;
    }
    Reconnect.UserTookOver();
    ConnectSite();
}

void TSessionCommands::ConnectSite()
{
    // The session or attempt still running ends first, with its own
    // closed event, so that what follows is not undone by it.
    if (term.TelnetCnx->GetState() != wsClosed) {
        closingByUser = true;
        term.Disconnect();
    }
    ClearOwnStatus();
    term.SetHostName(state.SiteAddr);
    term.Port = state.SitePort;
    term.TelnetCnx->UseSSH = state.SiteUseSSH;
    term.TelnetCnx->Proxy = state.SiteProxy;
    LoadKeyFile();
    term.Clear();
    term.SetXlat(false);
    term.UpdateScreen();
    w.SetStatusText(0, QStringLiteral("Connecting..."));
    term.Connect();
    w.SetCaption(QStringLiteral("Trevant - ") + state.SiteAddr);
    w.EnableReconnect(true);
    // An attempt still under way can be stopped with 断开; one that has
    // already ended has said why and needs nothing.
    if (term.TelnetCnx->GetState() != wsClosed && !sessionOpen)
        w.EnableInterrupt(true);
}

void TSessionCommands::LoadKeyFile()
{
    const QString keyFile = state.AppPath + QStringLiteral("xterm.kbd");
    QString why;
    // A missing key file is no fault: the built-in keys serve.
    if (!term.LoadFuncKey(keyFile, &why) && QFileInfo::exists(keyFile))
        w.ReportFileProblem(keyFile, why);
}

void TSessionCommands::TerminalSessionConnected()
{
    if (term.Error != 0) {
        // The attempt failed: no session exists, so nothing is enabled. The
        // closed event that follows resets the rest without a message.
        w.SetStatusText(0, QStringLiteral("Disconnected"));
        ShowOwnStatus(QStringLiteral("Connection failed: ") + FailureText(term.Error));
        return;
    }
    sessionOpen = true;
    Reconnect.SessionOpened();
    w.SetStatusText(0, QStringLiteral("Connected"));
    w.EnableSessionControls(true);
    BlinkTimer.start();
    AntiIdle.Activity(Clock()); // a new session starts a full anti-idle interval
}

void TSessionCommands::TerminalSessionClosed()
{
    bool wasOpen = sessionOpen;
    const bool byUser = closingByUser;
    sessionOpen = false;
    closingByUser = false;
    const uint16_t error = term.Error;
    // The status is right before the message box waits for the user.
    w.SetStatusText(0, QStringLiteral("Disconnected"));
    if (wasOpen && !byUser && error == 0 && term.TelnetCnx->BytesReceived() == 0) {
        // The host took the connection and closed it without a word: no
        // session ever existed, which is a failed attempt to the user.
        wasOpen = false;
        ShowOwnStatus(QStringLiteral("Connection failed: ")
                      + QString::fromLatin1(SocketErrorText(TnErrConnectionReset)));
    } else if (wasOpen && error != 0) {
        ShowOwnStatus(QStringLiteral("Connection lost: ") + FailureText(error));
    } else if (!wasOpen && byUser) {
        ShowOwnStatus(QStringLiteral("Connection cancelled"));
    }
    const QString broken = QStringLiteral("到") + state.SiteAddr + QStringLiteral("的连线中断!");
    // The last screen stays, with a line under it that says the session
    // is over, so that what the BBS showed last can still be read.
    if (wasOpen)
        MarkSessionEnded(byUser ? QStringLiteral("已断开与") + state.SiteAddr + QStringLiteral("的连线")
                                : broken);
    // Only a session that broke off by itself is reported in a box; the
    // user's own disconnect needs no news, and a failed attempt has said
    // why already. With automatic reconnect on, the status bar says it
    // instead: a box would wait for a user who may be away while the
    // tries go on behind it.
    if (wasOpen && !byUser && !Reconnect.Plan.Auto) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Trevant"), broken, QMessageBox::Ok,
                        w.DialogParent());
        box.exec();
    }
    state.AutoConnect = false;
    w.ShowPage(pgTerminal);
    w.EnableSessionControls(false);
    w.EnableSiteServices(false, false);
    BlinkTimer.stop();
    w.SetCaption(QStringLiteral("Trevant"));
    if (byUser)
        Reconnect.UserTookOver();
    else if (wasOpen)
        Reconnect.SessionLost();
    else
        Reconnect.AttemptFailed(error);
}

void TSessionCommands::MarkSessionEnded(const QString &text)
{
    TTermScreen &screen = *term.GetScreen();
    // An escape sequence half received and the host's colours end with the
    // session; the cells stay.
    screen.AbandonEscape();
    // The whole screen moves up a row, its top row into the history, and
    // the line goes under it.
    screen.SetScrollRegion(0, screen.RowCount() - 1);
    screen.GotoXY(0, screen.RowCount() - 1);
    screen.CursorDown();
    screen.WriteStr("\x1b[0;1;37;41m " + gbk::encode(text) + " \x1b[0m");
    screen.ResetScrollRegion();
    term.UpdateScreen();
    term.update();
}

QString TSessionCommands::FailureText(uint16_t code) const
{
    const QString text = QString::fromLatin1(SocketErrorText(code));
    const QString detail = term.TelnetCnx->ErrorDetail();
    // Qt's own words often just repeat the code's.
    if (detail.isEmpty() || detail.compare(text, Qt::CaseInsensitive) == 0)
        return text;
    return text + QStringLiteral(" (") + detail + QLatin1Char(')');
}

void TSessionCommands::ShowOwnStatus(const QString &text)
{
    ownStatus = text;
    w.SetStatusText(2, text);
}

void TSessionCommands::ClearOwnStatus()
{
    if (!ownStatus.isEmpty() && w.StatusText(2) == ownStatus)
        w.SetStatusText(2, QString());
    ownStatus.clear();
}

void TSessionCommands::PostKey(int key)
{
    // Posted key events reach the terminal after this command returns and
    // pass through its key map exactly as typed keys do.
    QCoreApplication::postEvent(&term, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(&term, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

void TSessionCommands::QuickQuit()
{
    term.setFocus();
    unsigned char bang = '!';
    term.KeyPress(bang);
    for (int i = 0; i < 10; ++i)
        PostKey(Qt::Key_Left);
    for (int i = 0; i < 3; ++i)
        PostKey(Qt::Key_Return);
}

void TSessionCommands::ForceDisconnect()
{
    // A session, or an attempt still connecting.
    if (term.TelnetCnx->GetState() != wsClosed) {
        closingByUser = true;
        term.Disconnect();
    }
}

void TSessionCommands::TerminalKeyPress(unsigned char &key)
{
    if (key == '\r' && !term.IsConnected())
        Connect();
    else
        Reconnect.KeyPressed();
}

void TSessionCommands::TerminalWheel(int delta)
{
    if (QApplication::focusWidget() != &term)
        return;
    PostKey(delta > 0 ? Qt::Key_Up : Qt::Key_Down);
}

QByteArray TSessionCommands::CopyText(QPoint down, QPoint up) const
{
    // The rectangle a drag between the two points selects on the terminal.
    return SelectedBytes(*term.GetScreen(), term.SelectionBetween(down, up), true);
}

void TSessionCommands::Copy()
{
    if (!term.IsConnected())
        return;
    // Exactly what is highlighted on the terminal.
    if (term.HasSelection())
        QApplication::clipboard()->setText(gbk::decode(term.SelectionBytes(true)));
    term.UnSelect();
}

void TSessionCommands::Paste()
{
    if (!term.IsConnected())
        return;
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    const QByteArray bytes = gbk::encode(text);
    // More than the connection can queue would end the session; the text
    // stays on the clipboard instead.
    if (bytes.size() > term.TelnetCnx->SendRoom()) {
        ShowOwnStatus(QStringLiteral("Paste not sent: %1 KB is more than the connection can take now")
                          .arg((bytes.size() + 1023) / 1024));
        return;
    }
    term.SendStr(bytes);
}

void TSessionCommands::AntiFreezeTimerTimer()
{
    const qint64 now = Clock();
    if (AntiIdle.Due(now)) {
        if (term.IsConnected()) {
            unsigned char ctrlL = 12;
            term.KeyPress(ctrlL);
        }
        AntiIdle.Activity(now);
    }
    ScheduleAntiIdle();
}

void TSessionCommands::SetAntiIdle(bool on)
{
    AntiIdle.SetOn(on, Clock());
    ScheduleAntiIdle();
}

void TSessionCommands::TerminalSent()
{
    // The timer is left as it is: when it fires early it finds nothing due
    // and waits for the rest of the interval.
    AntiIdle.Activity(Clock());
}

void TSessionCommands::ScheduleAntiIdle()
{
    const qint64 remaining = AntiIdle.Remaining(Clock());
    if (remaining < 0)
        AntiFreezeTimer.stop();
    else
        AntiFreezeTimer.start(int(remaining));
}

void TSessionCommands::BlinkTimerTimer()
{
    if (term.IsConnected() && term.NeedBlink())
        term.BlinkStateSet(2);
}

void TSessionCommands::SetBackColor(const QColor &colour)
{
    term.SetBackColor(colour);
}

} // namespace trevant
