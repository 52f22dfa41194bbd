#pragma once
// The session commands: connect, the session's connected and closed
// events, quick quit, forced disconnect, copy and paste, the mouse wheel,
// the anti-idle and blink timers and the background colour. They work on
// the terminal and the session state, and reach the window only through
// its action interface.

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QTimer>

namespace trevant {

struct TSessionState;
class TTnEmulVT;
class TWindowActions;

class TSessionCommands : public QObject
{
public:
    TSessionCommands(TSessionState &state, TTnEmulVT &terminal, TWindowActions &window,
                     QObject *parent = nullptr);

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
    void cbColorChange(const QColor &colour);

    // The text of the copy command for a pixel rectangle (GBK bytes).
    QByteArray CopyText(QPoint down, QPoint up) const;

    QTimer AntiFreezeTimer;
    QTimer BlinkTimer;

private:
    void PostKey(int key);
    TSessionState &state;
    TTnEmulVT &term;
    TWindowActions &w;
};

} // namespace trevant
