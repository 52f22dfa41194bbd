// The progress window and the transfers of the real program window: the
// window shows what the engine gives it and turns Cancel into the engine's
// request; when the host starts sz or rz the window appears, files land in
// the download folder of the settings, and uploads ask through a file
// dialog.

#include "zmrig.h"
#include "app/formstorage.h"
#include "app/trevant.h"
#include "telnet/tnemulvt.h"
#include "zmodem/zstatdlg.h"
#include "windowprobe.h"

#include <gtest/gtest.h>

#include <QAccessible>

#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>

using namespace trevant;
using namespace trevant::test;

namespace {

// Records every progress window that was shown, and how its last figures
// read when it was.
struct ShownWindows : QObject {
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            if (auto *w = qobject_cast<Tzstatfrm *>(o))
                captions << w->windowTitle();
        return false;
    }
    QStringList captions;
};

// Answers the upload file dialog with the given files, and message boxes
// (the end of a session) with OK.
struct FileDialogAnswer : QObject {
    explicit FileDialogAnswer(QStringList files) : files(std::move(files))
    {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->accept();
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            ++shown;
            title = dialog->windowTitle();
            if (this->files.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(QFileInfo(this->files.first()).absolutePath());
            // selectFile() leaves the name box alone while it has the focus,
            // which the dialog may already have given it; fill it directly.
            const QString name = QFileInfo(this->files.first()).fileName();
            if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                edit->setText(name);
            else
                dialog->selectFile(name);
            static_cast<QDialog *>(dialog)->accept();
        });
        timer.start();
    }
    QStringList files;
    int shown = 0;
    QString title;
    QTimer timer;
};

} // namespace

TEST(ZStatusWindowTest, ShowsFiguresAndCancels)
{
    Tzstatfrm w;
    int cancels = 0;
    w.OnCancel = [&] { ++cancels; };
    EXPECT_EQ(w.size(), QSize(374, 249));
    EXPECT_EQ(w.psFileName->text(), "NoName");
    EXPECT_EQ(w.psCancel->text(), "Cancel");
    // Every control has a name for screen readers.
    for (QWidget *c : w.findChildren<QWidget *>()) {
        if (qobject_cast<QLabel *>(c) || qobject_cast<QGroupBox *>(c) ||
            qobject_cast<QPushButton *>(c) || qobject_cast<QProgressBar *>(c)) {
            EXPECT_FALSE(AccessibleName(c).isEmpty()) << c->metaObject()->className();
        }
    }

    // Figures are shown as they are: a file name from the host is text,
    // never markup or an accelerator.
    TZFigures f;
    f.Caption = "ZModem Download";
    f.FileName = "<b>a&b</b>.txt";
    f.Bytes = "500 of 1000 Bytes transferred (50%) ";
    f.Throughput = "2000 Bytes/second";
    f.Percent = 50;
    f.Status = "Collect Data...";
    w.ShowFigures(f);
    w.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.windowTitle(), "ZModem Download");
    EXPECT_EQ(w.psFileName->text(), "<b>a&b</b>.txt");
    EXPECT_EQ(w.psFileName->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.lblrxbyte->text(), f.Bytes);
    EXPECT_EQ(w.psThroughput->text(), f.Throughput);
    EXPECT_EQ(w.pbRxByte->value(), 50);
    EXPECT_EQ(w.psStatusMsg->text(), "Collect Data...");
    // Screen readers read the figures, each with what it is.
    const struct {
        QLabel *label;
        QString name, description;
    } figures[] = {
        {w.psFileName, f.FileName, "File name"},
        {w.lblrxbyte, f.Bytes, "Bytes transferred"},
        {w.psThroughput, f.Throughput, "Throughput"},
        {w.psStatusMsg, f.Status, "Status"},
    };
    for (const auto &fig : figures) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(fig.label);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text(QAccessible::Name), fig.name);
        EXPECT_EQ(a->text(QAccessible::Description), fig.description);
    }

    // Cancel and Escape ask the engine; the window stays until it answers.
    QTest::mouseClick(w.psCancel, Qt::LeftButton);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(w.IsVisible());

    // A transfer that ended badly: the button closes the window.
    f.Status = "Connection closed";
    f.Finished = true;
    w.ShowFigures(f);
    EXPECT_EQ(w.psCancel->text(), "Close");
    QTest::mouseClick(w.psCancel, Qt::LeftButton);
    EXPECT_EQ(cancels, 2);
    EXPECT_FALSE(w.IsVisible());
}

// Through the program window and a real telnet server: a download lands in
// the folder of the settings (created when missing) with the window shown
// meanwhile; an upload asks for its file and sends it.
TEST(ZStatusWindowTest, TransfersOfTheProgramWindow)
{
    ZmRig rig;
    QString error;
    ASSERT_TRUE(rig.start(error)) << error.toStdString();
    QTemporaryDir sandbox;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, sandbox.path());
    const QString folder = sandbox.filePath("received/zmodem");
    TFormStorage::OpenSettings()->setValue("ZModem/DownloadFolder", folder);

    const QByteArray data = randomBytes(3000000, 3);
    ASSERT_TRUE(writeRaw(rig.file("big.bin"), data));
    rig.control({"mode download", "szopt -q", "file " + rig.file("big.bin")});

    FileDialogAnswer answer({QFile::decodeName(rig.file("big.bin"))});
    ShownWindows shown;
    TTrevant w({"trevant", "-a", "127.0.0.1", "-p", QString::number(rig.port)});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Keys typed meanwhile do not go into the transfer's stream.
    QList<int> typed;
    ASSERT_TRUE(waitUntil([&] {
        if (w.Terminal()->TelnetCnx->ZModemMode() == smRZ)
            typed << w.Terminal()->SendStr("x");
        return QFile(folder + "/big.bin").size() == data.size();
    }, 30000));
    ASSERT_FALSE(typed.isEmpty());
    EXPECT_EQ(typed, QList<int>(typed.size(), 0));
    QFile got(folder + "/big.bin");
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_TRUE(got.readAll() == data);
    EXPECT_EQ(shown.captions.value(0), "ZModem Download");
    TzpModem *engine = w.Terminal()->TelnetCnx->ZModem();
    ASSERT_TRUE(engine && engine->Window());
    ASSERT_TRUE(waitUntil([&] { return !engine->Window()->IsVisible(); }));
    // With the window gone, the status bar says where the file went.
    EXPECT_EQ(w.StatusText(1), "ZModem: Saved " + folder + "/big.bin");

    // The upload: the file dialog, then the same window.
    rig.control({"mode upload"});
    w.Terminal()->TelnetCnx->Close();
    w.Terminal()->TelnetCnx->Connect();
    bool found = false;
    ASSERT_TRUE(waitUntil([&] {
        return readRaw(QFile::encodeName(rig.uploadDir()) + "/big.bin", &found).size() == data.size();
    }, 30000));
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(answer.title, "ZModem Upload");
    EXPECT_TRUE(shown.captions.contains("ZModem Upload"));
    EXPECT_TRUE(readRaw(QFile::encodeName(rig.uploadDir()) + "/big.bin") == data);
    w.Terminal()->TelnetCnx->Close();
}

// Closing the program in the middle of a download ends the transfer with
// the window: the partial file is kept and nothing reaches the window
// while it is being taken apart.
TEST(ZStatusWindowTest, ProgramClosedMidDownload)
{
    ZmRig rig;
    QString error;
    ASSERT_TRUE(rig.start(error)) << error.toStdString();
    QTemporaryDir sandbox;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, sandbox.path());
    const QString folder = sandbox.filePath("received");
    TFormStorage::OpenSettings()->setValue("ZModem/DownloadFolder", folder);
    ASSERT_TRUE(writeRaw(rig.file("big.bin"), randomBytes(4000000, 5)));
    rig.control({"mode download", "szopt -q", "file " + rig.file("big.bin")});

    auto w = std::make_unique<TTrevant>(
        QStringList{"trevant", "-a", "127.0.0.1", "-p", QString::number(rig.port)});
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    TTnCnx *cnx = w->Terminal()->TelnetCnx;
    ASSERT_TRUE(waitUntil([&] {
        return cnx->ZModem() && cnx->ZModem()->State() == TzpModem::rzData;
    }, 20000));
    // The sender stops where it is, so the transfer is still under way.
    const QList<pid_t> senders = ZmRig::children(rig.sessionPid());
    ASSERT_EQ(senders.size(), 1);
    ::kill(senders.first(), SIGSTOP);
    ASSERT_TRUE(waitUntil([&] { return cnx->ZModem()->Offset() > 0; }));
    ASSERT_TRUE(cnx->ZModem()->Running());

    w.reset();
    ::kill(senders.first(), SIGKILL);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"big.bin.part"});
}
