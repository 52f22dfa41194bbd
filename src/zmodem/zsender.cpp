#include "zmodem/zsender.h"

#include "terminal/gbk.h"
#include "zmodem/tpzcrc.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace trevant {

const TzpModem::TSender::TStateHandler TzpModem::TSender::Handlers[] = {
    {szInit, &TSender::OnInit},
    {szHandshake, &TSender::OnHandshake},
    {szCheckFile, &TSender::OnCheckFile},
    {szSending, &TSender::OnSending},
    {szWindowAck, &TSender::OnWindowAck},
    {szCheckEOF, &TSender::OnCheckEOF},
    {szWaitFin, &TSender::OnWaitFin},
};

void TzpModem::TSender::Prepare()
{
    queue.clear();
    choosing = false;
    chosen = false;
    position = 0;
    highestAsked = -1;
    sentBytes = 0;
    zm.fileSize = 99999;
    zm.cancelSent = false;
    zm.enc.Plain(zm.out, QByteArray("rz\r", 4)); // with its NUL: starts a receiver at a shell
    zm.SendHex(ZRQINIT, 0);
    zm.SetState(szInit);
    zm.reader.ExpectHeader();
}

void TzpModem::TSender::OnHeader()
{
    if (!zm.reader.HeaderOk())
        return;
    for (const TStateHandler &h : Handlers) {
        if (h.state == zm.state) {
            (this->*h.handler)(zm.reader.Header());
            return;
        }
    }
}

// Our ZRQINIT has been seen: the receiver's ZRINIT to it tells us its
// capabilities.
void TzpModem::TSender::OnInit(const TZHeader &h)
{
    if (h.Type == ZRINIT || h.Type == ZACK) {
        zm.SendHex(ZRQINIT, 0);
        zm.SetState(szHandshake);
    }
}

void TzpModem::TSender::OnHandshake(const TZHeader &h)
{
    switch (h.Type) {
    case ZRINIT:
        TakeCapabilities(h);
        if (chosen) {
            OfferNextFile();
        } else if (!choosing) {
            // The file dialog runs its own event loop: not from inside the
            // connection's read of this chunk.
            choosing = true;
            QTimer::singleShot(0, &zm, [this] { ChooseFiles(); });
        }
        break;
    case ZCHALLENGE:
        zm.SendHex(ZACK, h.Position());
        break;
    case ZCOMMAND:
        zm.SendHex(ZRQINIT, 0);
        break;
    default:
        if (!choosing)
            zm.SendHex(ZNAK, 0);
        break;
    }
}

// The file information is out: the receiver says where to start, or that
// it does not want the file.
void TzpModem::TSender::OnCheckFile(const TZHeader &h)
{
    switch (h.Type) {
    case ZRPOS:
        highestAsked = h.Position();
        StartData(h.Position());
        break;
    case ZSKIP:
        SkipFile();
        break;
    case ZNAK: // the file information arrived damaged
        if (++zm.errors > MaxErrors)
            zm.Fail(QStringLiteral("Too many errors"), true);
        else
            SendFileInfo();
        break;
    case ZCRC:
        SendFileCrc();
        break;
    case ZABORT:
    case ZFIN:
    case ZCAN:
        zm.Fail(QStringLiteral("Refused by the receiver"), false);
        break;
    default:
        break;
    }
}

void TzpModem::TSender::OnSending(const TZHeader &h)
{
    OnDataHeader(h);
}

// A ZCRCW ended the frame: the data goes on under a new header once the
// receiver acknowledges it.
void TzpModem::TSender::OnWindowAck(const TZHeader &h)
{
    if (!OnDataHeader(h) && h.Type == ZACK)
        StartData(position);
}

// The ZEOF is out: the receiver's ZRINIT says the file arrived whole.
void TzpModem::TSender::OnCheckEOF(const TZHeader &h)
{
    if (OnDataHeader(h))
        return;
    switch (h.Type) {
    case ZRINIT:
        inFile.close();
        zm.completed << sendingPath;
        sentBytes += zm.fileSize;
        OfferNextFile();
        break;
    case ZNAK:
        SendEof();
        break;
    default:
        break;
    }
}

bool TzpModem::TSender::OnDataHeader(const TZHeader &h)
{
    switch (h.Type) {
    case ZRPOS:
        Reposition(h.Position());
        return true;
    case ZSKIP:
        SkipFile();
        return true;
    case ZABORT:
    case ZFIN:
        zm.Fail(QStringLiteral("Refused by the receiver"), false);
        return true;
    default:
        return false;
    }
}

// Our ZFIN is out: the receiver's ZFIN ends the session with our "OO".
void TzpModem::TSender::OnWaitFin(const TZHeader &h)
{
    switch (h.Type) {
    case ZFIN:
        zm.enc.Plain(zm.out, "OO");
        zm.state = szDone;
        zm.Finish(Summary());
        break;
    case ZNAK:
        SendFin();
        break;
    case ZRINIT:
    case ZACK:
        break;
    default:
        zm.SendCancel();
        zm.state = szDone;
        zm.Finish(Summary());
        break;
    }
}

// What went, for the end of the transfer.
QString TzpModem::TSender::Summary() const
{
    const QStringList &sent = zm.completed;
    if (sent.isEmpty())
        return QStringLiteral("Nothing sent");
    if (sent.size() == 1)
        return QStringLiteral("Sent %1").arg(sent.first());
    return QStringLiteral("Sent %1 files (%2 bytes)").arg(sent.size()).arg(sentBytes);
}

// The receiver's ZRINIT: its buffer size (data bytes 0 and 1) and flags.
void TzpModem::TSender::TakeCapabilities(const TZHeader &h)
{
    rxBufSize = h.Data[0] | h.Data[1] << 8;
    const uint8_t flags = h.Data[3];
    sendCrc32 = flags & CANFC32;
    zm.enc.Configure(zm.telnetMode, flags & ESCCTL);
    blockSize = rxBufSize > 0 && rxBufSize < BlockMax ? rxBufSize : BlockMax;
}

void TzpModem::TSender::Retry()
{
    switch (zm.state) {
    case szInit:
    case szHandshake:
        zm.SendHex(ZRQINIT, 0);
        break;
    case szCheckFile:
        SendFileInfo();
        break;
    case szCheckEOF:
        SendEof();
        break;
    case szWaitFin:
        SendFin();
        break;
    default: // szWindowAck: the receiver's ZACK is due
        break;
    }
}

QString TzpModem::TSender::CloseFiles()
{
    inFile.close();
    return QString();
}

void TzpModem::TSender::FollowCancel()
{
    zm.enc.BinaryHeader(zm.out, TZHeader::At(ZFIN, uint32_t(position)), sendCrc32);
}

void TzpModem::TSender::StopTimer()
{
    if (sendTimer)
        sendTimer->stop();
}

void TzpModem::TSender::ChooseFiles()
{
    QPointer<TzpModem> self(&zm);
    const QStringList files = zm.ui ? zm.ui->ChooseUploadFiles() : QStringList();
    if (!self)
        return;
    choosing = false;
    if (zm.state != szHandshake)
        return; // the connection closed or the receiver went meanwhile
    chosen = true;
    if (files.isEmpty()) {
        // As the Cancel button: the receiver is told, the transfer ends.
        zm.Fail(QStringLiteral("Cancelled"), true);
        return;
    }
    queue = files;
    OfferNextFile();
    zm.Send();
}

void TzpModem::TSender::OfferNextFile()
{
    while (!queue.isEmpty()) {
        sendingPath = queue.takeFirst();
        const QFileInfo info(sendingPath);
        zm.fileName = info.fileName();
        inFile.setFileName(sendingPath);
        if (!info.isFile() || !inFile.open(QIODevice::ReadOnly)) {
            zm.NoteFailure(QStringLiteral("Cannot open %1: %2")
                               .arg(zm.fileName, info.isFile() ? inFile.errorString()
                                                               : QStringLiteral("not a file")));
            continue;
        }
        zm.fileSize = inFile.size();
        position = 0;
        highestAsked = -1;
        zm.errors = 0;
        InitFigures(zm.figures);
        zm.started.restart();
        SendFileInfo();
        zm.SetState(szCheckFile);
        zm.ShowStatus(true);
        if (zm.window)
            zm.window->Show();
        return;
    }
    SendFin();
}

void TzpModem::TSender::SkipFile()
{
    zm.NoteFailure(QStringLiteral("Skipped by the receiver: %1").arg(zm.fileName));
    StopTimer();
    inFile.close();
    OfferNextFile();
}

// ZFILE (binary) and the file information: name (GBK), size and
// modification time.
void TzpModem::TSender::SendFileInfo()
{
    const QFileInfo info(sendingPath);
    const QByteArray data = BuildFileInfo(gbk::encode(info.fileName()), zm.fileSize,
                                          info.lastModified().toSecsSinceEpoch());
    zm.enc.BinaryHeader(zm.out, TZHeader{ZFILE, {0, 0, 0, 1}}, sendCrc32); // ZF0 = binary
    zm.enc.Subpacket(zm.out, data.constData(), data.size(), ZCRCW, sendCrc32);
}

void TzpModem::TSender::StartData(qint64 offset)
{
    if (offset < 0 || offset > zm.fileSize || !inFile.seek(offset)) {
        zm.SendHex(ZFERR, uint32_t(position));
        zm.Fail(QStringLiteral("Cannot read %1 at %2").arg(zm.fileName).arg(offset), false);
        return;
    }
    position = offset;
    windowLeft = rxBufSize;
    taken.restart();
    zm.enc.BinaryHeader(zm.out, TZHeader::At(ZDATA, uint32_t(position)), sendCrc32);
    zm.SetState(szSending);
    if (!sendTimer) {
        sendTimer = new QTimer(&zm);
        sendTimer->setInterval(SendInterval);
        QObject::connect(sendTimer, &QTimer::timeout, &zm, [this] { TransmitEvent(); });
    }
    sendTimer->start();
}

// The receiver lost data and asks for it again from an offset. Only a
// request beyond every offset asked for before is progress; any other
// counts as an error, so a receiver that keeps asking for other offsets
// (back and forth, or always the same) is given up on.
void TzpModem::TSender::Reposition(qint64 offset)
{
    if (offset > highestAsked) {
        highestAsked = offset;
        zm.errors = 0;
    }
    if (++zm.errors > MaxErrors) {
        zm.Fail(QStringLiteral("Too many errors"), true);
        return;
    }
    StartData(offset);
}

void TzpModem::TSender::SendFin()
{
    zm.enc.BinaryHeader(zm.out, TZHeader::At(ZFIN, uint32_t(position)), sendCrc32);
    zm.SetState(szWaitFin);
}

void TzpModem::TSender::SendEof()
{
    zm.enc.BinaryHeader(zm.out, TZHeader::At(ZEOF, uint32_t(position)), sendCrc32);
}

// The CRC-32 register over the whole file, not inverted.
void TzpModem::TSender::SendFileCrc()
{
    const qint64 at = inFile.pos();
    inFile.seek(0);
    uint32_t crc = 0xFFFFFFFFu;
    QByteArray buf(64 * 1024, Qt::Uninitialized);
    qint64 n;
    while ((n = inFile.read(buf.data(), buf.size())) > 0)
        crc = Crc32(buf.constData(), size_t(n), crc);
    inFile.seek(at);
    zm.SendHex(ZCRC, crc);
}

// Sends blocks while the socket takes them, for at most SendBudget ms.
void TzpModem::TSender::TransmitEvent()
{
    if (zm.state != szSending)
        return;
    zm.SetStatus(QStringLiteral("Sending Data...."));
    QElapsedTimer tick;
    tick.start();
    block.resize(blockSize);
    while (zm.state == szSending && zm.link->BytesToWrite() < SendAhead) {
        const qint64 n = inFile.read(block.data(), blockSize);
        if (n < 0) {
            zm.Fail(QStringLiteral("Cannot read %1: %2").arg(zm.fileName, inFile.errorString()), true);
            return;
        }
        uint8_t end = ZCRCG;
        if (n < blockSize) {
            end = ZCRCE;
            zm.SetState(szLastBlock);
        } else if (rxBufSize > 0 && windowLeft - n <= 0) {
            end = ZCRCW;
            zm.SetState(szWindowAck);
        }
        windowLeft -= n;
        zm.enc.Subpacket(zm.out, block.constData(), n, end, sendCrc32);
        position += n;
        taken.restart();
        if (end == ZCRCE) {
            SendEof();
            zm.SetState(szCheckEOF);
            StopTimer();
        }
        zm.Send();
        if (!zm.Running())
            return;
        zm.link->Flush();
        if (tick.elapsed() >= SendBudget)
            break;
    }
    zm.ShowStatus();
}

} // namespace trevant
