#include "zmodem/zpmodem.h"

#include "terminal/gbk.h"
#include "zmodem/tpzcrc.h"

#include <QFileInfo>
#include <QPointer>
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

// What may follow a hex header before the next frame: its CR LF (LF also
// with bit 7 set), XON, and the NUL a telnet server may add after CR.
bool IsHeaderTail(uint8_t b)
{
    return b == '\r' || b == '\n' || b == 0x8A || b == 0x8D || b == XON || b == 0;
}

// The window shows figures at most this often while data flows.
constexpr int ShowInterval = 100;

} // namespace

TzpModem::TzpModem(std::unique_ptr<TZLink> l, TZModemUi *u, QObject *parent)
    : QObject(parent), link(std::move(l)), ui(u)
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
    textSince.start();
    InitParser();
}

TzpModem::~TzpModem()
{
    StopTimer();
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
    received = 0;
    fileSize = 99999;
    fileName = QStringLiteral("noname");
    cancelSent = false;
    errors = 0;
    awaitingData = false;
    endOs = 0;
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

void TzpModem::StopTimer()
{
    if (sendTimer)
        sendTimer->stop();
}

// ---------------------------------------------------------------- the peer's silence

void TzpModem::StartWatch()
{
    afterHexHeader = false;
    pending.clear();
    pendingText = false;
    timeouts = 0;
    lastFrame.restart();
    watchdog->start();
}

void TzpModem::FrameSeen()
{
    lastFrame.restart();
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
    if (choosing) {
        lastFrame.restart();
        return;
    }
    if (pendingText && textSince.elapsed() >= TextGrace && lastFrame.elapsed() >= TextGrace) {
        Fail(QStringLiteral("Stopped by the remote side"), false);
        GiveBackText();
        return;
    }
    if (state == szSending || lastFrame.elapsed() < Timeout)
        return;
    if (++timeouts > MaxTimeouts) {
        Fail(QStringLiteral("No answer from the remote side"), true);
        return;
    }
    Retry();
    lastFrame.restart();
    Send();
}

// Asks again for what is due.
void TzpModem::Retry()
{
    switch (state) {
    case rzWaitHeader:
    case rzFileInfo:
        SendZRInit();
        reader.ExpectHeader();
        SetState(rzWaitHeader);
        break;
    case rzWaitData:
    case rzData:
    case rzWaitEOF:
        SendHex(ZRPOS, uint32_t(received));
        awaitingData = true;
        reader.ExpectHeader();
        SetState(rzWaitData);
        break;
    case szInit:
    case szHandshake:
        SendHex(ZRQINIT, 0);
        break;
    case szCheckFile:
        SendFileInfo();
        break;
    case szCheckEOF:
        enc.BinaryHeader(out, TZHeader::At(ZEOF, uint32_t(position)), sendCrc32);
        break;
    case szWaitFin:
        SendFin();
        break;
    default: // szWindowAck: the receiver's ZACK is due
        break;
    }
}

// Closes whatever file is open; returns a note on a partial download kept.
QString TzpModem::CloseFiles()
{
    QString note;
    if (download.IsOpen()) {
        const bool partial = received > 0;
        download.Abandon();
        if (partial)
            note = QStringLiteral(": partial file kept as %1").arg(download.PartName());
    }
    inFile.close();
    return note;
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
    StopTimer();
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
        if (!wasReceiving)
            enc.BinaryHeader(out, TZHeader::At(ZFIN, uint32_t(position)), sendCrc32);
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

qsizetype TzpModem::ProcessZModemRecevive(const char *buffer, qsizetype len)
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
            i += ReadEnd(buffer + i, len - i);
            continue;
        }
        if (state == szAbort) {
            // Whatever the receiver says after a cancel is for the
            // connection to sort out.
            StopTimer();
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
        } else if (receiving) {
            if (ev == TZReader::zrHeader)
                OnRxHeader();
            else
                OnRxSubpacket();
        } else if (ev == TZReader::zrHeader) {
            OnTxHeader();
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

// ---------------------------------------------------------------- receiving

void TzpModem::PrepareReceive()
{
    BeginTransfer(true);
    SendZRInit();
    SetState(rzWaitHeader);
    reader.ExpectHeader();
    StartWatch();
    ShowStatus(true);
    if (window)
        window->Show();
    Send();
}

// Full duplex, overlapped I/O, break and CRC-32, no buffer limit; over
// telnet also ESCCTL, so that no raw control byte has to cross the telnet
// server, which drops or rewrites NUL and CR on their way.
void TzpModem::SendZRInit()
{
    const uint8_t flags = CANFDX | CANOVIO | CANBRK | CANFC32 | (telnetMode ? ESCCTL : 0);
    enc.HexHeader(out, TZHeader{ZRINIT, {0, 0, 0, flags}});
}

void TzpModem::OnRxHeader()
{
    const TZHeader &h = reader.Header();
    if (!reader.HeaderOk()) {
        // A damaged header where data or the end of a file was due: ask for
        // the data again (once per request; the sender's data still on its
        // way is garbage until then).
        if ((state == rzWaitData && !awaitingData) || state == rzWaitEOF)
            AskPosition();
        return;
    }
    const bool crc32 = reader.HeaderFormat() == ZBIN32;
    switch (state) {
    case rzWaitHeader:
        switch (h.Type) {
        case ZRQINIT:
            SendZRInit();
            break;
        case ZSINIT: // its data subpacket follows; acknowledged when read
            reader.ExpectSubpacket(crc32);
            break;
        case ZFREECNT:
            SendHex(ZACK, 0);
            break;
        case ZFILE:
            StartFile();
            break;
        case ZFIN:
        case ZCOMPL:
            EndReceive();
            break;
        case ZCAN:
        case ZABORT:
            RemoteCancelled();
            break;
        default:
            break;
        }
        break;
    case rzFileInfo:
        if (h.Type == ZFILE)
            reader.ExpectSubpacket(crc32);
        else if (h.Type == ZFIN)
            EndReceive();
        break;
    case rzWaitData:
    case rzWaitEOF:
        switch (h.Type) {
        case ZDATA:
            if (h.Position() == received) {
                awaitingData = false;
                reader.ExpectSubpacket(crc32);
                SetState(rzData);
            } else {
                AskPosition();
            }
            break;
        case ZEOF:
            if (h.Position() == received)
                CompleteFile();
            else
                AskPosition();
            break;
        case ZFILE: // the sender gave up on this file
            NoteFailure(QStringLiteral("Incomplete") + CloseFiles());
            StartFile();
            break;
        case ZFIN:
            NoteFailure(QStringLiteral("Incomplete") + CloseFiles());
            EndReceive();
            break;
        case ZCAN:
        case ZABORT:
            RemoteCancelled();
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

void TzpModem::OnRxSubpacket()
{
    const bool ok = reader.SubpacketOk();
    switch (state) {
    case rzWaitHeader: // the attention string of ZSINIT
        SendHex(ok ? ZACK : ZNAK, 0);
        break;
    case rzFileInfo:
        if (ok) {
            OpenFile();
        } else if (++errors > MaxErrors) {
            Fail(QStringLiteral("Too many errors"), true);
        } else {
            SendHex(ZNAK, 0); // the sender repeats its ZFILE
            reader.ExpectHeader();
        }
        break;
    case rzData: {
        if (!ok) {
            AskPosition();
            break;
        }
        if (!download.Write(reader.Data(), reader.DataLen())) {
            Fail(download.ErrorString(), true);
            break;
        }
        received += reader.DataLen();
        errors = 0;
        switch (reader.FrameEnd()) {
        case ZCRCQ:
            SendHex(ZACK, uint32_t(received));
            break;
        case ZCRCW:
            SendHex(ZACK, uint32_t(received));
            SetState(rzWaitData);
            break;
        case ZCRCE:
            SetState(rzWaitEOF);
            break;
        default: // ZCRCG
            break;
        }
        break;
    }
    default:
        break;
    }
}

void TzpModem::StartFile()
{
    InitFigures(figures);
    started.restart();
    received = 0;
    fileSize = 99999;
    fileName.clear();
    reader.ExpectSubpacket(reader.HeaderFormat() == ZBIN32);
    SetStatus(QStringLiteral("Wait File..."));
    SetState(rzFileInfo);
}

void TzpModem::OpenFile()
{
    const TZFileInfo info = ParseFileInfo(reader.Data(), reader.DataLen());
    fileName = SafeFileName(info.Name);
    fileSize = std::max<qint64>(info.Size, 0);
    modTime = info.ModTime;
    received = 0;
    errors = 0;
    const QString folder = DownloadPath.isEmpty() ? DefaultDownloadFolder() : DownloadPath;
    if (!download.Create(folder, fileName)) {
        // The sender goes on with its next file.
        NoteFailure(download.ErrorString());
        SendHex(ZSKIP, 0);
        SetState(rzWaitHeader);
        return;
    }
    fileName = download.FileName();
    SendHex(ZRPOS, 0);
    awaitingData = true;
    SetState(rzWaitData);
    ShowStatus(true);
}

void TzpModem::CompleteFile()
{
    if (download.Complete(modTime))
        completed << download.FinalPath();
    else
        NoteFailure(download.ErrorString());
    fileName = download.FileName();
    ShowStatus(true);
    SendZRInit(); // ready for the next file
    SetState(rzWaitHeader);
}

// Asks the sender to go on from the last good offset; the data in between
// is dropped until its ZDATA header arrives.
void TzpModem::AskPosition()
{
    if (++errors > MaxErrors) {
        Fail(QStringLiteral("Too many errors"), true);
        return;
    }
    SendHex(ZRPOS, uint32_t(received));
    awaitingData = true;
    reader.ExpectHeader();
    SetState(rzWaitData);
}

void TzpModem::EndReceive()
{
    SendHex(ZFIN, uint32_t(received));
    endOs = 0;
    SetState(rzCleanUp);
    if (completed.size() == 1)
        Finish(QStringLiteral("Saved %1").arg(completed.first()));
    else if (completed.size() > 1)
        Finish(QStringLiteral("Saved %1 files in %2")
                   .arg(completed.size())
                   .arg(QFileInfo(completed.first()).absolutePath()));
    else
        Finish(QStringLiteral("Done"));
}

// After our ZFIN: the rest of the sender's ZFIN header and its "OO" end the
// transfer; whatever else comes belongs to the terminal.
qsizetype TzpModem::ReadEnd(const char *p, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        const uint8_t b = uint8_t(p[i]);
        if (b == 'O' && endOs < 2) {
            ++endOs;
        } else if (endOs > 0 || !IsHeaderTail(b)) {
            state = rzDone;
            return i;
        }
        ++i;
        if (endOs == 2) {
            state = rzDone;
            return i;
        }
    }
    return i;
}

// ---------------------------------------------------------------- sending

void TzpModem::PrepareTransmit()
{
    BeginTransfer(false);
    queue.clear();
    choosing = false;
    chosen = false;
    position = 0;
    lastRepos = -1;
    fileSize = 99999;
    cancelSent = false;
    enc.Plain(out, QByteArray("rz\r", 4)); // with its NUL: starts a receiver at a shell
    SendHex(ZRQINIT, 0);
    SetState(szInit);
    reader.ExpectHeader();
    StartWatch();
    Send();
}

void TzpModem::OnTxHeader()
{
    if (!reader.HeaderOk())
        return;
    const TZHeader &h = reader.Header();
    switch (state) {
    case szInit:
        if (h.Type == ZRINIT || h.Type == ZACK) {
            SendHex(ZRQINIT, 0);
            SetState(szHandshake);
        }
        break;
    case szHandshake:
        switch (h.Type) {
        case ZRINIT: {
            rxBufSize = h.Data[0] | h.Data[1] << 8;
            const uint8_t flags = h.Data[3];
            sendCrc32 = flags & CANFC32;
            enc.Configure(telnetMode, flags & ESCCTL);
            blockSize = rxBufSize > 0 && rxBufSize < BlockMax ? rxBufSize : BlockMax;
            if (chosen)
                OfferNextFile();
            else if (!choosing) {
                // The file dialog runs its own event loop: not from inside
                // the connection's read of this chunk.
                choosing = true;
                QTimer::singleShot(0, this, &TzpModem::ChooseFiles);
            }
            break;
        }
        case ZCHALLENGE:
            SendHex(ZACK, h.Position());
            break;
        case ZCOMMAND:
            SendHex(ZRQINIT, 0);
            break;
        default:
            if (!choosing)
                SendHex(ZNAK, 0);
            break;
        }
        break;
    case szCheckFile:
        switch (h.Type) {
        case ZRPOS:
            StartData(h.Position());
            break;
        case ZSKIP:
            NoteFailure(QStringLiteral("Skipped by the receiver: %1").arg(fileName));
            inFile.close();
            OfferNextFile();
            break;
        case ZNAK: // the file information arrived damaged
            if (++errors > MaxErrors)
                Fail(QStringLiteral("Too many errors"), true);
            else
                SendFileInfo();
            break;
        case ZCRC:
            SendFileCrc();
            break;
        case ZABORT:
        case ZFIN:
        case ZCAN:
            Fail(QStringLiteral("Refused by the receiver"), false);
            break;
        default:
            break;
        }
        break;
    case szSending:
    case szWindowAck:
    case szCheckEOF:
        switch (h.Type) {
        case ZRPOS:
            Reposition(h.Position());
            break;
        case ZACK:
            // A ZCRCW ended the frame: the data goes on under a new header.
            if (state == szWindowAck)
                StartData(position);
            break;
        case ZRINIT:
            if (state == szCheckEOF) {
                inFile.close();
                completed << sendingPath;
                OfferNextFile();
            }
            break;
        case ZNAK:
            if (state == szCheckEOF)
                enc.BinaryHeader(out, TZHeader::At(ZEOF, uint32_t(position)), sendCrc32);
            break;
        case ZSKIP:
            NoteFailure(QStringLiteral("Skipped by the receiver: %1").arg(fileName));
            StopTimer();
            inFile.close();
            OfferNextFile();
            break;
        case ZABORT:
        case ZFIN:
            Fail(QStringLiteral("Refused by the receiver"), false);
            break;
        default:
            break;
        }
        break;
    case szWaitFin:
        switch (h.Type) {
        case ZFIN:
            enc.Plain(out, "OO");
            state = szDone;
            Finish(completed.size() == 1 ? QStringLiteral("Sent %1").arg(completed.first())
                                         : QStringLiteral("Done"));
            break;
        case ZNAK:
            SendFin();
            break;
        case ZRINIT:
        case ZACK:
            break;
        default:
            SendCancel();
            state = szDone;
            Finish(QStringLiteral("Done"));
            break;
        }
        break;
    default:
        break;
    }
}

void TzpModem::ChooseFiles()
{
    QPointer<TzpModem> self(this);
    const QStringList files = ui ? ui->ChooseUploadFiles() : QStringList();
    if (!self)
        return;
    choosing = false;
    if (state != szHandshake)
        return; // the connection closed meanwhile
    chosen = true;
    if (files.isEmpty()) {
        SendCancel();
        enc.BinaryHeader(out, TZHeader::At(ZFIN, uint32_t(position)), sendCrc32);
        cancelSent = true;
        state = szAbort;
        SetStatus(QStringLiteral("Cancelled"));
        ShowStatus(true);
        Send();
        return;
    }
    queue = files;
    OfferNextFile();
    Send();
}

void TzpModem::OfferNextFile()
{
    while (!queue.isEmpty()) {
        sendingPath = queue.takeFirst();
        const QFileInfo info(sendingPath);
        fileName = info.fileName();
        inFile.setFileName(sendingPath);
        if (!info.isFile() || !inFile.open(QIODevice::ReadOnly)) {
            NoteFailure(QStringLiteral("Cannot open %1: %2")
                            .arg(fileName, info.isFile() ? inFile.errorString()
                                                         : QStringLiteral("not a file")));
            continue;
        }
        fileSize = inFile.size();
        position = 0;
        lastRepos = -1;
        errors = 0;
        InitFigures(figures);
        started.restart();
        SendFileInfo();
        SetState(szCheckFile);
        ShowStatus(true);
        if (window)
            window->Show();
        return;
    }
    SendFin();
}

// ZFILE (binary) and the file information: name (GBK), size and
// modification time.
void TzpModem::SendFileInfo()
{
    const QFileInfo info(sendingPath);
    const QByteArray data = BuildFileInfo(gbk::encode(info.fileName()), fileSize,
                                          info.lastModified().toSecsSinceEpoch());
    enc.BinaryHeader(out, TZHeader{ZFILE, {0, 0, 0, 1}}, sendCrc32); // ZF0 = binary
    enc.Subpacket(out, data.constData(), data.size(), ZCRCW, sendCrc32);
}

void TzpModem::StartData(qint64 offset)
{
    if (offset < 0 || offset > fileSize || !inFile.seek(offset)) {
        SendHex(ZFERR, uint32_t(position));
        Fail(QStringLiteral("Cannot read %1 at %2").arg(fileName).arg(offset), false);
        return;
    }
    position = offset;
    windowLeft = rxBufSize;
    enc.BinaryHeader(out, TZHeader::At(ZDATA, uint32_t(position)), sendCrc32);
    SetState(szSending);
    if (!sendTimer) {
        sendTimer = new QTimer(this);
        sendTimer->setInterval(SendInterval);
        connect(sendTimer, &QTimer::timeout, this, &TzpModem::TransmitEvent);
    }
    sendTimer->start();
}

// The receiver lost data and asks for it again from an offset. Errors are
// counted while it asks for no later offset than before.
void TzpModem::Reposition(qint64 offset)
{
    if (offset > lastRepos)
        errors = 0;
    lastRepos = offset;
    if (++errors > MaxErrors) {
        Fail(QStringLiteral("Too many errors"), true);
        return;
    }
    StartData(offset);
}

void TzpModem::SendFin()
{
    enc.BinaryHeader(out, TZHeader::At(ZFIN, uint32_t(position)), sendCrc32);
    SetState(szWaitFin);
}

// The CRC-32 register over the whole file, not inverted.
void TzpModem::SendFileCrc()
{
    const qint64 at = inFile.pos();
    inFile.seek(0);
    uint32_t crc = 0xFFFFFFFFu;
    QByteArray buf(64 * 1024, Qt::Uninitialized);
    qint64 n;
    while ((n = inFile.read(buf.data(), buf.size())) > 0)
        crc = Crc32(buf.constData(), size_t(n), crc);
    inFile.seek(at);
    SendHex(ZCRC, crc);
}

// Sends blocks while the socket takes them, for at most SendBudget ms.
void TzpModem::TransmitEvent()
{
    if (state != szSending)
        return;
    SetStatus(QStringLiteral("Sending Data...."));
    QElapsedTimer tick;
    tick.start();
    block.resize(blockSize);
    while (state == szSending && link->BytesToWrite() < SendAhead) {
        const qint64 n = inFile.read(block.data(), blockSize);
        if (n < 0) {
            Fail(QStringLiteral("Cannot read %1: %2").arg(fileName, inFile.errorString()), true);
            return;
        }
        uint8_t end = ZCRCG;
        if (n < blockSize) {
            end = ZCRCE;
            SetState(szLastBlock);
        } else if (rxBufSize > 0 && windowLeft - n <= 0) {
            end = ZCRCW;
            SetState(szWindowAck);
        }
        windowLeft -= n;
        enc.Subpacket(out, block.constData(), n, end, sendCrc32);
        position += n;
        if (end == ZCRCE) {
            enc.BinaryHeader(out, TZHeader::At(ZEOF, uint32_t(position)), sendCrc32);
            SetState(szCheckEOF);
            StopTimer();
        }
        Send();
        if (!Running())
            return;
        link->Flush();
        if (tick.elapsed() >= SendBudget)
            break;
    }
    ShowStatus();
}

} // namespace trevant
