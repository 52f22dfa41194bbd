/*
 * Turns a library name into its folder, lists the library's GIF pictures, reads one picture's
 * bytes after checking what the opened file is, builds the code a picture puts into a post, and
 * works out the panel's grid. The functions share no state; the picture panel calls
 * ReadPictureFile and EmoticonCode once for each file it loads, then places the pictures with
 * PanelCellPos and PanelColumns.
 */
#include "editor/emoticons.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trevant {

QStringList StandardLibraries()
{
    return {QStringLiteral("E"), QStringLiteral("T"), QStringLiteral("face"),
            QStringLiteral("emot"), DefaultLibrary};
}

QString LibraryFolder(const QString &appPath, const QString &library)
{
    const QString icons = appPath + QStringLiteral("icon/");
    // With appPath "/a/", library "face" gives "/a/icon/face/" and the default library gives
    // "/a/icon/".
    return library == DefaultLibrary ? icons : icons + library + QLatin1Char('/');
}

QStringList LibraryPictures(const QString &folder)
{
    QDir dir(folder);
    dir.setNameFilters({QStringLiteral("*.gif")});
    // Without QDir::System: named pipes, sockets and devices stay out.
    dir.setFilter(QDir::Files | QDir::Hidden);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    return dir.entryList(); // QDir's name filters ignore case
}

std::optional<QByteArray> ReadPictureFile(const QString &fileName, QString *why)
{
    auto fail = [why](const QString &reason) -> std::optional<QByteArray> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // Non-blocking, so that a pipe that took a picture's place since the
    // folder was listed cannot hold the program up either.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Closes the descriptor on every return after a successful open, the failures included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // The checks run on the descriptor already open, so they judge the very file that is read,
    // even if the name was replaced after the folder was listed.
    if (::fstat(fd, &st) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("不是普通文件"));
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (st.st_size > MaxPictureSize)
        return fail(QStringLiteral("文件太大"));
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    // read may return fewer bytes than asked; the loop goes on until the size fstat reported,
    // retrying a call cut short by a signal.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0)
            break; // shorter than it was a moment ago
        done += n;
    }
    // A file of 900 bytes by fstat that now holds 600 gives those 600 bytes; bytes added after
    // fstat are not read.
    bytes.truncate(done);
    return bytes;
}

QString EmoticonCode(const QString &library, const QString &fileName)
{
    // Up to the first ".", so "smile.big.gif" gives "smile".
    const QString name = fileName.section(QLatin1Char('.'), 0, 0);
    const QString prefix = library == DefaultLibrary ? QString() : library + QLatin1Char('\\');
    return QStringLiteral("[:") + prefix + name + QStringLiteral(":]");
}

int PanelColumns(int panelWidth)
{
    // A width of 100 gives 100 / 19 = 5 columns; a width under 19 gives 0, raised to 1.
    return std::max(1, panelWidth / IconCell);
}

QPoint PanelCellPos(int index, int panelWidth)
{
    const int columns = PanelColumns(panelWidth);
    // Picture 7 at width 100: 5 columns, so column 2 and row 1, corner (38, 19).
    return {index % columns * IconCell, index / columns * IconCell};
}

} // namespace trevant
