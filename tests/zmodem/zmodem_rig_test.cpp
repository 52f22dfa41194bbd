// ZModem with real peers: the host's sz and rz behind a real telnet server
// (busybox telnetd, tests/zmrig), against the engine driven headless through
// a real TTnCnx. Every transfer must arrive byte for byte and leave a
// session that still answers.

#include "zmrig.h"
#include "terminal/gbk.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QRegularExpression>

using namespace trevant;
using namespace trevant::test;

namespace {

// GBK names, including trail bytes 0x5C ("\") and 0x7C ("|"):
// 测试文件.txt and 文件_乗億.txt.
const QByteArray GbkName1 = "\xb2\xe2\xca\xd4\xce\xc4\xbc\xfe.txt";
const QByteArray GbkName2 = "\xce\xc4\xbc\xfe_\x81\x5c\x83\x7c.txt";

QByteArray gbkText()
{
    QByteArray text;
    for (int i = 0; i < 600; ++i)
        text += gbk::encode(QStringLiteral("第%1行：测试中文内容，ＢＢＳ文章正文。\x1b[1;33m黄色\x1b[m 结束\r\n").arg(i));
    return text;
}

struct TestFile {
    QByteArray name; // GBK bytes
    QByteArray data;
};

const QByteArray Random1M = randomBytes(1000000, 20240601);

// The files of the transfer cases, the same both ways.
struct TransferCase {
    const char *name;
    QList<TestFile> files;
};

QList<TransferCase> transferCases()
{
    const QByteArray text = gbkText();
    return {
        {"1 MB random", {{"rand_1m.bin", Random1M}}},
        {"GBK names", {{GbkName1, text}, {GbkName2, text.left(5000)}}},
        {"empty file", {{"empty.bin", {}}}},
        {"batch of two", {{"first.bin", Random1M}, {GbkName1, text}}},
    };
}

// Files this process still has open under a folder.
QStringList openFilesUnder(const QString &folder)
{
    QStringList open;
    QDirIterator it(QStringLiteral("/proc/self/fd"));
    while (it.hasNext()) {
        const QString target = QFileInfo(it.next()).symLinkTarget();
        if (target.startsWith(folder))
            open << target;
    }
    return open;
}

// Samples the engine's offset while a transfer runs: within one file it
// must never go back (no repositioning happens on this clean path).
struct OffsetWatch {
    QString file;
    qint64 last = -1;
    bool wentBack = false;

    void sample(const TzpModem *e)
    {
        if (!e)
            return;
        if (e->Figures().FileName != file) {
            file = e->Figures().FileName;
            last = -1;
        }
        wentBack |= e->Offset() < last;
        last = e->Offset();
    }
};

class ZmodemRigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(rig.start(error)) << error.toStdString();
    }

    // Runs until the host reports the end of its sz or rz and the engine is
    // done with the stream.
    bool runTransfer(ZmClient &c, OffsetWatch &watch)
    {
        return waitUntil([&] {
            watch.sample(c.engine());
            return c.hostRc() >= 0 && c.engine() && !c.engine()->Running() &&
                   c.cnx.ZModemMode() == smNone;
        }, 60000);
    }

    // Brings a transfer to its middle. A download's sender is stopped as
    // soon as data flows, as it could otherwise put the whole file into the
    // socket buffers before the engine has read much of it; it is returned
    // (for the caller to continue or end). An upload runs on.
    pid_t middle(ZmClient &client, bool download)
    {
        if (!download) {
            EXPECT_TRUE(waitUntil([&] { return client.engine() && client.engine()->Offset() > 500000; }, 20000));
            return 0;
        }
        EXPECT_TRUE(waitUntil([&] {
            return client.engine() && client.engine()->State() == TzpModem::rzData;
        }, 20000));
        const QList<pid_t> programs = ZmRig::children(rig.sessionPid());
        EXPECT_EQ(programs.size(), 1);
        if (programs.isEmpty())
            return 0;
        ::kill(programs.first(), SIGSTOP);
        EXPECT_TRUE(waitUntil([&] { return client.engine()->Offset() > 0; }));
        settle(100); // what was on its way has arrived
        return programs.first();
    }

    ZmRig rig;
    QTemporaryDir local;
};

} // namespace

TEST_F(ZmodemRigTest, Downloads)
{
    int n = 0;
    for (const TransferCase &c : transferCases()) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> control = {"mode download", "szopt -q"};
        for (const TestFile &f : c.files) {
            ASSERT_TRUE(writeRaw(rig.file(f.name), f.data));
            control << "file " + rig.file(f.name);
        }
        rig.control(control);
        const QString into = local.filePath(QStringLiteral("dl%1").arg(n++));

        ZmClient client(rig.port);
        client.cnx.DownloadPath = into;
        ASSERT_TRUE(client.connect());
        OffsetWatch watch;
        ASSERT_TRUE(runTransfer(client, watch)) << client.text.right(300).constData();
        EXPECT_EQ(client.hostRc(), 0);
        EXPECT_FALSE(client.engine()->Failed()) << client.engine()->Figures().Status.toStdString();
        EXPECT_FALSE(watch.wentBack);

        // Each file under its decoded name, whole; nothing else left behind.
        QStringList expected;
        for (const TestFile &f : c.files) {
            const QString name = gbk::decode(f.name);
            expected << name;
            QFile got(into + '/' + name);
            ASSERT_TRUE(got.open(QIODevice::ReadOnly)) << name.toStdString();
            EXPECT_TRUE(got.readAll() == f.data) << name.toStdString();
        }
        expected.sort();
        EXPECT_EQ(QDir(into).entryList(QDir::Files, QDir::Name), expected);
        EXPECT_EQ(client.engine()->CompletedFiles().size(), c.files.size());
        EXPECT_EQ(openFilesUnder(local.path()), QStringList());

        // The host's text after the transfer reaches the terminal, and the
        // session answers.
        EXPECT_TRUE(client.text.contains("ZMRIG-END download rc=0"));
        EXPECT_TRUE(client.ping());
    }
}

TEST_F(ZmodemRigTest, Uploads)
{
    int n = 0;
    for (const TransferCase &c : transferCases()) {
        SCOPED_TRACE(c.name);
        rig.control({"mode upload"});
        QDir(rig.uploadDir()).removeRecursively();
        QDir().mkpath(rig.uploadDir());

        // Local files carry their names in Unicode; the host gets them in GBK.
        const QString from = local.filePath(QStringLiteral("ul%1").arg(n++));
        QDir().mkpath(from);
        ZmClient client(rig.port);
        for (const TestFile &f : c.files) {
            const QString path = from + '/' + gbk::decode(f.name);
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(f.data);
            client.uploads << path;
        }
        ASSERT_TRUE(client.connect());
        OffsetWatch watch;
        ASSERT_TRUE(runTransfer(client, watch)) << client.text.right(300).constData();
        EXPECT_EQ(client.chooserCalls, 1);
        EXPECT_EQ(client.hostRc(), 0);
        EXPECT_FALSE(client.engine()->Failed()) << client.engine()->Figures().Status.toStdString();
        EXPECT_FALSE(watch.wentBack);
        for (const TestFile &f : c.files) {
            bool found = false;
            const QByteArray got = readRaw(QFile::encodeName(rig.uploadDir()) + '/' + f.name, &found);
            EXPECT_TRUE(found) << f.name.toHex().constData();
            EXPECT_TRUE(got == f.data) << f.name.toHex().constData();
        }
        EXPECT_EQ(openFilesUnder(local.path()), QStringList());
        EXPECT_TRUE(client.text.contains("ZMRIG-END upload rc=0"));
        EXPECT_TRUE(client.ping());
    }
}

// Cancel from either side in the middle of a 4 MB file, in both directions:
// both ends stop, a partial download is kept as NAME.part, and the session
// goes on.
TEST_F(ZmodemRigTest, CancelFromEitherSide)
{
    const QByteArray data = randomBytes(4000000, 7);
    ASSERT_TRUE(writeRaw(rig.file("big.bin"), data));
    // A host program stopped by a signal sends its cancel when it can
    // ("Cancelled by the remote side"); one that cannot leaves its host's
    // text to show that it is gone ("Stopped by the remote side").
    struct Case {
        const char *name;
        bool download;
        bool byUs;
        QRegularExpression status;
    };
    const QString part = QStringLiteral(": partial file kept as big\\.bin\\.part \\(\\d+ bytes\\)");
    const Case cases[] = {
        {"download, cancelled here", true, true, QRegularExpression("^Cancelled" + part + "$")},
        {"download, cancelled by the host", true, false,
         QRegularExpression("^(Cancelled|Stopped) by the remote side" + part + "$")},
        {"upload, cancelled here", false, true, QRegularExpression("^Cancelled$")},
        {"upload, cancelled by the host", false, false,
         QRegularExpression("^(Cancelled|Stopped) by the remote side$")},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig.control({c.download ? "mode download" : "mode upload", "szopt -q", "file " + rig.file("big.bin")});
        const QString into = local.filePath(QStringLiteral("cancel%1").arg(n++));
        ZmClient client(rig.port);
        client.cnx.DownloadPath = into;
        client.uploads << QFile::decodeName(rig.file("big.bin"));
        ASSERT_TRUE(client.connect());
        const pid_t sender = middle(client, c.download);
        if (c.byUs) {
            client.engine()->RequestCancel();
        } else {
            const QList<pid_t> programs = ZmRig::children(rig.sessionPid());
            ASSERT_EQ(programs.size(), 1);
            ::kill(programs.first(), SIGTERM);
        }
        if (sender)
            ::kill(sender, SIGCONT);
        ASSERT_TRUE(client.waitText("ZMRIG-END")) << client.text.right(300).constData();
        ASSERT_TRUE(waitUntil([&] { return client.hostRc() >= 0 && !client.engine()->Running(); }));
        EXPECT_NE(client.hostRc(), 0);
        EXPECT_TRUE(client.engine()->Failed());
        EXPECT_TRUE(c.status.match(client.engine()->Figures().Status).hasMatch())
            << client.engine()->Figures().Status.toStdString();
        EXPECT_TRUE(client.engine()->Figures().Finished);
        if (c.download) {
            EXPECT_EQ(QDir(into).entryList(QDir::Files), QStringList{"big.bin.part"});
            QFile part(into + QStringLiteral("/big.bin.part"));
            EXPECT_GT(part.size(), 0);
            EXPECT_LT(part.size(), data.size());
            ASSERT_TRUE(part.open(QIODevice::ReadOnly));
            EXPECT_TRUE(data.startsWith(part.readAll())) << "the kept part is not the file's start";
        }
        EXPECT_EQ(openFilesUnder(local.path()), QStringList());
        EXPECT_TRUE(client.ping()) << client.text.right(300).constData();
        EXPECT_EQ(client.cnx.ZModemMode(), smNone);
    }
}

// The host goes away in the middle of a transfer: the transfer ends with
// that status at once, the download is kept as NAME.part, and a new session
// works.
TEST_F(ZmodemRigTest, ConnectionDroppedMidTransfer)
{
    const QByteArray data = randomBytes(4000000, 11);
    ASSERT_TRUE(writeRaw(rig.file("big.bin"), data));
    for (const bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "upload");
        rig.control({download ? "mode download" : "mode upload", "szopt -q", "file " + rig.file("big.bin")});
        const QString into = local.filePath(download ? "drop-dl" : "drop-ul");
        ZmClient client(rig.port);
        client.cnx.DownloadPath = into;
        client.uploads << QFile::decodeName(rig.file("big.bin"));
        ASSERT_TRUE(client.connect());
        middle(client, download);
        // Stopped first, so that neither can say goodbye.
        const pid_t session = rig.sessionPid();
        const QList<pid_t> programs = ZmRig::children(session);
        for (pid_t p : programs)
            ::kill(p, SIGSTOP);
        ::kill(session, SIGSTOP);
        for (pid_t p : programs)
            ::kill(p, SIGKILL);
        ::kill(session, SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return client.closed; }, 10000));
        EXPECT_FALSE(client.engine()->Running());
        EXPECT_EQ(client.cnx.ZModemMode(), smNone);
        const QString status = client.engine()->Figures().Status;
        if (download) {
            const QString kept = QStringLiteral(" (%1 bytes)").arg(QFileInfo(into + "/big.bin.part").size());
            EXPECT_EQ(status, "Connection closed: partial file kept as big.bin.part" + kept);
        } else {
            EXPECT_EQ(status, "Connection closed");
        }
        if (download) {
            EXPECT_EQ(QDir(into).entryList(QDir::Files), QStringList{"big.bin.part"});
        }
        EXPECT_EQ(openFilesUnder(local.path()), QStringList());

        // The next session on the same connection object works.
        rig.control({"mode shell"});
        client.text.clear();
        client.mark = 0;
        ASSERT_TRUE(client.connect());
        EXPECT_TRUE(client.ping());
    }
}

// The host's rz is gone while the user is still choosing the file: the
// host's text shows while the dialog is open, and the file chosen after
// that never reaches the shell.
TEST_F(ZmodemRigTest, ReceiverGoneWhileTheFileDialogIsOpen)
{
    rig.control({"mode upload"});
    QDir(rig.uploadDir()).removeRecursively();
    QDir().mkpath(rig.uploadDir());
    const QString file = local.filePath("late.bin");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(randomBytes(10000, 3));
    }
    ZmClient client(rig.port);
    client.uploads << file;
    bool shownWhileOpen = false;
    client.whileChoosing = [&] {
        // The receiver ends without a word (no cancel of its own).
        for (const pid_t p : ZmRig::children(rig.sessionPid()))
            ::kill(p, SIGKILL);
        shownWhileOpen = client.waitText("ZMRIG-END upload");
    };
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(waitUntil([&] { return client.chooserCalls == 1; }, 20000));
    EXPECT_TRUE(shownWhileOpen) << client.text.right(300).constData();
    ASSERT_TRUE(waitUntil([&] { return !client.engine()->Running() && client.cnx.ZModemMode() == smNone; }));
    EXPECT_EQ(client.engine()->Figures().Status, "Stopped by the remote side");
    EXPECT_NE(client.hostRc(), 0);
    EXPECT_TRUE(client.ping()) << client.text.right(300).constData();
    EXPECT_EQ(QDir(rig.uploadDir()).entryList(QDir::Files), QStringList());
}

// The file dialog cancelled: the host's rz is told, the transfer ends with
// that status and one end report, and the session goes on.
TEST_F(ZmodemRigTest, FileDialogCancelled)
{
    rig.control({"mode upload"});
    ZmClient client(rig.port); // offers no files: the dialog is cancelled
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(waitUntil([&] {
        return client.hostRc() >= 0 && client.engine() && !client.engine()->Running()
               && client.cnx.ZModemMode() == smNone;
    }, 30000)) << client.text.right(300).constData();
    EXPECT_EQ(client.chooserCalls, 1);
    EXPECT_NE(client.hostRc(), 0);
    EXPECT_EQ(client.engine()->Figures().Status, "Cancelled");
    EXPECT_EQ(client.ended, QStringList{"Cancelled"});
    EXPECT_TRUE(client.ping()) << client.text.right(300).constData();
}
