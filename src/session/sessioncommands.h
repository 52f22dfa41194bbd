#pragma once
// The session commands: connect, the session's connected and closed
// events, quick quit, forced disconnect, copy and paste, the mouse wheel,
// the anti-idle and blink timers and the background colour. They work on
// the terminal and the session state, and reach the window only through
// its action interface.

#include "session/antiidle.h"
#include "session/reconnector.h"

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QTimer>

#include <functional>

namespace trevant {

struct TSessionState;
class TTnEmulVT;
class TWindowActions;

class TSessionCommands : public QObject
{
public:
    TSessionCommands(TSessionState &state, TTnEmulVT &terminal, TWindowActions &window,
                     QObject *parent = nullptr);

    // Connect to SiteAddr:SitePort (tool button "打开上一次链接"). Without
    // an address the address book offers one; still without one it says
    // so in the status bar and does nothing else. A running session or
    // attempt ends first. A connect of the user's own ends any automatic
    // reconnect tries.
    void Connect();
    void TerminalSessionConnected();
    // The session ended: the last screen stays with a line saying so; a
    // session that broke off without the user's command is also reported
    // in a message box (unless reconnecting by itself).
    void TerminalSessionClosed();
    // Leave the BBS at once: "!", ten Left arrows, three Enters.
    void QuickQuit();
    // Ends the session, or an attempt still connecting, at once.
    void ForceDisconnect();
    // Enter on a disconnected terminal connects; any other key stops the
    // automatic reconnect tries.
    void TerminalKeyPress(unsigned char &key);
    // One Up or Down arrow per wheel step while the terminal has the focus.
    void TerminalWheel(int delta);
    // Copy the selection to the clipboard; paste the clipboard to the BBS.
    void Copy();
    void Paste();
    // Sends Ctrl-L once anti-idle is on and a full interval has passed
    // without a byte sent by the user (see TAntiIdle).
    void AntiFreezeTimerTimer();
    void SetAntiIdle(bool on);
    // The terminal sent bytes for the user.
    void TerminalSent();
    void BlinkTimerTimer();
    // The terminal's background colour.
    void SetBackColor(const QColor &colour);

    // The text a copy takes from a drag between two pixels (GBK bytes):
    // each row without its trailing spaces, blank rows before the text left
    // out.
    QByteArray CopyText(QPoint down, QPoint up) const;

    // Runs until the next Ctrl-L may be due; stopped while anti-idle is off.
    QTimer AntiFreezeTimer;
    QTimer BlinkTimer;
    TAntiIdle AntiIdle;
    // Offers to reconnect a session that dropped without the user's
    // command and makes the automatic tries (Reconnect.Plan.Auto).
    TReconnector Reconnect;
    // Milliseconds of a monotonic clock; tests replace it.
    std::function<qint64()> Clock;

private:
    // Connects to the site of the session state.
    void ConnectSite();
    void PostKey(int key);
    void ScheduleAntiIdle();
    // Status texts of the session's own in panel 2 (failure reasons); a
    // new connect removes one that is still shown.
    void ShowOwnStatus(const QString &text);
    // The reason for a failure code, with what the connection adds to it.
    QString FailureText(uint16_t code) const;
    void ClearOwnStatus();
    void LoadKeyFile();
    // Writes a line saying the session ended under the last screen.
    void MarkSessionEnded(const QString &text);

    bool sessionOpen = false;   // the current session got as far as connected
    bool closingByUser = false; // the session ends by the user's command
    QString ownStatus;
    TSessionState &state;
    TTnEmulVT &term;
    TWindowActions &w;
};

} // namespace trevant
