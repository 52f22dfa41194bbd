// Session: ZModem transfers through sz and rz, and what the client's
// transfer program still sends once they are over.

#include "demobbs/ptytransfer.h"
#include "demobbs/server.h"
#include "demobbs/session.h"
#include "demobbs/text.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTcpSocket>

namespace trevant::demobbs {

void Session::startTransfer(const QString &program, const QStringList &arguments,
                            const QString &workDir, const QByteArray &intro)
{
    transfer = std::make_unique<PtyTransfer>();
    transferTail.clear();
    connect(transfer.get(), &PtyTransfer::output, this, [this](const QByteArray &data) {
        if (!writeToClient(TelnetCodec::escape(data)))
            return;
        transferTail = (transferTail + data).right(8);
        transferActivity.restart();
        if (socket->bytesToWrite() > PauseTransferOutput)
            transfer->setReading(false);
    });
    connect(transfer.get(), &PtyTransfer::finished, this, &Session::transferFinished);
    connect(transfer.get(), &PtyTransfer::drained, this, [this] {
        if (socket->bytesAvailable() > 0)
            nextTurn.start();
    });
    lastTransferWasUpload = !uploadDir.isEmpty();
    screen = Screen::Transfer;
    redraw = false;
    out.clear();
    if (!writeToClient(TelnetCodec::escape("\x1b[m" + Cls + intro + Eol)))
        return;
    QString error;
    if (!transfer->start(program, arguments, workDir, &error)) {
        transfer.reset();
        screen = Screen::TransferDone;
        quietDone = true;
        transferReport = "无法开始传送: "_gbk + toGbk(error);
        invalidate();
        return;
    }
    transferActivity.start();
    transferWatch.start();
}

void Session::transferQuietCheck()
{
    const ServerConfig &config = server->config();
    if (screen == Screen::Transfer && transfer) {
        if (transferActivity.elapsed() > qint64(config.transferTimeoutSecs) * 1000) {
            transfer->kill();
        } else if (!uploadDir.isEmpty()) {
            qint64 total = 0;
            QDirIterator it(uploadDir, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                total += it.fileInfo().size();
            }
            if (total > config.maxUploadBytes)
                transfer->kill();
        }
        return;
    }
    if (screen != Screen::TransferDone || quietDone)
        return;
    if (quietSince.elapsed() >= config.quietAfterTransferMs
        || sinceTransfer.elapsed() >= MaxQuietWaitMs) {
        transferWatch.stop();
        quietDone = true;
        keyDecoder = KeyDecoder();
        invalidate();
        flush();
        if (!messages.isEmpty() && !messageShown) {
            messageShown = true;
            send(messageLine());
            flush();
        }
    }
}

void Session::transferFinished(int exitCode, bool normalExit)
{
    const bool ok = normalExit && exitCode == 0;
    // sz writes the "OO" that ends a ZModem session and at once flushes its
    // terminal, which throws those two bytes away before they can be read.
    // The receiver waits for them, so they are sent on its behalf.
    if (ok && !lastTransferWasUpload && !transferTail.endsWith("OO"))
        writeToClient("OO");
    transferReport = ok ? "传送完成。"_gbk
                          : "传送没有完成 (代码 "_gbk + QByteArray::number(exitCode) + ")。"_gbk;
    if (!uploadDir.isEmpty()) {
        transferReport += Eol + collectUploads();
        QDir(uploadDir).removeRecursively();
        uploadDir.clear();
    }
    // The program's end is noticed inside its own signal: let it unwind
    // before the object goes.
    transfer.release()->deleteLater();
    screen = Screen::TransferDone;
    quietDone = false;
    quietSince.start();
    sinceTransfer.start();
    if (!transferWatch.isActive())
        transferWatch.start();
}

QByteArray Session::collectUploads()
{
    const QString target = server->content().uploadsDir();
    QList<QFileInfo> received;
    qint64 total = 0;
    QDirIterator it(uploadDir, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        received << it.fileInfo();
        total += it.fileInfo().size();
    }
    // The size is watched while the transfer runs; a fast one can still end
    // between two looks.
    if (total > server->config().maxUploadBytes)
        return "文件超过上传限制，没有保存。"_gbk;
    QByteArray report;
    int count = 0;
    for (const QFileInfo &info : received) {
        QString name = info.fileName();
        if (name.startsWith('.'))
            name.prepend('_');
        QString dest = target + '/' + name;
        for (int n = 1; QFileInfo::exists(dest); ++n)
            dest = target + '/' + name + '.' + QString::number(n);
        if (!QFile::rename(info.filePath(), dest))
            continue;
        ++count;
        report += Eol + "  " + toGbk(QFileInfo(dest).fileName()) + " ("
            + QByteArray::number(info.size()) + " 字节)"_gbk;
    }
    return (count ? "收到的文件:"_gbk : "没有收到文件。"_gbk) + report;
}

void Session::endTransfer()
{
    if (!transfer)
        return;
    // It may be the transfer's own signal that ends the session: it goes
    // once that has returned.
    transfer->disconnect(this);
    transfer.release()->deleteLater();
}

QByteArray Session::transferReportScreen() const
{
    return "\x1b[m" + Cls + transferReport + Eol + Eol + "按任意键继续..."_gbk;
}

} // namespace trevant::demobbs
