/*
 * Parses and builds the ZModem file information subpacket, makes a storable name from a received
 * one, and writes a download through TZDownload. Create picks a free NAME and opens NAME.part
 * exclusively, Write appends, and Complete flushes, stamps the time and renames the file to the
 * first free NAME or numbered NAME. Abandon, also run by the destructor, keeps what reached the
 * disk as NAME.part.
 */
#include "zmodem/tpzfiles.h"

#include "terminal/gbk.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <unistd.h>

namespace trevant {

namespace {

// Numbers with at most this many digits cannot overflow a qint64.
constexpr int MaxDigits = 18;

// Reads digits of the base at p; -1 when there are none.
qint64 ReadNumber(const char *&p, const char *end, int base)
{
    // Spaces come first; digits end at the first byte below '0' or from '0' plus base onward, so
    // bases above 10 are not read. Digits past the eighteenth are consumed but ignored; "0755"
    // gives 493 in base 8.
    while (p < end && *p == ' ')
        ++p;
    qint64 value = -1;
    int digits = 0;
    while (p < end && *p >= '0' && *p < '0' + base) {
        if (digits++ < MaxDigits)
            value = (value < 0 ? 0 : value) * base + (*p - '0');
        ++p;
    }
    return value;
}

bool IsUnwanted(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || c.category() == QChar::Other_Format;
}

// Splits "name.ext" before its extension ("archive.tar.gz" before ".tar.gz").
// A leading dot (".profile") is not an extension.
qsizetype ExtensionStart(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // For "archive.tar.gz" the dot is at 11 and "archive.tar" ends in ".tar", so the split moves
    // to 7; for ".tar.gz" the dot is at 4, dot > 4 fails, and only ".gz" is split off.
    if (dot <= 0)
        return name.size();
    if (name.left(dot).endsWith(QStringLiteral(".tar"), Qt::CaseInsensitive) && dot > 4)
        return dot - 4;
    return dot;
}

bool Taken(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling symbolic link would read as free without isSymLink().
    return info.exists() || info.isSymLink();
}

// Gives `from` the name `to` unless `to` exists. A hard link fails when the
// target exists, whatever it is; file systems without hard links fall back
// to a checked rename.
bool RenameNoReplace(const QString &from, const QString &to, int &err)
{
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
    // The .part name is unlinked only once the final name exists as a link to the same file.
    if (::link(f.constData(), t.constData()) == 0) {
        ::unlink(f.constData());
        return true;
    }
    err = errno;
    if (err == EEXIST)
        return false;
    // Other link failures, such as a file system without hard links, fall back to rename(), which
    // would replace a target, hence the check first.
    if (Taken(to)) {
        err = EEXIST;
        return false;
    }
    if (::rename(f.constData(), t.constData()) == 0)
        return true;
    err = errno;
    return false;
}

} // namespace

TZFileInfo ParseFileInfo(const char *data, int len)
{
    TZFileInfo info;
    const char *end = data + len;
    const char *nul = static_cast<const char *>(memchr(data, 0, size_t(len)));
    info.Name = QByteArray(data, (nul ? nul : end) - data);
    if (!nul)
        return info;
    // Without a NUL only the name is set; the time is read only after a size, so a.txt, NUL, "12
    // 17" gives Size 12 and ModTime 15.
    const char *p = nul + 1;
    info.Size = ReadNumber(p, end, 10);
    if (info.Size >= 0)
        info.ModTime = ReadNumber(p, end, 8);
    return info;
}

QByteArray BuildFileInfo(const QByteArray &name, qint64 size, qint64 modTime)
{
    QByteArray info = name;
    info.append('\0').append(QByteArray::number(size));
    if (modTime >= 0)
        info.append(' ').append(QByteArray::number(modTime, 8));
    info.append('\0');
    return info;
}

QString SafeFileName(const QByteArray &gbkName)
{
    QString name = gbk::decode(gbkName);
    // With no separator lastIndexOf gives -1, and mid(0) keeps the whole name.
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    name = name.mid(cut + 1);
    name.removeIf(IsUnwanted);
    name = name.trimmed();
    if (name.isEmpty() || name == u"." || name == u"..")
        return QStringLiteral("noname");

    // Too long for the file system: shorten the part before the extension.
    if (name.toUtf8().size() > NameMaxBytes) {
        qsizetype ext = ExtensionStart(name);
        // An extension over 16 characters is not kept apart; the whole name is shortened as base.
        if (name.size() - ext > 16)
            ext = name.size();
        QString base = name.left(ext);
        const QString suffix = name.mid(ext);
        while (!base.isEmpty() && (base + suffix).toUtf8().size() > NameMaxBytes)
            base.chop(base.size() >= 2 && base.back().isLowSurrogate() ? 2 : 1);
        name = base.isEmpty() ? suffix.left(NameMaxBytes / 4) : base + suffix;
    }
    return name;
}

QString NumberedName(const QString &name, int n)
{
    const qsizetype ext = ExtensionStart(name);
    return name.left(ext) + QStringLiteral(" (%1)").arg(n) + name.mid(ext);
}

QString DefaultDownloadFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return folder.isEmpty() ? QDir::homePath() + QStringLiteral("/Downloads") : folder;
}

// ---------------------------------------------------------------- TZDownload

bool TZDownload::Create(const QString &where, const QString &wanted)
{
    Abandon();
    folder = where;
    finalPath.clear();
    error.clear();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        error = QStringLiteral("Cannot create the folder %1").arg(folder);
        return false;
    }
    const QDir dir(folder);
    for (int n = 0; n < 1000; ++n) {
        const QString candidate = n == 0 ? wanted : NumberedName(wanted, n);
        const QString part = dir.filePath(candidate + QStringLiteral(".part"));
        // Both names must be free, so the rename in Complete does not start from a name in use.
        if (Taken(dir.filePath(candidate)) || Taken(part))
            continue;
        file.setFileName(part);
        // NewOnly: O_EXCL, so neither an existing file nor a link is opened.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            name = candidate;
            return true;
        }
        // If the .part name exists now, another file took it meanwhile and the next number is
        // tried; otherwise the open failure is reported.
        if (!Taken(part)) {
            error = QStringLiteral("Cannot create %1: %2").arg(candidate, file.errorString());
            return false;
        }
    }
    error = QStringLiteral("Cannot create %1: too many files of that name").arg(wanted);
    return false;
}

bool TZDownload::Write(const char *data, qint64 len)
{
    if (file.write(data, len) == len)
        return true;
    error = QStringLiteral("Cannot write %1: %2").arg(name, file.errorString());
    return false;
}

bool TZDownload::Complete(qint64 modTime)
{
    if (!file.isOpen())
        return false;
    if (!file.flush()) {
        error = QStringLiteral("Cannot write %1: %2").arg(name, file.errorString());
        // The unflushed file is closed and kept as NAME.part; the note tells its size.
        error += AbandonNote();
        return false;
    }
    if (modTime >= 0)
        file.setFileTime(QDateTime::fromSecsSinceEpoch(modTime), QFileDevice::FileModificationTime);
    file.close();
    const QDir dir(folder);
    const QString part = file.fileName();
    int err = 0;
    for (int n = 0; n < 1000; ++n) {
        const QString candidate = n == 0 ? name : NumberedName(name, n);
        if (RenameNoReplace(part, dir.filePath(candidate), err)) {
            name = candidate;
            finalPath = dir.filePath(candidate);
            return true;
        }
        // Only a name clash moves on to the next number; any other error stops the loop and is
        // reported with strerror.
        if (err != EEXIST)
            break;
    }
    error = QStringLiteral("Cannot rename %1: %2").arg(PartName(), QString::fromLocal8Bit(strerror(err)));
    return false;
}

qint64 TZDownload::Abandon()
{
    if (!file.isOpen())
        return 0;
    // What the file's buffer still holds goes out if it can; the size is
    // then the disk's, not the buffered file's (which reads 0 when its
    // buffer cannot be written).
    file.close();
    const qint64 kept = QFileInfo(file.fileName()).size();
    // An empty file is removed and 0 returned, so AbandonNote adds nothing.
    if (kept == 0)
        file.remove();
    return kept;
}

QString TZDownload::AbandonNote()
{
    const qint64 kept = Abandon();
    if (kept <= 0)
        return QString();
    return QStringLiteral(": partial file kept as %1 (%2 bytes)").arg(PartName()).arg(kept);
}

} // namespace trevant
