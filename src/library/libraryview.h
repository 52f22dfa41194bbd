#pragma once
// The library's window: the kept articles newest first, a search box that
// narrows them as one types (any Chinese or ASCII substring of title,
// author, board or body), a snippet of the text around the match, and
// Open (shows the page as it was built on the browser page), Delete and
// Export (as the page, HTML, or as plain text).

#include "library/articlelibrary.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace trevant {

class TLibraryView : public QDialog
{
    Q_OBJECT
public:
    TLibraryView(TArticleLibrary &library, QWidget *parent = nullptr);

    // Shows a kept page (GBK bytes) on the browser page.
    std::function<void(const QByteArray &page)> OpenPage;
    // Asks where to export; by default a file dialog. "" cancels.
    std::function<QString(const QString &suggested, bool html)> ChooseExportFile;

    // Lists what the search box asks for now.
    void Refresh();
    void OpenSelected();
    void DeleteSelected();
    // Writes the selected article to a file: its page, or its plain text.
    bool ExportSelected(bool html);

    QLineEdit *searchBox = nullptr;
    QTreeWidget *results = nullptr;
    QLabel *snippet = nullptr, *summary = nullptr;
    QPushButton *openButton = nullptr, *deleteButton = nullptr, *exportHtmlButton = nullptr,
                *exportTextButton = nullptr, *closeButton = nullptr;

private:
    qint64 selectedId() const;
    void showSnippet();
    void complain(const QString &text);

    TArticleLibrary &library;
    QList<TLibraryHit> hits;
    QTimer *typing = nullptr;
};

} // namespace trevant
