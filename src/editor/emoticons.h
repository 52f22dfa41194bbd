#pragma once
// Emoticon libraries: folders of GIF pictures under the data folder's
// "icon/". The default library ("默认") is "icon/" itself, any other
// library L is "icon/L/". A picture is put into a post as its code:
//   "[:" library "\" name ":]"   e.g. [:face\smile:] for icon/face/smile.gif
//   "[:" name ":]"               e.g. [:01:] for icon/01.gif (default library)
// where name is the file's name up to its first ".". The codes are plain
// text of the post; the replace rules turn them into pictures on pages.
//
// The picture panel places the pictures in cells of 19 x 19 pixels, row by
// row, as many to a row as whole cells fit across the panel (at least one).

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

namespace trevant {

// The library that stands for the "icon/" folder itself.
inline const QString DefaultLibrary = QStringLiteral("默认");
// The libraries the library box offers at start.
QStringList StandardLibraries();

inline constexpr int IconCell = 19;

// The library's folder, with a trailing "/"; appPath ends in "/".
QString LibraryFolder(const QString &appPath, const QString &library);
// The names of the library's pictures: regular files ending in ".gif" (in
// any case) directly in the folder, hidden ones included, sorted by name.
// Folders, named pipes, sockets and devices do not count.
QStringList LibraryPictures(const QString &folder);

// A picture larger than this is no emoticon; it is not read.
inline constexpr qint64 MaxPictureSize = 1 << 20;
// A picture file's bytes, read at once and the file closed again, so that
// a library of thousands of pictures holds no files open. Anything but a
// regular file is refused without waiting on it (opening a named pipe
// would block until someone writes into it). Nothing, with the reason in
// *why, when the file cannot be read.
std::optional<QByteArray> ReadPictureFile(const QString &fileName, QString *why = nullptr);
// The code a picture file of the library puts into a post.
QString EmoticonCode(const QString &library, const QString &fileName);

// Whole cells across a panel of that width; at least one.
int PanelColumns(int panelWidth);
// The top-left corner of picture number index (from 0).
QPoint PanelCellPos(int index, int panelWidth);

} // namespace trevant
