/*
 * Keeps one library's pictures as labels placed by hand on an inner widget that the scroll area
 * scrolls, together with a notice label. Load empties the panel, then makes one label per readable
 * file, each playing a QMovie over the file's bytes in memory; a click on a label reaches the
 * panel's OnPick. place sets the cells from the viewport's width and sizes the inner widget to the
 * rows, which gives the vertical scroll range; it runs after every change and on each resize.
 */
#include "editor/iconpanel.h"

#include "editor/emoticons.h"

#include <QBuffer>
#include <QMouseEvent>
#include <QMovie>
#include <QResizeEvent>

namespace trevant {

TIconPicture::TIconPicture(const QString &code, QWidget *parent) : QLabel(parent), Code(code)
{
    setFixedSize(IconCell, IconCell);
    setAlignment(Qt::AlignCenter);
    setToolTip(code);
    setAccessibleName(code);
    setCursor(Qt::PointingHandCursor);
}

void TIconPicture::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left button released inside the label counts, so pressing and dragging off the
    // picture picks nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        OnClick(Code);
    QLabel::mouseReleaseEvent(event);
}

TIconPanel::TIconPanel(QWidget *parent) : QScrollArea(parent)
{
    IconPanel = new QWidget;
    IconPanel->setObjectName(QStringLiteral("IconPanel"));
    setWidget(IconPanel);
    // The inner widget keeps the size place gives it instead of being stretched to the viewport.
    setWidgetResizable(false);
    // The columns follow the viewport's width, so there is never anything to scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::StyledPanel);
    notice = new QLabel(IconPanel);
    notice->setWordWrap(true);
    notice->hide();
}

void TIconPanel::ClearIconPanel()
{
    // Deleting a label takes its movie (its child) and that movie's buffer with it.
    qDeleteAll(pictures);
    pictures.clear();
    notice->hide();
    place();
}

void TIconPanel::SetNotice(const QString &text)
{
    notice->setText(text);
    notice->setVisible(!text.isEmpty());
    place();
}

QStringList TIconPanel::Load(const QString &folder, const QString &library,
                             const QStringList &files)
{
    ClearIconPanel();
    QStringList broken;
    for (const QString &file : files) {
        // The picture's bytes stay in memory; its file is closed again, so a
        // large library holds no files open.
        const std::optional<QByteArray> bytes = ReadPictureFile(folder + file);
        if (!bytes) {
            broken << file;
            continue;
        }
        auto *picture = new TIconPicture(EmoticonCode(library, file), IconPanel);
        auto *data = new QBuffer;
        data->setData(*bytes);
        data->open(QIODevice::ReadOnly);
        // An empty format lets QMovie tell the format from the bytes.
        auto *movie = new QMovie(data, QByteArray(), picture);
        data->setParent(movie); // goes after the movie is done with it
        // A picture whose first frame cannot be decoded is deleted, movie and buffer with it, and
        // its file is reported.
        if (!movie->isValid() || !movie->jumpToFrame(0) || movie->currentImage().isNull()) {
            delete picture;
            broken << file;
            continue;
        }
        // Fitted into the cell, its proportions kept.
        movie->setScaledSize(movie->currentImage().size().scaled(IconCell, IconCell,
                                                                 Qt::KeepAspectRatio));
        picture->setMovie(movie);
        // A single frame stays as jumped to; only animations play.
        if (movie->frameCount() != 1)
            movie->start();
        // OnPick is looked up at click time, so a handler set after Load still applies.
        picture->OnClick = [this](const QString &code) {
            if (OnPick)
                OnPick(code);
        };
        picture->show();
        pictures << picture;
    }
    place();
    return broken;
}

void TIconPanel::place()
{
    // The viewport's width leaves out the vertical scroll bar, so no column hides under it.
    const int width = viewport()->width();
    for (int i = 0; i < pictures.size(); ++i)
        pictures[i]->move(PanelCellPos(i, width));
    // Rounds up: 12 pictures in 5 columns take 3 rows, 57 pixels.
    const int rows = (int(pictures.size()) + PanelColumns(width) - 1) / PanelColumns(width);
    int height = rows * IconCell;
    if (notice->isVisible()) {
        // Wraps the notice to the panel's width, at least one cell, and the inner widget grows to
        // its height when that is taller than the rows.
        notice->setFixedWidth(std::max(width, IconCell));
        notice->adjustSize();
        notice->move(0, 0);
        height = std::max(height, notice->height());
    }
    IconPanel->resize(std::max(width, IconCell), height);
}

void TIconPanel::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // After the base class, so place reads the new viewport width.
    place();
}

} // namespace trevant
