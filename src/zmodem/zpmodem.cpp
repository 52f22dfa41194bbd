#include "zmodem/zpmodem.h"

#include "zmodem/zreceiver.h"
#include "zmodem/zsender.h"

#include <QTimer>

namespace trevant {

namespace {

// The status each state shows while it runs; states not listed keep the
// text they found.
struct TStateText {
    TzpModem::TState state;
    const char *text;
};

const TStateText StateTexts[] = {
    {TzpModem::szInit, "Initialize...."},
    {TzpModem::szHandshake, "HandShake...."},
    {TzpModem::szCheckFile, "Check File...."},
    {TzpModem::szSending, "Sending Data...."},
    {TzpModem::szWindowAck, "Window Ack...."},
    {TzpModem::szCheckEOF, "Check EOF...."},
    {TzpModem::rzFileInfo, "Collect File..."},
    {TzpModem::rzWaitData, "Start Data..."},
    {TzpModem::rzData, "Collect Data..."},
    {TzpModem::rzWaitEOF, "Wait EOF..."},
    {TzpModem::rzError, "Error"},
    {TzpModem::rzWaitCancel, "Wait Cancel"},
    {TzpModem::rzCleanUp, "Clean Up..."},
};

// Eight CAN, then ten backspaces to wipe them from a terminal's display.
const QByteArray CancelSequence = QByteArray(8, char(ZDLE)) + QByteArray(10, '\b');

// The window shows figures at most this often while data flows.
constexpr int ShowInterval = 100;

} // namespace

TzpModem::TzpModem(std::unique_ptr<TZLink> l, TZModemUi *u, QObject *parent)
    : QObject(parent), link(std::move(l)), ui(u), rx(std::make_unique<TReceiver>(*this)),
      tx(std::make_unique<TSender>(*this))
{
    if (ui)
        window = ui->CreateStatusView();
    if (window)
        window->OnCancel = [this] { RequestCancel(); };
    watchdog = new QTimer(this);
    watchdog->setInterval(250);
    connect(watchdog, &QTimer::timeout, this, &TzpModem::Watch);
    shown.start();
    started.start();
    lastFrame.start();
    silence.start();
    textSince.start();
    InitParser();
}

TzpModem::~TzpModem()
{
    tx->StopTimer();
    CloseFiles();
    if (window)
        window->Close();
}

bool TzpModem::Running() const
{
    switch (state) {
    case szAbort:
    case szDone:
    case rzError:
    case rzWaitCancel:
    case rzCleanUp:
    case rzDone:
        return false;
    default:
        return true;
    }
}

void TzpModem::InitParser()
{
    telnetMode = !link->UseSSH();
    reader.Reset(telnetMode);
    enc.Configure(telnetMode, false);
    out.clear();
    rx->Reset();
    fileSize = 99999;
    fileName = QStringLiteral("noname");
    cancelSent = false;
    errors = 0;
}

TzpModem::TSide &TzpModem::Side() const
{
    return receiving ? static_cast<TSide &>(*rx) : static_cast<TSide &>(*tx);
}

qint64 TzpModem::Offset() const
{
    return Side().Offset();
}

// ---------------------------------------------------------------- common

void TzpModem::SetState(TState s)
{
    state = s;
    for (const TStateText &t : StateTexts)
        if (t.state == s)
            status = QString::fromLatin1(t.text);
}

void TzpModem::SetStatus(const QString &text)
{
    status = text;
}

void TzpModem::ShowStatus(bool force)
{
    figures.FileName = fileName;
    CountFigures(figures, Offset(), fileSize, started.elapsed());
    figures.Status = status;
    if (window && (force || shown.elapsed() >= ShowInterval)) {
        window->ShowFigures(figures);
        shown.restart();
    }
}

// Everything written so far goes out; a connection that is gone ends the
// transfer.
void TzpModem::Send()
{
    if (out.isEmpty())
        return;
    const int sent = link->Send(out.constData(), int(out.size()));
    out.clear();
    if (sent < 0 && Running())
        ConnectionClosed();
}

void TzpModem::SendHex(uint8_t type, uint32_t value)
{
    enc.HexHeader(out, TZHeader::At(type, value));
}

void TzpModem::SendCancel()
{
    enc.Plain(out, CancelSequence);
}

// ---------------------------------------------------------------- the peer's silence

void TzpModem::StartWatch()
{
    afterHexHeader = false;
    pending.clear();
    pendingText = false;
    timeouts = 0;
    lastFrame.restart();
    silence.restart();
    watchdog->start();
}

void TzpModem::FrameSeen()
{
    lastFrame.restart();
    silence.restart();
    timeouts = 0;
    pending.resize(0);
    pendingText = false;
}

// Keeps the raw bytes that followed the last frame, and notes where host
// text starts among them.
void TzpModem::Keep(const char *p, qsizetype n)
{
    if (n <= 0 || !Running())
        return;
    const qsizetype from = pending.size();
    pending.append(p, std::min<qsizetype>(n, PendingMax - pending.size()));
    if (pendingText)
        return;
    textAt = HostTextStart(from);
    if (textAt >= 0) {
        pendingText = true;
        textSince.restart();
    }
}

// Where the host's text starts among the bytes after the last frame, looking
// from `from` on; -1 when there is none. Text is what cannot be ZModem: a
// sender over telnet escapes every control byte (we ask it to), so its data
// never holds CR, LF or ESC raw; a receiver sends nothing but headers.
qsizetype TzpModem::HostTextStart(qsizetype from) const
{
    // The CR LF (and XON) that end a hex header belong to it.
    qsizetype i = 0;
    while (afterHexHeader && i < pending.size() && IsHeaderTail(uint8_t(pending[i])))
        ++i;
    if (!receiving) {
        const bool frame = i == pending.size() || pending[i] == char(ZPAD) || pending[i] == char(ZDLE);
        return frame ? -1 : i;
    }
    if (!telnetMode)
        return -1;
    for (i = std::max(i, from); i < pending.size(); ++i) {
        const uint8_t b = uint8_t(pending[i]);
        if (b < 0x20 && b != ZDLE && b != XON && b != XOFF)
            return i;
    }
    return -1;
}

// Hands the host's text back to the terminal; the last thing a caller does
// (the terminal's handlers may end the session, and this engine with it).
void TzpModem::GiveBackText()
{
    if (processing)
        return;
    const QByteArray text = pendingText ? pending.mid(textAt) : QByteArray();
    pending.clear();
    pendingText = false;
    if (!text.isEmpty())
        link->ToTerminal(text);
}

void TzpModem::Watch()
{
    if (!Running()) {
        watchdog->stop();
        return;
    }
    // Host text where frames were due, and no frame since: the peer's
    // program has ended. Also while the user is still choosing files.
    if (pendingText && textSince.elapsed() >= TextGrace && lastFrame.elapsed() >= TextGrace) {
        Fail(QStringLiteral("Stopped by the remote side"), false);
        GiveBackText();
        return;
    }
    if (Side().WaitingForUser()) {
        silence.restart();
        return;
    }
    // While data goes out no answer is due, but the receiver must read: it
    // gets as long as a silent peer does.
    if (state == szSending) {
        if (tx->Unread() >= qint64(Timeout) * (MaxTimeouts + 1))
            Fail(QStringLiteral("The remote side stopped reading"), true);
        return;
    }
    if (silence.elapsed() < Timeout)
        return;
    if (++timeouts > MaxTimeouts) {
        Fail(QStringLiteral("No answer from the remote side"), true);
        return;
    }
    Side().Retry();
    silence.restart();
    Send();
}

// Closes whatever file is open; returns a note on a partial download kept.
QString TzpModem::CloseFiles()
{
    return rx->CloseFiles() + tx->CloseFiles();
}

void TzpModem::NoteFailure(const QString &why)
{
    failed = true;
    failure = why;
}

// The transfer is over. A transfer that went wrong anywhere keeps its window
// open on the reason; one that went well closes it.
void TzpModem::Finish(const QString &text)
{
    tx->StopTimer();
    watchdog->stop();
    SetStatus(failed ? failure : text);
    figures.Finished = failed;
    ShowStatus(true);
    if (ui)
        ui->TransferEnded(figures.Status, failed);
    if (!window)
        return;
    if (failed)
        window->Show();
    else
        window->Close();
}

// Ends a running transfer that went wrong, telling the peer with the cancel
// sequence when it is still there.
void TzpModem::Fail(const QString &why, bool sendCancel)
{
    if (!Running())
        return;
    const bool wasReceiving = receiving;
    if (sendCancel) {
        SendCancel();
        Side().FollowCancel();
        cancelSent = true;
    }
    NoteFailure(why + CloseFiles());
    // The state changes first, so a send that finds the connection gone
    // does not end the transfer a second time.
    if (wasReceiving)
        SetState(sendCancel ? rzWaitCancel : rzDone);
    else
        state = sendCancel ? szAbort : szDone;
    Finish(failure);
    Send();
}

void TzpModem::ConnectionClosed()
{
    if (Running())
        Fail(QStringLiteral("Connection closed"), false);
    else if (state == rzCleanUp)
        state = rzDone;
}

void TzpModem::RequestCancel()
{
    if (Running()) {
        // Host text after the last frame: the peer has gone already.
        const bool gone = pendingText;
        Fail(QStringLiteral("Cancelled"), !gone);
        if (gone)
            GiveBackText();
        return;
    }
    if (window)
        window->Close();
}

void TzpModem::RemoteCancelled()
{
    NoteFailure(QStringLiteral("Cancelled by the remote side") + CloseFiles());
    state = receiving ? rzDone : szDone;
    Finish(failure);
}

qsizetype TzpModem::SkipHeaderTail(const char *p, qsizetype n) const
{
    qsizetype i = 0;
    while (i < n && IsHeaderTail(uint8_t(p[i])))
        ++i;
    return i;
}

// The rest of a cancel sequence: more CAN and the backspaces after them.
qsizetype TzpModem::SkipCancelTail(const char *p, qsizetype n) const
{
    qsizetype i = 0;
    while (i < n && (p[i] == char(ZDLE) || p[i] == '\b'))
        ++i;
    return i;
}

void TzpModem::BeginTransfer(bool receive)
{
    receiving = receive;
    failed = false;
    failure.clear();
    completed.clear();
    figures.Caption = receive ? QStringLiteral("ZModem Download") : QStringLiteral("ZModem Upload");
    InitFigures(figures);
    started.restart();
}

qsizetype TzpModem::ProcessZModemReceive(const char *buffer, qsizetype len)
{
    return Process(buffer, len);
}

qsizetype TzpModem::ProcessZModemTransmit(const char *buffer, qsizetype len)
{
    return Process(buffer, len);
}

// Reads the chunk frame by frame into the state machine of the direction;
// stops where the transfer ends.
qsizetype TzpModem::Process(const char *buffer, qsizetype len)
{
    processing = true;
    qsizetype i = 0;
    qsizetype mark = 0; // after the last frame in this chunk
    while (i < len) {
        if (state == rzCleanUp) {
            i += rx->ReadEnd(buffer + i, len - i);
            continue;
        }
        if (state == szAbort) {
            // Whatever the receiver says after a cancel is for the
            // connection to sort out.
            tx->StopTimer();
            state = szDone;
        }
        if (!Running())
            break;
        qsizetype used = 0;
        const TZReader::TEvent ev = reader.Read(buffer + i, len - i, used);
        i += used;
        if (ev == TZReader::zrNone)
            break;
        // A damaged frame may be the host's text running into a frame cut
        // short: its bytes stay with the rest since the last sound one.
        if (ev == TZReader::zrCancel ||
            (ev == TZReader::zrHeader ? reader.HeaderOk() : reader.SubpacketOk())) {
            FrameSeen();
            mark = i;
            afterHexHeader = ev == TZReader::zrHeader && reader.HeaderFormat() == ZHEX;
        }
        if (ev == TZReader::zrCancel) {
            RemoteCancelled();
            i += SkipCancelTail(buffer + i, len - i);
        } else if (ev == TZReader::zrSubpacket) {
            Side().OnSubpacket();
        } else {
            Side().OnHeader();
            if (state == szDone)
                i += SkipHeaderTail(buffer + i, len - i);
        }
    }
    Keep(buffer + mark, i - mark);
    if (Running())
        ShowStatus();
    Send();
    processing = false;
    return i;
}

void TzpModem::PrepareReceive()
{
    BeginTransfer(true);
    rx->Prepare();
    StartWatch();
    ShowStatus(true);
    if (window)
        window->Show();
    Send();
}

void TzpModem::PrepareTransmit()
{
    BeginTransfer(false);
    tx->Prepare();
    StartWatch();
    Send();
}

} // namespace trevant
