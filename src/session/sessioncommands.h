#pragma once
// The main window's session commands: connect, the session's connected and
// closed events, quick quit, forced disconnect, copy and paste, the mouse
// wheel, the anti-idle and blink timers and the background colour. They
// work on the window's terminal and its fields.

#include <QObject>
#include <QTimer>

namespace trevant {

class TTrevant;

class TSessionCommands : public QObject
{
public:
    explicit TSessionCommands(TTrevant &window);

    // Connect to SiteAddr:SitePort (tool button "打开上一次链接").
    void ToolbarButton973Click();
    void TerminalSessionConnected();
    void TerminalSessionClosed();
    // Leave the BBS at once: "!", ten Left arrows, three Enters.
    void btQuickQuitClick();
    void btInteruptClick();
    // Enter on a disconnected terminal connects.
    void TerminalKeyPress(unsigned char &key);
    // One Up or Down arrow per wheel step while the terminal has the focus.
    void TerminalWheel(int delta);
    void btCopyClick();
    void btPasteClick();
    void AntiFreezeTimerTimer();
    void btAntiFreezClick(bool down);
    void BlinkTimerTimer();
    void cbColorChange();

    // Enables or disables the controls that work only with a session.
    void EnableSessionControls(bool on);
    // The text of the copy command for a pixel rectangle (GBK bytes).
    QByteArray CopyText(QPoint down, QPoint up) const;

    QTimer AntiFreezeTimer;
    QTimer BlinkTimer;

private:
    void PostKey(int key);
    TTrevant &w;
};

} // namespace trevant
