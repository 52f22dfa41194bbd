#include "webview/webbrowserctl.h"

#include <QAction>
#include <QDir>
#include <QTemporaryFile>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>

namespace trevant {

namespace {

// The engine takes a page from memory as a data: address of at most 2 MB,
// percent-encoded; a larger page goes through a file.
constexpr qsizetype MaxInlineEncoded = 2 * 1024 * 1024 - 4096;

qsizetype percentEncodedSize(const QByteArray &bytes)
{
    qsizetype n = 0;
    for (const char c : bytes) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || c == '-' || c == '.' || c == '_' || c == '~';
        n += plain ? 1 : 3;
    }
    return n;
}

const QString PageMime = QStringLiteral("text/html;charset=gb2312");

} // namespace

// Scripts run on pages reached by address, never on pages from memory.
class TWebBrowserCtl::Page : public QWebEnginePage
{
public:
    Page(TWebBrowserCtl *owner) : QWebEnginePage(owner), owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame) {
            owner->memoryShown = owner->isMemoryUrl(url);
            settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, !owner->memoryShown);
        }
        return true;
    }

private:
    TWebBrowserCtl *owner;
};

TWebBrowserCtl::TWebBrowserCtl(QWidget *parent) : QWebEngineView(parent)
{
    setPage(new Page(this));
    setAccessibleName(QStringLiteral("浏览器"));
    connect(this, &QWebEngineView::urlChanged, this, [this](const QUrl &url) {
        if (OnBeforeNavigate2)
            OnBeforeNavigate2(this, url);
    });
    connect(this, &QWebEngineView::loadProgress, this, [this](int progress) {
        if (OnProgressChange)
            OnProgressChange(this, progress, 100);
    });
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (OnDocumentComplete)
            OnDocumentComplete(this, ok);
    });
    connect(page(), &QWebEnginePage::linkHovered, this, [this](const QString &url) {
        if (OnStatusTextChange)
            OnStatusTextChange(this, url);
    });
    const std::pair<QWebEnginePage::WebAction, int> history[] = {
        {QWebEnginePage::Forward, CmdForward}, {QWebEnginePage::Back, CmdBack}};
    for (const auto &[action, command] : history) {
        QAction *a = pageAction(action);
        connect(a, &QAction::changed, this, [this, a, command = command] {
            if (OnCommandStateChange)
                OnCommandStateChange(this, command, a->isEnabled());
        });
    }
}

TWebBrowserCtl::~TWebBrowserCtl() = default;

bool TWebBrowserCtl::isMemoryUrl(const QUrl &url) const
{
    return url.scheme() == QLatin1String("data")
           || (largePage && url == QUrl::fromLocalFile(largePage->fileName()));
}

bool TWebBrowserCtl::ShowsMemoryPage() const
{
    return memoryShown;
}

void TWebBrowserCtl::Navigate(const QString &address)
{
    const QUrl url = QUrl::fromUserInput(address.trimmed());
    if (url.isValid())
        load(url);
}

void TWebBrowserCtl::LoadFromMemory(const QByteArray &html, const QUrl &baseUrl)
{
    if (html.isEmpty())
        return;
    if (percentEncodedSize(html) <= MaxInlineEncoded) {
        setContent(html, PageMime, baseUrl);
        largePage.reset();
        return;
    }
    // The page names its style sheet and pictures by absolute path, so it
    // shows the same from the temporary folder.
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath()
                                                 + QStringLiteral("/trevant-page-XXXXXX.html"));
    if (!file->open() || file->write(html) != html.size() || !file->flush())
        return;
    file->close();
    largePage = std::move(file);
    load(QUrl::fromLocalFile(largePage->fileName()));
}

void TWebBrowserCtl::BodyOuterHTML(std::function<void(const QString &)> done)
{
    // The application's own script world runs also where the page's
    // scripts are off.
    page()->runJavaScript(QStringLiteral("document.body ? document.body.outerHTML : ''"),
                          QWebEngineScript::ApplicationWorld,
                          [done = std::move(done)](const QVariant &v) { done(v.toString()); });
}

} // namespace trevant
