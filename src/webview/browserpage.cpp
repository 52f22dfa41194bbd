#include "webview/browserpage.h"

#include "app/toolbutton.h"
#include "session/sessionstate.h"
#include "session/windowactions.h"
#include "terminal/gbk.h"
#include "webview/browserstatus.h"
#include "webview/webbrowserctl.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineFindTextResult>
#include <QWebEngineHistory>
#include <QWebEnginePage>

#include <unistd.h>

namespace trevant {

namespace {

// The browser engine refuses to start as root with its sandbox on; only
// then does the program start it without one. Set before the first view.
void allowEngineForRoot()
{
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace

TBrowserPage::TBrowserPage(TSessionState &state, TWindowActions &window, QWidget *parent)
    : QWidget(parent), state(state), w(window)
{
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Toolbar972 = new QToolBar(QStringLiteral("浏览工具条"), this);
    btLoadFromMemo = AddToolButton(Toolbar972, QStringLiteral("装入"), QStringLiteral("从纯文本页面装入"));
    Toolbar972->addSeparator();
    btBackward = AddToolButton(Toolbar972, QStringLiteral("后退"), QStringLiteral("前一页"));
    btForward = AddToolButton(Toolbar972, QStringLiteral("前进"), QStringLiteral("后一页"));
    btStop = AddToolButton(Toolbar972, QStringLiteral("停止"), QStringLiteral("中断请求"));
    btRefrush = AddToolButton(Toolbar972, QStringLiteral("刷新"), QStringLiteral("刷新"));
    Toolbar972->addSeparator();
    btHome = AddToolButton(Toolbar972, QStringLiteral("主页"), QStringLiteral("到浏览器的默认主页"));
    btSave = AddToolButton(Toolbar972, QStringLiteral("保存"), QStringLiteral("保存当前文件"));
    btPrint = AddToolButton(Toolbar972, QStringLiteral("打印"), QStringLiteral("打印当前文件"));
    btSearch = AddToolButton(Toolbar972, QStringLiteral("查找"), QStringLiteral("查找"));
    Toolbar972->addSeparator();
    btSelect = AddToolButton(Toolbar972, QStringLiteral("源码"), QStringLiteral("查看源码"));
    layout->addWidget(Toolbar972);

    tbAddress = new QToolBar(QStringLiteral("地址工具条"), this);
    lbAddress = new QLabel(QStringLiteral("Address:"), tbAddress);
    tbAddress->addWidget(lbAddress);
    edAddress = new QLineEdit(tbAddress);
    edAddress->setAccessibleName(QStringLiteral("地址"));
    edAddress->setToolTip(QStringLiteral("地址"));
    edAddress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    lbAddress->setBuddy(edAddress);
    tbAddress->addWidget(edAddress);
    layout->addWidget(tbAddress);
    layout->addStretch(1);

    connect(btBackward, &QToolButton::clicked, this, [this] { btBackwardClick(); });
    connect(btForward, &QToolButton::clicked, this, [this] { btForwardClick(); });
    connect(btStop, &QToolButton::clicked, this, [this] { btStopClick(); });
    connect(btRefrush, &QToolButton::clicked, this, [this] { btRefrushClick(); });
    connect(btHome, &QToolButton::clicked, this, [this] { btHomeClick(); });
    connect(btSave, &QToolButton::clicked, this, [this] { btSaveClick(); });
    connect(btPrint, &QToolButton::clicked, this, [this] { btPrintClick(); });
    connect(btSearch, &QToolButton::clicked, this, [this] { btSearchClick(); });
    connect(btSelect, &QToolButton::clicked, this, [this] { btSelectClick(); });
    connect(edAddress, &QLineEdit::returnPressed, this, [this] {
        if (edAddress->text().isEmpty())
            return;
        CreateBrowser();
        browser->Navigate(edAddress->text());
    });
    edAddress->installEventFilter(this);
}

TBrowserPage::~TBrowserPage() = default;

void TBrowserPage::status(int panel, const QString &text)
{
    w.SetStatusText(panel, text);
}

bool TBrowserPage::eventFilter(QObject *watched, QEvent *event)
{
    // Left in the address box goes back to the terminal; the box still
    // gets the key.
    if (watched == edAddress && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Left)
        w.ShowPage(pgTerminal);
    return QWidget::eventFilter(watched, event);
}

void TBrowserPage::CreateBrowser()
{
    if (browser)
        return;
    allowEngineForRoot();
    browser = new TWebBrowserCtl(this);
    // The stretch that held the place goes; the browser fills the page.
    if (QLayoutItem *stretch = layout->takeAt(layout->count() - 1))
        delete stretch;
    layout->addWidget(browser, 1);
    setFocusProxy(browser);

    browser->OnBeforeNavigate2 = [this](TWebBrowserCtl *b, const QUrl &url) {
        // A page from memory has no address of its own to show.
        if (!b->ShowsMemoryPage())
            edAddress->setText(url.toString());
    };
    browser->OnProgressChange = [this](TWebBrowserCtl *, int progress, int progressMax) {
        if (const auto text = BrowserProgressText(progress, progressMax))
            status(1, *text);
    };
    browser->OnDocumentComplete = [this](TWebBrowserCtl *, bool) {
        status(1, DocumentCompleteText);
    };
    browser->OnStatusTextChange = [this](TWebBrowserCtl *, const QString &text) {
        status(2, text);
    };
    browser->OnCommandStateChange = [this](TWebBrowserCtl *, int command, bool enable) {
        if (command == TWebBrowserCtl::CmdForward)
            btForward->setEnabled(enable);
        else if (command == TWebBrowserCtl::CmdBack)
            btBackward->setEnabled(enable);
    };
    btBackward->setEnabled(false);
    btForward->setEnabled(false);
    browser->Navigate(QStringLiteral("about:blank"));
    browser->setVisible(true);
}

void TBrowserPage::LoadPageIntoBrowser(const QByteArray &html)
{
    CreateBrowser();
    browser->raise();
    if (html.isEmpty())
        return;
    memoryPage = html;
    browser->LoadFromMemory(html, QUrl::fromLocalFile(state.AppPath));
}

void TBrowserPage::navigateTo(const QString &address)
{
    CreateBrowser();
    memoryPage.clear();
    browser->Navigate(address);
}

void TBrowserPage::OpenInBrowser(const QString &address)
{
    const QString a = address.trimmed();
    if (a.isEmpty())
        return;
    // A bare mail address (a link on the BBS screen) goes to the mail
    // program, not to a web page.
    if (!a.contains(QStringLiteral("://")) && a.contains(QLatin1Char('@'))) {
        QDesktopServices::openUrl(QUrl(a.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive)
                                           ? a
                                           : QStringLiteral("mailto:") + a));
        return;
    }
    w.ShowPage(pgHTML);
    navigateTo(a);
}

void TBrowserPage::btBackwardClick()
{
    if (browser)
        browser->GoBack();
}

void TBrowserPage::btForwardClick()
{
    if (browser)
        browser->GoForward();
}

void TBrowserPage::btStopClick()
{
    if (browser)
        browser->Stop();
}

void TBrowserPage::btRefrushClick()
{
    if (browser)
        browser->Refresh();
}

void TBrowserPage::btHomeClick()
{
    // The browser's home is the current site's web page, when it has one.
    if (browser)
        navigateTo(state.SiteWWW.isEmpty() ? QStringLiteral("about:blank") : state.SiteWWW);
}

void TBrowserPage::btSaveClick()
{
    if (!browser)
        return;
    QString name = QFileDialog::getSaveFileName(this, QStringLiteral("保存当前文件"), QString(),
                                                QStringLiteral("网页(*.htm *.html);;全部(*)"));
    if (name.isEmpty())
        return;
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".htm");
    SaveTo(name);
}

bool TBrowserPage::SaveTo(const QString &fileName)
{
    if (!browser)
        return false;
    if (!browser->ShowsMemoryPage() || memoryPage.isEmpty()) {
        // A page from the web: the engine saves it with what it needs.
        browser->page()->save(fileName, QWebEngineDownloadRequest::SingleHtmlSaveFormat);
        status(1, QStringLiteral("保存到 %1").arg(fileName));
        return true;
    }
    // An article page: exactly the bytes shown, GBK as they are.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(memoryPage) != memoryPage.size()
        || !file.commit()) {
        status(1, QStringLiteral("无法保存 %1：%2").arg(fileName, file.errorString()));
        return false;
    }
    status(1, QStringLiteral("已保存到 %1").arg(fileName));
    return true;
}

void TBrowserPage::btPrintClick()
{
    if (!browser)
        return;
    // One print at a time: the printer must live until the engine is done.
    if (printer) {
        status(1, QStringLiteral("正在打印，请稍候"));
        return;
    }
    auto p = std::make_unique<QPrinter>();
    QPrintDialog dialog(p.get(), this);
    dialog.setWindowTitle(QStringLiteral("打印当前文件"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    printer = std::move(p);
    connect(browser, &QWebEngineView::printFinished, this, [this](bool ok) {
        status(1, ok ? QStringLiteral("打印完成") : QStringLiteral("打印失败"));
        printer.reset();
    }, Qt::SingleShotConnection);
    browser->print(printer.get());
}

void TBrowserPage::btSearchClick()
{
    if (!browser)
        return;
    bool ok = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("查找"),
                                               QStringLiteral("查找内容："), QLineEdit::Normal,
                                               QString(), &ok);
    if (ok && !text.isEmpty())
        Find(text);
}

void TBrowserPage::Find(const QString &text)
{
    if (!browser)
        return;
    browser->page()->findText(text, {}, [this, text](const QWebEngineFindTextResult &r) {
        status(1, r.numberOfMatches() > 0
                      ? QStringLiteral("找到 %1 处“%2”").arg(r.numberOfMatches()).arg(text)
                      : QStringLiteral("找不到“%1”").arg(text));
    });
}

void TBrowserPage::BodySource(std::function<void(const QString &)> done)
{
    if (browser)
        browser->BodyOuterHTML(std::move(done));
}

void TBrowserPage::btSelectClick()
{
    BodySource([this](const QString &markup) {
        if (markup.isEmpty())
            return;
        QDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("HTML源码"));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        dialog.resize(screen.width() / 3, screen.height() / 3 * 2);
        auto *memo = new QPlainTextEdit(&dialog);
        memo->setAccessibleName(QStringLiteral("HTML源码"));
        memo->setReadOnly(true);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setPlainText(markup);
        auto *l = new QVBoxLayout(&dialog);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(memo);
        dialog.move(screen.center() - dialog.rect().center());
        dialog.exec();
    });
}

void TBrowserPage::btWWWClick()
{
    OpenInBrowser(state.SiteWWW);
}

void TBrowserPage::btImgUploadClick()
{
    OpenInBrowser(state.SiteImgUpload);
}

} // namespace trevant

// The page's maker, found by the loader in this library.
extern "C" Q_DECL_EXPORT trevant::TBrowserPage *trevant_create_browser_page(trevant::TSessionState &state,
                                                                          trevant::TWindowActions &window)
{
    return new trevant::TBrowserPage(state, window);
}
