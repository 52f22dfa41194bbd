#include "webview/webbrowserctl.h"

#include "text/articlepage.h"
#include "webview/pagefiles.h"

#include <QAction>
#include <QFile>
#include <QTemporaryFile>

#include <utility>
#include <QWebEngineHistory>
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
        noteMemoryPage();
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

TWebBrowserCtl::~TWebBrowserCtl()
{
    if (largePage) {
        ForgetPageFile(largePage->fileName());
        largePage.reset();
    }
    RemoveEmptyPageFolder();
}

bool TWebBrowserCtl::isMemoryUrl(const QUrl &url) const
{
    // A page from memory goes in as a data: address and stands in the
    // history under its base address.
    return url.scheme() == QLatin1String("data") || (!memoryBase.isEmpty() && url == memoryBase)
           || (largePage && url == QUrl::fromLocalFile(largePage->fileName()));
}

void TWebBrowserCtl::noteMemoryPage()
{
    const int at = history()->currentItemIndex();
    if (pendingMemory.isEmpty() || !memoryShown) {
        // Back or forward (or another page finishing while the memory page
        // is on its way): a memory page known at that place of the history.
        memoryShown = memoryShown && memoryPages.count(at) > 0;
        return;
    }
    // A new page: what stood after it in the history is gone.
    memoryPages.erase(memoryPages.lower_bound(at), memoryPages.end());
    memoryPages[at] = std::exchange(pendingMemory, QByteArray());
    qsizetype total = 0;
    for (const auto &[index, bytes] : memoryPages)
        total += bytes.size();
    while (memoryPages.size() > 1 && (memoryPages.size() > MaxKeptPages || total > MaxKeptBytes)) {
        total -= memoryPages.begin()->second.size();
        memoryPages.erase(memoryPages.begin());
    }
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

QString TWebBrowserCtl::LoadFromMemory(const QByteArray &source, const QUrl &baseUrl)
{
    if (source.isEmpty())
        return {};
    const QByteArray html =
        source.contains(PageScriptPolicy) ? source : QByteArray(PageScriptPolicy) + source;
    if (percentEncodedSize(html) <= MaxInlineEncoded) {
        pendingMemory = html;
        memoryBase = baseUrl;
        setContent(html, PageMime, baseUrl);
        return {};
    }
    // The page names its style sheet and pictures by absolute path, so it
    // shows the same from the private folder.
    const QString folder = PrivatePageFolder();
    if (folder.isEmpty())
        return QStringLiteral("无法建立临时文件夹");
    auto file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/page-XXXXXX.html"));
    if (!file->open())
        return file->errorString();
    RememberPageFile(file->fileName());
    if (file->write(html) != html.size() || !file->flush()) {
        const QString why = file->errorString();
        ForgetPageFile(file->fileName());
        return why;
    }
    file->close();
    if (largePage)
        ForgetPageFile(largePage->fileName());
    largePage = std::move(file);
    pendingMemory = html;
    load(QUrl::fromLocalFile(largePage->fileName()));
    return {};
}

QByteArray TWebBrowserCtl::MemoryPageBytes() const
{
    if (!memoryShown)
        return {};
    const auto it = memoryPages.find(history()->currentItemIndex());
    return it == memoryPages.end() ? QByteArray() : it->second;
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
