#include "app/apppath.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

namespace trevant {

namespace {

// A file every data folder holds; its presence marks a data folder.
const char MarkerFile[] = "readme.txt";

QString withSlash(const QString &dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

void copyMissing(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    const QDir src(from);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = withSlash(to) + src.relativeFilePath(file);
        if (QFileInfo::exists(target))
            continue;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
}

} // namespace

QString ResolveAppPath(const QString &exeDir, const QString &userDir, const QString &defaultsDir)
{
    if (QFileInfo::exists(withSlash(exeDir) + MarkerFile))
        return withSlash(exeDir);
    QDir().mkpath(userDir);
    if (!defaultsDir.isEmpty() && QFileInfo::exists(withSlash(defaultsDir) + MarkerFile))
        copyMissing(defaultsDir, userDir);
    return withSlash(userDir);
}

QString ResolveAppPath()
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString userDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trevant";
    // The installed defaults: where the install put them relative to the
    // program (so a moved or DESTDIR install finds its own), else in the
    // XDG data folders (/usr/local/share, /usr/share).
    QString defaults = QDir::cleanPath(exeDir + QStringLiteral("/" TREVANT_DATA_FROM_BIN));
    if (!QFileInfo::exists(withSlash(defaults) + MarkerFile)) {
        for (const QString &dir : QStandardPaths::locateAll(
                 QStandardPaths::GenericDataLocation, QStringLiteral("trevant"),
                 QStandardPaths::LocateDirectory))
            if (QFileInfo::exists(withSlash(dir) + MarkerFile)) {
                defaults = dir;
                break;
            }
    }
    return ResolveAppPath(exeDir, userDir, defaults);
}

} // namespace trevant
