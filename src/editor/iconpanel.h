#pragma once
// The emoticon panel: the pictures of one library in cells of 19 x 19
// pixels (emoticons.h), each with its code as tool tip; a click hands the
// code on. Animated pictures play. The panel scrolls when the library has
// more pictures than it shows, and places them again when its width
// changes.

#include <QLabel>
#include <QScrollArea>
#include <QStringList>

#include <functional>

namespace trevant {

// One picture of the panel.
class TIconPicture : public QLabel
{
    Q_OBJECT
public:
    TIconPicture(const QString &code, QWidget *parent);
    const QString Code;
    std::function<void(const QString &code)> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class TIconPanel : public QScrollArea
{
    Q_OBJECT
public:
    explicit TIconPanel(QWidget *parent = nullptr);

    // Shows the pictures (file names in folder) with the codes of library.
    // Returns the names of the files that are not readable pictures; they
    // are left out.
    QStringList Load(const QString &folder, const QString &library, const QStringList &files);
    // Removes every picture (ClearIconPanel).
    void ClearIconPanel();
    QList<TIconPicture *> Pictures() const { return pictures; }
    // Shown across the panel while it holds no pictures.
    void SetNotice(const QString &text);

    // The panel that holds the pictures (IconPanel).
    QWidget *IconPanel = nullptr;
    std::function<void(const QString &code)> OnPick;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QList<TIconPicture *> pictures;
    QLabel *notice = nullptr;
};

} // namespace trevant
