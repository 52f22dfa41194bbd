#include "webview/pagefiles.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trevant {

namespace {

// The files and the folder as the signal handler needs them: plain bytes
// it can hand to unlink() and rmdir(), which are safe in a handler.
constexpr int Slots = 4;
constexpr size_t PathMax = 4096;
char slotPath[Slots][PathMax];
std::atomic<bool> slotUsed[Slots];
char folderPath[PathMax];
std::atomic<bool> folderKnown{false};

const int CleanedSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void removePagesAndEnd(int sig)
{
    for (int i = 0; i < Slots; ++i)
        if (slotUsed[i].load())
            ::unlink(slotPath[i]);
    if (folderKnown.load())
        ::rmdir(folderPath);
    // Then the signal's own ending.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Handlers only where the signal would have ended the program: one that
// is ignored (nohup) or handled by someone else stays so.
void installHandlers()
{
    static pid_t installedFor = 0;
    if (installedFor == ::getpid())
        return;
    installedFor = ::getpid();
    for (const int sig : CleanedSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
            continue;
        struct sigaction sa {};
        sa.sa_handler = removePagesAndEnd;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

QString pagesRoot()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/pages");
}

bool runIsAlive(const QString &name)
{
    bool ok = false;
    const qint64 pid = name.toLongLong(&ok);
    if (!ok || pid <= 0 || pid > 0x7fffffff)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

QString PrivatePageFolder()
{
    static QString folder;
    static pid_t folderFor = 0;
    if (folderFor != ::getpid()) {
        // A new process (after fork): nothing of the parent's is ours.
        folder.clear();
        folderFor = ::getpid();
        for (auto &used : slotUsed)
            used = false;
        folderKnown = false;
    }
    if (!folder.isEmpty() && QDir(folder).exists())
        return folder;
    const QString root = pagesRoot();
    if (root.isEmpty() || !QDir().mkpath(root))
        return {};
    const QString mine = root + QLatin1Char('/') + QString::number(::getpid());
    const QByteArray native = QFile::encodeName(mine);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Readable by the user alone, also when it was there already.
    if (::chmod(native.constData(), 0700) != 0 || native.size() >= qsizetype(PathMax))
        return {};
    std::memcpy(folderPath, native.constData(), size_t(native.size()) + 1);
    folderKnown = true;
    installHandlers();
    folder = mine;
    return folder;
}

void CleanStalePageFolders()
{
    const QString root = pagesRoot();
    if (root.isEmpty())
        return;
    const QString self = QString::number(::getpid());
    for (const QString &name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (name == self || runIsAlive(name))
            continue;
        QDir(root + QLatin1Char('/') + name).removeRecursively();
    }
}

void RemoveEmptyPageFolder()
{
    if (folderKnown.load() && ::rmdir(folderPath) == 0)
        folderKnown = false;
}

void RememberPageFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.size() >= qsizetype(PathMax))
        return;
    for (int i = 0; i < Slots; ++i) {
        if (slotUsed[i].load())
            continue;
        std::memcpy(slotPath[i], native.constData(), size_t(native.size()) + 1);
        slotUsed[i] = true;
        return;
    }
}

void ForgetPageFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    for (int i = 0; i < Slots; ++i)
        if (slotUsed[i].load() && native == slotPath[i])
            slotUsed[i] = false;
}

} // namespace trevant
