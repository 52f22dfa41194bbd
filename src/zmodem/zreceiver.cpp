#include "zmodem/zreceiver.h"

#include <QFileInfo>

namespace trevant {

void TzpModem::TReceiver::Reset()
{
    received = 0;
    awaitingData = false;
    endOs = 0;
}

void TzpModem::TReceiver::Prepare()
{
    SendZRInit();
    zm.SetState(rzWaitHeader);
    zm.reader.ExpectHeader();
}

// Full duplex, overlapped I/O, break and CRC-32, no buffer limit; over
// telnet also ESCCTL, so that no raw control byte has to cross the telnet
// server, which drops or rewrites NUL and CR on their way.
void TzpModem::TReceiver::SendZRInit()
{
    const uint8_t flags = CANFDX | CANOVIO | CANBRK | CANFC32 | (zm.telnetMode ? ESCCTL : 0);
    zm.enc.HexHeader(zm.out, TZHeader{ZRINIT, {0, 0, 0, flags}});
}

void TzpModem::TReceiver::OnHeader()
{
    if (!zm.reader.HeaderOk()) {
        // A damaged header where data or the end of a file was due: ask for
        // the data again (once per request; the sender's data still on its
        // way is garbage until then).
        if ((zm.state == rzWaitData && !awaitingData) || zm.state == rzWaitEOF)
            AskPosition();
        return;
    }
    const TZHeader &h = zm.reader.Header();
    // The same in every state: the sender cancels, ends the batch, or goes
    // on with a file (giving up on one under way).
    switch (h.Type) {
    case ZCAN:
    case ZABORT:
        zm.RemoteCancelled();
        return;
    case ZFIN:
        EndBatch();
        return;
    case ZFILE:
        if (download.IsOpen())
            zm.NoteFailure(QStringLiteral("Incomplete") + CloseFiles());
        StartFile();
        return;
    default:
        break;
    }
    switch (zm.state) {
    case rzWaitHeader:
        OnWaitHeader(h);
        break;
    case rzWaitData:
    case rzWaitEOF:
        OnWaitData(h);
        break;
    default:
        break;
    }
}

// Between files.
void TzpModem::TReceiver::OnWaitHeader(const TZHeader &h)
{
    switch (h.Type) {
    case ZRQINIT:
        SendZRInit();
        break;
    case ZSINIT: // its data subpacket follows; acknowledged when read
        zm.reader.ExpectSubpacket(zm.reader.HeaderFormat() == ZBIN32);
        break;
    case ZFREECNT:
        zm.SendHex(ZACK, 0);
        break;
    case ZCOMPL:
        EndReceive();
        break;
    default:
        break;
    }
}

// Data or the end of the file is due: both must start where we are.
void TzpModem::TReceiver::OnWaitData(const TZHeader &h)
{
    switch (h.Type) {
    case ZDATA:
        if (h.Position() != received) {
            AskPosition();
            break;
        }
        awaitingData = false;
        zm.reader.ExpectSubpacket(zm.reader.HeaderFormat() == ZBIN32);
        zm.SetState(rzData);
        break;
    case ZEOF:
        if (h.Position() == received)
            CompleteFile();
        else
            AskPosition();
        break;
    default:
        break;
    }
}

void TzpModem::TReceiver::OnSubpacket()
{
    const bool ok = zm.reader.SubpacketOk();
    switch (zm.state) {
    case rzWaitHeader: // the attention string of ZSINIT
        zm.SendHex(ok ? ZACK : ZNAK, 0);
        break;
    case rzFileInfo:
        if (ok) {
            OpenFile();
        } else if (++zm.errors > MaxErrors) {
            zm.Fail(QStringLiteral("Too many errors"), true);
        } else {
            zm.SendHex(ZNAK, 0); // the sender repeats its ZFILE
            zm.reader.ExpectHeader();
        }
        break;
    case rzData:
        if (ok)
            WriteData();
        else
            AskPosition();
        break;
    default:
        break;
    }
}

void TzpModem::TReceiver::WriteData()
{
    const TZReader &r = zm.reader;
    if (!download.Write(r.Data(), r.DataLen())) {
        zm.Fail(download.ErrorString(), true);
        return;
    }
    received += r.DataLen();
    zm.errors = 0;
    switch (r.FrameEnd()) {
    case ZCRCQ:
        zm.SendHex(ZACK, uint32_t(received));
        break;
    case ZCRCW:
        zm.SendHex(ZACK, uint32_t(received));
        zm.SetState(rzWaitData);
        break;
    case ZCRCE:
        zm.SetState(rzWaitEOF);
        break;
    default: // ZCRCG
        break;
    }
}

void TzpModem::TReceiver::Retry()
{
    switch (zm.state) {
    case rzWaitHeader:
    case rzFileInfo:
        SendZRInit();
        zm.reader.ExpectHeader();
        zm.SetState(rzWaitHeader);
        break;
    case rzWaitData:
    case rzData:
    case rzWaitEOF:
        zm.SendHex(ZRPOS, uint32_t(received));
        awaitingData = true;
        zm.reader.ExpectHeader();
        zm.SetState(rzWaitData);
        break;
    default:
        break;
    }
}

QString TzpModem::TReceiver::CloseFiles()
{
    return download.AbandonNote();
}

void TzpModem::TReceiver::StartFile()
{
    InitFigures(zm.figures);
    zm.started.restart();
    received = 0;
    zm.fileSize = 99999;
    zm.fileName.clear();
    zm.reader.ExpectSubpacket(zm.reader.HeaderFormat() == ZBIN32);
    zm.SetStatus(QStringLiteral("Wait File..."));
    zm.SetState(rzFileInfo);
}

void TzpModem::TReceiver::OpenFile()
{
    const TZFileInfo info = ParseFileInfo(zm.reader.Data(), zm.reader.DataLen());
    zm.fileName = SafeFileName(info.Name);
    zm.fileSize = std::max<qint64>(info.Size, 0);
    modTime = info.ModTime;
    received = 0;
    zm.errors = 0;
    const QString folder = zm.DownloadPath.isEmpty() ? DefaultDownloadFolder() : zm.DownloadPath;
    if (!download.Create(folder, zm.fileName)) {
        // The sender goes on with its next file.
        zm.NoteFailure(download.ErrorString());
        zm.SendHex(ZSKIP, 0);
        zm.SetState(rzWaitHeader);
        return;
    }
    zm.fileName = download.FileName();
    zm.SendHex(ZRPOS, 0);
    awaitingData = true;
    zm.SetState(rzWaitData);
    zm.ShowStatus(true);
}

void TzpModem::TReceiver::CompleteFile()
{
    if (download.Complete(modTime))
        zm.completed << download.FinalPath();
    else
        zm.NoteFailure(download.ErrorString());
    zm.fileName = download.FileName();
    zm.ShowStatus(true);
    SendZRInit(); // ready for the next file
    zm.SetState(rzWaitHeader);
}

// Asks the sender to go on from the last good offset; the data in between
// is dropped until its ZDATA header arrives.
void TzpModem::TReceiver::AskPosition()
{
    if (++zm.errors > MaxErrors) {
        zm.Fail(QStringLiteral("Too many errors"), true);
        return;
    }
    zm.SendHex(ZRPOS, uint32_t(received));
    awaitingData = true;
    zm.reader.ExpectHeader();
    zm.SetState(rzWaitData);
}

// The sender's ZFIN: the batch is over, a file still open is incomplete.
void TzpModem::TReceiver::EndBatch()
{
    if (download.IsOpen())
        zm.NoteFailure(QStringLiteral("Incomplete") + CloseFiles());
    EndReceive();
}

void TzpModem::TReceiver::EndReceive()
{
    zm.SendHex(ZFIN, uint32_t(received));
    endOs = 0;
    zm.SetState(rzCleanUp);
    const QStringList &done = zm.completed;
    if (done.size() == 1)
        zm.Finish(QStringLiteral("Saved %1").arg(done.first()));
    else if (done.size() > 1)
        zm.Finish(QStringLiteral("Saved %1 files in %2")
                      .arg(done.size())
                      .arg(QFileInfo(done.first()).absolutePath()));
    else
        zm.Finish(QStringLiteral("Done"));
}

qsizetype TzpModem::TReceiver::ReadEnd(const char *p, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        const uint8_t b = uint8_t(p[i]);
        if (b == 'O' && endOs < 2) {
            ++endOs;
        } else if (endOs > 0 || !IsHeaderTail(b)) {
            zm.state = rzDone;
            return i;
        }
        ++i;
        if (endOs == 2) {
            zm.state = rzDone;
            return i;
        }
    }
    return i;
}

} // namespace trevant
