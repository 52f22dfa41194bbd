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
    const QString defaults = QDir::cleanPath(exeDir + "/../share/trevant");
    return ResolveAppPath(exeDir, userDir, defaults);
}

} // namespace trevant
