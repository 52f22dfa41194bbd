#pragma once
// The embedded web browser: a QWebEngineView with the operations and the
// five events the browser page uses. Pages made from BBS text are loaded
// from memory and shown with JavaScript off; pages reached by address run
// their scripts as usual.

#include <QByteArray>
#include <QUrl>
#include <QWebEngineView>

#include <functional>
#include <map>
#include <memory>

class QTemporaryFile;

namespace trevant {

class TWebBrowserCtl : public QWebEngineView
{
    Q_OBJECT
public:
    explicit TWebBrowserCtl(QWidget *parent = nullptr);
    ~TWebBrowserCtl() override;

    // Navigates to an address as typed by a user ("www.x.org", "http://...").
    void Navigate(const QString &address);
    // Shows an HTML page held in memory (GBK bytes; relative names resolve
    // against baseUrl). Nothing is loaded for an empty page. Every such
    // page carries the script policy of article pages. Returns why the
    // page could not be shown, or an empty string.
    QString LoadFromMemory(const QByteArray &html, const QUrl &baseUrl);
    // True while the page shown came from LoadFromMemory.
    bool ShowsMemoryPage() const;
    // The bytes of the memory page shown (also one gone back to in the
    // history); empty when the page shown is none of them.
    QByteArray MemoryPageBytes() const;
    void GoBack() { back(); }
    void GoForward() { forward(); }
    void Stop() { stop(); }
    void Refresh() { reload(); }
    // The document body's markup, handed to done (empty without a document).
    void BodyOuterHTML(std::function<void(const QString &)> done);

    // --- events; an unassigned event is skipped
    // A navigation has started or the address shown has changed.
    std::function<void(TWebBrowserCtl *, const QUrl &url)> OnBeforeNavigate2;
    std::function<void(TWebBrowserCtl *, int progress, int progressMax)> OnProgressChange;
    std::function<void(TWebBrowserCtl *, bool ok)> OnDocumentComplete;
    std::function<void(TWebBrowserCtl *, const QString &text)> OnStatusTextChange;
    // Command 1: forward possible; command 2: back possible.
    std::function<void(TWebBrowserCtl *, int command, bool enable)> OnCommandStateChange;

    enum { CmdForward = 1, CmdBack = 2 };

private:
    bool isMemoryUrl(const QUrl &url) const;
    // A load has finished: a page from memory is kept by its place in the
    // history, so that the history's memory pages can be saved as made.
    void noteMemoryPage();
    class Page;
    bool memoryShown = false;
    QByteArray pendingMemory;  // the memory page being loaded
    QUrl memoryBase;           // the base address memory pages stand under
    std::map<int, QByteArray> memoryPages; // by place in the history
    static constexpr size_t MaxKeptPages = 8;
    static constexpr qsizetype MaxKeptBytes = qsizetype(64) << 20;
    // A page too large to hand over inline is shown from a temporary file
    // in a private folder, kept until the next such page replaces it.
    std::unique_ptr<QTemporaryFile> largePage;
};

} // namespace trevant
