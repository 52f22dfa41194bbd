#include "webview/browserloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include <dlfcn.h>

namespace trevant {

namespace {

using TPageMaker = TBrowserPage *(*)(TSessionState &, TWindowActions &);
constexpr char MakerName[] = "trevant_create_browser_page";
constexpr char LibraryName[] = "libtrevant_webview.so";

// Where the library may be: beside the program (the build tree, a portable
// install), where an install puts it relative to the program, and the build
// tree's program folder (for the build's own tests and benchmarks).
QStringList libraryPlaces()
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    return {exeDir, QDir::cleanPath(exeDir + QStringLiteral("/" TREVANT_WEBVIEW_FROM_BIN)),
            QStringLiteral(TREVANT_BUILD_BIN_DIR)};
}

} // namespace

TBrowserPage *LoadBrowserPage(TSessionState &state, TWindowActions &window, QString *error)
{
    auto maker = reinterpret_cast<TPageMaker>(dlsym(RTLD_DEFAULT, MakerName));
    QStringList problems;
    for (const QString &dir : libraryPlaces()) {
        if (maker)
            break;
        const QString file = dir + QLatin1Char('/') + QLatin1String(LibraryName);
        if (!QFileInfo::exists(file))
            continue;
        // Kept loaded for the rest of the run.
        QLibrary library(file);
        if (library.load())
            maker = reinterpret_cast<TPageMaker>(library.resolve(MakerName));
        if (!maker)
            problems << library.errorString();
    }
    if (!maker) {
        if (error)
            *error = problems.isEmpty() ? QStringLiteral("%1 not found").arg(QLatin1String(LibraryName))
                                        : problems.join(QStringLiteral("; "));
        return nullptr;
    }
    return maker(state, window);
}

} // namespace trevant
