/*
 * Builds the progress window and the dialogs that the transfer engine reaches through TZStatusView
 * and TZModemUi. The constructor places captions and figures at fixed pixel positions. ShowFigures
 * then repaints everything from one TZFigures and turns the button into Close once the figures say
 * the transfer is finished. The button, Escape and the title-bar close all go through
 * psCancelClick. TZModemDialogs creates these windows, remembers where the last upload came from
 * and passes end messages on to OnEnded.
 */
#include "zmodem/zstatdlg.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>

namespace trevant {

namespace {

// A label at a fixed place that shows its text as it is: no accelerator
// "&", no rich text (file names come from the host).
QLabel *MakeLabel(QWidget *parent, const QString &text, int x, int y, int width)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(x, y, width, 16);
    return label;
}

// A figure beside its caption: screen readers read the figure itself as
// its name (and hear each change), the caption as what it is.
QLabel *MakeFigure(QWidget *parent, QLabel *caption, const QString &text, int x, int y, int width)
{
    QLabel *figure = MakeLabel(parent, text, x, y, width);
    QString what = caption ? caption->text() : QString();
    // A caption of "File name:" gives the description "File name", so the figure is described
    // without the trailing colon; with no caption the description is empty.
    if (what.endsWith(QLatin1Char(':')))
        what.chop(1);
    figure->setAccessibleDescription(what);
    return figure;
}

} // namespace

Tzstatfrm::Tzstatfrm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("ZModem Download Statics"));
    // In front of its parent window; a window of its own stays on top.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   (parent ? Qt::WindowFlags() : Qt::WindowStaysOnTopHint));
    setFixedSize(374, 249);
    setModal(false);
    // A window left open on a failure must not keep the program running.
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont f = font();
    f.setPointSize(8);
    setFont(f);

    FileGroup = new QGroupBox(QStringLiteral("File"), this);
    FileGroup->setGeometry(8, 5, 359, 60);
    psLabel3 = MakeLabel(FileGroup, QStringLiteral("File name:"), 11, 27, 70);
    psFileName = MakeFigure(FileGroup, psLabel3, QStringLiteral("NoName"), 82, 28, 270);

    GroupBox1 = new QGroupBox(QStringLiteral("File Progress"), this);
    GroupBox1->setGeometry(8, 69, 360, 96);
    psLabel10 = MakeLabel(GroupBox1, QStringLiteral("Throughput:"), 10, 22, 90);
    psThroughput = MakeFigure(GroupBox1, psLabel10, QStringLiteral("99999 KB/s"), 104, 22, 246);
    lblrxbyte = MakeFigure(GroupBox1, nullptr, QStringLiteral("0 of %d Bytes transferred:(d%)"), 10, 42, 340);
    // This figure has no caption of its own, so the empty description from MakeFigure is replaced
    // here.
    lblrxbyte->setAccessibleDescription(QStringLiteral("Bytes transferred"));
    pbRxByte = new QProgressBar(GroupBox1);
    pbRxByte->setGeometry(9, 63, 341, 22);
    pbRxByte->setRange(0, 100);
    pbRxByte->setValue(0);
    pbRxByte->setAccessibleName(QStringLiteral("Percentage done"));

    auto *panel = new QFrame(this);
    panel->setGeometry(8, 170, 360, 33);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setLineWidth(2);
    Panel2 = panel;
    psLabel22 = MakeLabel(Panel2, QStringLiteral("Status:"), 9, 10, 50);
    psStatusMsg = MakeFigure(Panel2, psLabel22, QStringLiteral("OK"), 61, 10, 290);

    psCancel = new QPushButton(QStringLiteral("Cancel"), this);
    psCancel->setGeometry(138, 212, 96, 30);
    psCancel->setToolTip(QStringLiteral("Stop the transfer"));
    connect(psCancel, &QPushButton::clicked, this, &Tzstatfrm::psCancelClick);
}

void Tzstatfrm::ShowFigures(const TZFigures &f)
{
    setWindowTitle(f.Caption);
    psFileName->setText(f.FileName);
    psThroughput->setText(f.Throughput);
    lblrxbyte->setText(f.Bytes);
    pbRxByte->setValue(f.Percent);
    psStatusMsg->setText(f.Status);
    psStatusMsg->setToolTip(f.Status); // long reasons do not fit the panel
    // Kept so that a later click on the button, or Escape, knows whether to close the window or
    // stop the transfer.
    finished = f.Finished;
    psCancel->setText(finished ? QStringLiteral("Close") : QStringLiteral("Cancel"));
    psCancel->setToolTip(finished ? QStringLiteral("Close this window")
                                  : QStringLiteral("Stop the transfer"));
}

void Tzstatfrm::Show()
{
    // Calling show only when the window is hidden, but raise every time, brings an already open
    // window back to the front.
    if (!isVisible())
        show();
    raise();
}

void Tzstatfrm::Close()
{
    // Only hidden, not destroyed: the object lives as long as the unique_ptr returned by
    // CreateStatusView.
    hide();
}

void Tzstatfrm::psCancelClick()
{
    // While the transfer runs and the engine has set OnCancel, the window stays open and the
    // engine decides what follows; otherwise the click just hides it.
    if (finished || !OnCancel)
        hide();
    else
        OnCancel();
}

void Tzstatfrm::reject()
{
    // This replaces QDialog's default hiding, so Escape during a transfer cancels it rather than
    // hiding the window while data still flows.
    psCancelClick();
}

// ---------------------------------------------------------------- dialogs

TZModemDialogs::TZModemDialogs(QWidget *parent) : QObject(parent), dialogParent(parent)
{
    // The first upload dialog opens in the home folder; later ones open where the last chosen file
    // was.
    lastFolder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}

std::unique_ptr<TZStatusView> TZModemDialogs::CreateStatusView()
{
    return std::make_unique<Tzstatfrm>(dialogParent);
}

QStringList TZModemDialogs::ChooseUploadFiles()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        dialogParent, QStringLiteral("ZModem Upload"), lastFolder);
    // An empty list means the user cancelled, so the remembered folder stays as it was.
    if (!files.isEmpty())
        lastFolder = QFileInfo(files.first()).absolutePath();
    return files;
}

void TZModemDialogs::TransferEnded(const QString &status, bool failed)
{
    // For example, a failed transfer with the status "Cancelled" reaches OnEnded as "ZModem
    // failed: Cancelled".
    if (OnEnded)
        OnEnded((failed ? QStringLiteral("ZModem failed: ") : QStringLiteral("ZModem: ")) + status);
}

} // namespace trevant
