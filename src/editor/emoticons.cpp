#include "editor/emoticons.h"

#include <QDir>

#include <algorithm>

namespace trevant {

QStringList StandardLibraries()
{
    return {QStringLiteral("E"), QStringLiteral("T"), QStringLiteral("face"),
            QStringLiteral("emot"), DefaultLibrary};
}

QString LibraryFolder(const QString &appPath, const QString &library)
{
    const QString icons = appPath + QStringLiteral("icon/");
    return library == DefaultLibrary ? icons : icons + library + QLatin1Char('/');
}

QStringList LibraryPictures(const QString &folder)
{
    QDir dir(folder);
    dir.setNameFilters({QStringLiteral("*.gif")});
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    return dir.entryList(); // QDir's name filters ignore case
}

QString EmoticonCode(const QString &library, const QString &fileName)
{
    const QString name = fileName.section(QLatin1Char('.'), 0, 0);
    const QString prefix = library == DefaultLibrary ? QString() : library + QLatin1Char('\\');
    return QStringLiteral("[:") + prefix + name + QStringLiteral(":]");
}

int PanelColumns(int panelWidth)
{
    return std::max(1, panelWidth / IconCell);
}

QPoint PanelCellPos(int index, int panelWidth)
{
    const int columns = PanelColumns(panelWidth);
    return {index % columns * IconCell, index / columns * IconCell};
}

} // namespace trevant
