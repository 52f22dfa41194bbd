#include "webview/webbrowserctl.h"

#include "article/articlepage.h"
#include "webview/pagefiles.h"

#include <QAction>
#include <QFile>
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

TWebBrowserCtl::~TWebBrowserCtl()
{
    if (largePage)
        ForgetPageFile(largePage->fileName());
}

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

QString TWebBrowserCtl::LoadFromMemory(const QByteArray &source, const QUrl &baseUrl)
{
    if (source.isEmpty())
        return {};
    const QByteArray html =
        source.contains(PageScriptPolicy) ? source : QByteArray(PageScriptPolicy) + source;
    if (percentEncodedSize(html) <= MaxInlineEncoded) {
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
    load(QUrl::fromLocalFile(largePage->fileName()));
    return {};
}

QByteArray TWebBrowserCtl::MemoryPageBytes() const
{
    const QUrl shown = url();
    if (shown.scheme() == QLatin1String("data")) {
        // data:<type>[;base64],<bytes>
        const QByteArray encoded = shown.toEncoded();
        const qsizetype comma = encoded.indexOf(',');
        if (comma < 0)
            return {};
        const QByteArray header = encoded.left(comma);
        const QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
        return header.endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
    }
    if (largePage && shown == QUrl::fromLocalFile(largePage->fileName())) {
        QFile file(largePage->fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    return {};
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
