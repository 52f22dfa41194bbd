#pragma once
// A colour box filled with the standard colours: each item shows its
// swatch and name and carries the QColor as its data.

#include "editor/colours.h"

#include <QColor>
#include <QComboBox>
#include <QPainter>
#include <QPixmap>

namespace trevant {

inline void AddStandardColours(QComboBox *box)
{
    for (const TNamedColour &c : StandardColours()) {
        const QColor colour = QColor::fromRgb(c.Rgb);
        QPixmap swatch(16, 12);
        swatch.fill(colour);
        QPainter p(&swatch);
        p.setPen(Qt::gray);
        p.drawRect(0, 0, 15, 11);
        p.end();
        box->addItem(QIcon(swatch), QString::fromLatin1(c.Name), colour);
    }
}

} // namespace trevant
