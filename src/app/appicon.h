#pragma once
// The program's icon, drawn from a few shapes so it is sharp at every
// size: a blue disc with a dark rim, a white "T" and a yellow cursor block
// beside its foot. The same shapes give the installed SVG, so the desktop
// menu, the window and the task bar all show one picture.

#include <QByteArray>
#include <QIcon>
#include <QImage>

namespace trevant {

// The icon at size x size pixels, on a transparent background.
QImage PaintAppIcon(int size);
// The icon as an SVG document.
QByteArray AppIconSvg();
// An icon with the usual sizes, for windows.
QIcon AppIcon();

} // namespace trevant
