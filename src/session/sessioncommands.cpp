#include "session/sessioncommands.h"

#include "app/trevant.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace trevant {

TSessionCommands::TSessionCommands(TTrevant &window) : QObject(&window), w(window)
{
    AntiFreezeTimer.setInterval(60000);
    connect(&AntiFreezeTimer, &QTimer::timeout, this, [this] { AntiFreezeTimerTimer(); });
    AntiFreezeTimer.start();
    BlinkTimer.setInterval(1000);
    connect(&BlinkTimer, &QTimer::timeout, this, [this] { BlinkTimerTimer(); });
}

void TSessionCommands::ToolbarButton973Click()
{
    if (w.SiteAddr.isEmpty() || w.SitePort.isEmpty()) {
        // Hook: the address book dialog opens here; when a site is chosen
        // in it, ToolbarButton973 is enabled.
    }
    TTnEmulVT *t = w.Terminal;
    t->SetHostName(w.SiteAddr);
    t->Port = w.SitePort;
    t->TelnetCnx->UseSSH = w.SiteUseSSH;
    t->LoadFuncKey(w.AppPath + QStringLiteral("xterm.kbd"));
    t->Clear();
    t->SetXlat(false);
    t->UpdateScreen();
    w.SetStatusText(0, QStringLiteral("Connecting..."));
    t->Connect();
    w.setWindowTitle(QStringLiteral("Trevant - ") + w.SiteAddr);
    w.ToolbarButton973->setEnabled(true);
}

void TSessionCommands::TerminalSessionConnected()
{
    w.SetStatusText(0, QStringLiteral("Connected"));
    EnableSessionControls(true);
    BlinkTimer.start();
}

void TSessionCommands::TerminalSessionClosed()
{
    const uint16_t error = w.Terminal->Error;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Trevant"),
                    QStringLiteral("到") + w.SiteAddr + QStringLiteral("的连线中断!"),
                    QMessageBox::Ok, &w);
    box.exec();
    w.AutoConnect = false;
    w.SetStatusText(0, QStringLiteral("Disconnected"));
    w.Terminal->Clear();
    // Hook: the pure-text memo is cleared here.
    w.Terminal->UpdateScreen();
    w.PageSet->setCurrentWidget(w.AnsiTab);
    w.btShowTab[0]->setChecked(true);
    EnableSessionControls(false);
    w.btWWW->setEnabled(false);
    w.btImgUpload->setEnabled(false);
    BlinkTimer.stop();
    w.setWindowTitle(QStringLiteral("Trevant"));
    // Why the attempt failed stays readable in the status bar.
    if (error != 0)
        w.SetStatusText(2, QStringLiteral("Connection failed: ")
                               + QString::fromLatin1(SocketErrorText(error)));
}

void TSessionCommands::EnableSessionControls(bool on)
{
    for (QToolButton *b : {w.btInterupt, w.btDownloadAll, w.btCopy, w.btPaste, w.btQuickQuit})
        b->setEnabled(on);
    for (QAction *a : {w.muInterupt, w.muDownloadAll, w.muCopy, w.muPaste, w.muQuickQuit,
                       w.muInterupt2, w.muDownloadAll2, w.muCopy2, w.muPaste2, w.muQuickQuit2})
        a->setEnabled(on);
}

void TSessionCommands::PostKey(int key)
{
    // Posted key events reach the terminal after this command returns and
    // pass through its key map exactly as typed keys do.
    QCoreApplication::postEvent(w.Terminal, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(w.Terminal, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

void TSessionCommands::btQuickQuitClick()
{
    w.Terminal->setFocus();
    unsigned char bang = '!';
    w.Terminal->KeyPress(bang);
    for (int i = 0; i < 10; ++i)
        PostKey(Qt::Key_Left);
    for (int i = 0; i < 3; ++i)
        PostKey(Qt::Key_Return);
}

void TSessionCommands::btInteruptClick()
{
    if (w.Terminal->IsConnected())
        w.Terminal->Disconnect();
}

void TSessionCommands::TerminalKeyPress(unsigned char &key)
{
    if (key == '\r' && !w.Terminal->IsConnected())
        ToolbarButton973Click();
}

void TSessionCommands::TerminalWheel(int delta)
{
    if (QApplication::focusWidget() != w.Terminal)
        return;
    PostKey(delta > 0 ? Qt::Key_Up : Qt::Key_Down);
}

QByteArray TSessionCommands::CopyText(QPoint down, QPoint up) const
{
    const TTnEmulVT *t = w.Terminal;
    const int left = std::min(down.x(), up.x()), right = std::max(down.x(), up.x());
    const int top = std::min(down.y(), up.y()), bottom = std::max(down.y(), up.y());
    const int firstCol = t->PixelToCol(left);
    const int endCol = std::min(t->PixelToCol(right), 79);
    const int firstRow = t->PixelToRow(top);
    const int lastRow = std::min(t->PixelToRow(bottom), 24);
    QByteArray text;
    for (int r = firstRow; r <= lastRow; ++r) {
        QByteArray row;
        if (endCol > firstCol)
            row = QByteArray(t->ReadLine(r)->text() + firstCol, endCol - firstCol);
        while (row.endsWith(' '))
            row.chop(1);
        // Leading empty rows vanish: no separator while nothing is taken.
        if (!text.isEmpty())
            text += "\r\n";
        text += row;
    }
    return text;
}

void TSessionCommands::btCopyClick()
{
    if (!w.Terminal->IsConnected())
        return;
    if (w.DownPos != w.UpPos)
        QApplication::clipboard()->setText(gbk::decode(CopyText(w.DownPos, w.UpPos)));
    w.Terminal->UnSelect();
}

void TSessionCommands::btPasteClick()
{
    if (!w.Terminal->IsConnected())
        return;
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty())
        w.Terminal->SendStr(gbk::encode(text));
}

void TSessionCommands::AntiFreezeTimerTimer()
{
    if (!w.Terminal->IsConnected())
        return;
    unsigned char ctrlL = 12;
    w.Terminal->KeyPress(ctrlL);
}

void TSessionCommands::btAntiFreezClick(bool down)
{
    if (down)
        AntiFreezeTimer.start();
    else
        AntiFreezeTimer.stop();
}

void TSessionCommands::BlinkTimerTimer()
{
    if (w.Terminal->IsConnected() && w.Terminal->NeedBlink())
        w.Terminal->BlinkStateSet(2);
}

void TSessionCommands::cbColorChange()
{
    w.Terminal->SetBackColor(w.cbColor->currentData().value<QColor>());
}

} // namespace trevant
