// Writes the program's icons for installing: trevant.png in each size of
// the freedesktop icon theme ("hicolor/SIZExSIZE/apps/") and trevant.svg
// ("hicolor/scalable/apps/"), under the folder given.
//   trevant-makeicons OUTPUT_FOLDER

#include "app/appicon.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("usage: trevant-makeicons OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(out).arg(size);
        if (!QDir().mkpath(dir) || !trevant::PaintAppIcon(size).save(dir + "/trevant.png")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    const QString dir = out + QStringLiteral("/hicolor/scalable/apps");
    QFile svg(dir + QStringLiteral("/trevant.svg"));
    if (!QDir().mkpath(dir) || !svg.open(QIODevice::WriteOnly)
        || svg.write(trevant::AppIconSvg()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    return 0;
}
