// The user's files at their largest: an address book of 284,000 sites
// (load, the dialog's opening, one change written), a hostile one of 12.5
// million empty elements and one with a 20 MB name (refused), and an
// emoticon library of 2,000 animated pictures (the panel's loading and the
// files it holds open). Prints times and peak memory; asserts nothing.

#include "addressbook/addressbook.h"
#include "addressbook/wdaddress.h"
#include "editor/iconpanel.h"
#include "editor/emoticons.h"
#include "session/sessionstate.h"
#include "windowstub.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

using namespace trevant;
using namespace trevant::test;

namespace {

// Peak resident memory since the last reset, in MB.
long peakMb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
    return -1;
}

void resetPeak()
{
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Processor time of the process in ms: on a shared machine the wall clock
// says more about the neighbours.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Wall and processor time since a mark.
struct Clock {
    QElapsedTimer wall;
    double cpu = 0;
    Clock() { restart(); }
    void restart()
    {
        wall.restart();
        cpu = cpuMs();
    }
    QByteArray text() const
    {
        return QByteArray::number(wall.nsecsElapsed() / 1e6, 'f', 0) + " ms (processor " +
               QByteArray::number(cpuMs() - cpu, 'f', 0) + " ms)";
    }
};

void writeBytes(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

void refused(const char *what, const QString &file)
{
    resetPeak();
    Clock t;
    TAddressBook book;
    const auto result = book.Load(file);
    std::printf("%-30s %s, peak %ld MB: %s (%s)\n", what, t.text().constData(), peakMb(),
                result == TAddressBook::lrUnreadable ? "refused" : "READ",
                book.LoadError().toUtf8().constData());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath("Address.xml");

    // Hostile books first, while the process is small.
    writeBytes(file, "<r>" + QByteArray("<a/>").repeated(12'500'000) + "</r>");
    refused("12.5 million empty elements", file);
    writeBytes(file, "<r><bbs><name>" + QByteArray(20 << 20, 'n') + "</name></bbs></r>");
    refused("a 20 MB name", file);

    // A real book of 284,000 sites.
    {
        TAddressBook book;
        book.Load(file + ".big");
        for (int i = 0; i < 284'000; ++i)
            book.Add({"BBS site " + QByteArray::number(i), "bbs" + QByteArray::number(i) + ".example.org",
                      "23", "http://www.example.org/bbs/" + QByteArray::number(i), "", "", i % 7 == 0});
        book.Save();
    }
    resetPeak();
    Clock t;
    TAddressBook book;
    book.Load(file + ".big");
    std::printf("284,000 sites (%lld MB file): load %s", QFileInfo(file + ".big").size() >> 20,
                t.text().constData());
    TSessionState state;
    WindowStub window;
    t.restart();
    {
        TwdAddress dialog(book, state, window);
        dialog.show();
        QCoreApplication::processEvents();
        std::printf(", dialog shown %s", t.text().constData());
        t.restart();
        dialog.lbAddressBook->setCurrentRow(100'000);
        dialog.UpdateButton->click(); // Update: written at once
        std::printf(", one change written %s", t.text().constData());
    }
    std::printf(", peak %ld MB\n", peakMb());

    // 2,000 animated pictures.
    const QString library = dir.filePath("icon/many/");
    QDir().mkpath(library);
    QFile gif(QStringLiteral(TREVANT_SOURCE_DIR "/data/icon/emot/blink.gif"));
    const QByteArray bytes = gif.open(QIODevice::ReadOnly) ? gif.readAll() : QByteArray();
    for (int i = 0; i < 2000; ++i)
        writeBytes(library + QString::number(i) + ".gif", bytes);
    const auto openFiles = [] { return QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size(); };
    const qsizetype before = openFiles();
    TIconPanel panel;
    panel.resize(170, 400);
    panel.show();
    t.restart();
    const QStringList broken = panel.Load(library, "many", LibraryPictures(library));
    std::printf("2,000 animated pictures: panel loaded %s, %lld shown, %lld left out, "
                "%lld more files open\n",
                t.text().constData(), qlonglong(panel.Pictures().size()), qlonglong(broken.size()),
                qlonglong(openFiles() - before));
    return 0;
}
