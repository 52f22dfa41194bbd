#pragma once
// Where an article goes once it has ended on the screen: the screen watcher
// hands its text on without knowing who shows it (the article view, a
// test's recorder), so that recognising screens needs nothing of pages.

#include <QByteArray>
#include <QString>

namespace trevant {

class TArticleDisplay
{
public:
    virtual ~TArticleDisplay() = default;
    // Shows the article whose text this is; a doneStatus, when given,
    // stays in the status bar once the page has loaded.
    virtual void ShowArticlePage(QByteArray text, const QString &doneStatus = {}) = 0;
};

} // namespace trevant
