#include "common/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace trevant {

namespace {

constexpr QFileDevice::Permissions OwnerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

bool WriteFileAtomically(const QString &fileName, QByteArrayView bytes, QString *why,
                         TFileAccess access)
{
    auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (QFileInfo(fileName).isDir())
        return fail(QStringLiteral("不是普通文件"));
    QSaveFile file(fileName);
    // Unbuffered, so that every write reaches the system and a failing one
    // reports the system's reason; a buffered write that runs short (a full
    // disk) says nothing, and Qt's own words are then "Unknown error".
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    if (access == TFileAccess::OwnerOnly && !file.setPermissions(OwnerReadWrite)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    // A write may take only part of what it is given (the last blocks of a
    // disk, a file-size limit); the next one then says why it cannot go on.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            const QString reason = file.error() != QFileDevice::NoError
                                       ? file.errorString()
                                       : QStringLiteral("写入中断");
            file.cancelWriting();
            return fail(reason);
        }
        done += qsizetype(n);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

bool MakeFileOwnerOnly(const QString &fileName)
{
    QFile file(fileName);
    if (!file.exists()) {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        // Created with the narrow mode from the start, never wider for a moment.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerReadWrite))
            return false;
        file.close();
    }
    return file.setPermissions(OwnerReadWrite);
}

} // namespace trevant
