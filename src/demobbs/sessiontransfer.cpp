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
    m_transfer = std::make_unique<PtyTransfer>();
    m_transferTail.clear();
    connect(m_transfer.get(), &PtyTransfer::output, this, [this](const QByteArray &data) {
        m_socket->write(TelnetCodec::escape(data));
        m_transferTail = (m_transferTail + data).right(8);
        m_transferActivity.restart();
        if (m_socket->bytesToWrite() > PauseTransferOutput)
            m_transfer->setReading(false);
    });
    connect(m_transfer.get(), &PtyTransfer::finished, this, &Session::transferFinished);
    connect(m_transfer.get(), &PtyTransfer::drained, this, [this] {
        if (m_socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, &Session::onReadyRead);
    });
    m_lastTransferWasUpload = !m_uploadDir.isEmpty();
    m_screen = Screen::Transfer;
    m_redraw = false;
    m_out.clear();
    m_socket->write(TelnetCodec::escape("\x1b[m" + Cls + intro + Eol));
    QString error;
    if (!m_transfer->start(program, arguments, workDir, &error)) {
        m_transfer.reset();
        m_screen = Screen::TransferDone;
        m_quietDone = true;
        m_transferReport = G("无法开始传送: ") + G(error);
        invalidate();
        return;
    }
    m_transferActivity.start();
    m_transferWatch.start();
}

void Session::transferQuietCheck()
{
    const ServerConfig &config = m_server->config();
    if (m_screen == Screen::Transfer && m_transfer) {
        if (m_transferActivity.elapsed() > qint64(config.transferTimeoutSecs) * 1000) {
            m_transfer->kill();
        } else if (!m_uploadDir.isEmpty()) {
            qint64 total = 0;
            QDirIterator it(m_uploadDir, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                total += it.fileInfo().size();
            }
            if (total > config.maxUploadBytes)
                m_transfer->kill();
        }
        return;
    }
    if (m_screen != Screen::TransferDone || m_quietDone)
        return;
    if (m_quietSince.elapsed() >= config.quietAfterTransferMs
        || m_sinceTransfer.elapsed() >= MaxQuietWaitMs) {
        m_transferWatch.stop();
        m_quietDone = true;
        m_keys = KeyDecoder();
        invalidate();
        flush();
        if (!m_messages.isEmpty() && !m_messageShown) {
            m_messageShown = true;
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
    if (ok && !m_lastTransferWasUpload && !m_transferTail.endsWith("OO"))
        m_socket->write("OO");
    m_transferReport = ok ? G("传送完成。")
                          : G("传送没有完成 (代码 ") + QByteArray::number(exitCode) + ")。";
    if (!m_uploadDir.isEmpty()) {
        m_transferReport += Eol + collectUploads();
        QDir(m_uploadDir).removeRecursively();
        m_uploadDir.clear();
    }
    // The program's end is noticed inside its own signal: let it unwind
    // before the object goes.
    m_transfer.release()->deleteLater();
    m_screen = Screen::TransferDone;
    m_quietDone = false;
    m_quietSince.start();
    m_sinceTransfer.start();
    if (!m_transferWatch.isActive())
        m_transferWatch.start();
}

QByteArray Session::collectUploads()
{
    const QString target = m_server->content().uploadsDir();
    QList<QFileInfo> received;
    qint64 total = 0;
    QDirIterator it(m_uploadDir, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        received << it.fileInfo();
        total += it.fileInfo().size();
    }
    // The size is watched while the transfer runs; a fast one can still end
    // between two looks.
    if (total > m_server->config().maxUploadBytes)
        return G("文件超过上传限制，没有保存。");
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
        report += Eol + "  " + QFileInfo(dest).fileName().toLocal8Bit() + " ("
            + QByteArray::number(info.size()) + G(" 字节)");
    }
    return (count ? G("收到的文件:") : G("没有收到文件。")) + report;
}

QByteArray Session::transferReportScreen() const
{
    return "\x1b[m" + Cls + m_transferReport + Eol + Eol + G("按任意键继续...");
}

} // namespace trevant::demobbs
