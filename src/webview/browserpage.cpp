/*
 * Builds the browser page: two tool bars sit above a stretch, and the first time a browser is
 * needed CreateBrowser puts a TWebBrowserCtl in the stretch's place. The browser's callbacks write
 * to status panels 1 and 2 and turn the back and forward buttons on or off. Most tool bar commands
 * pass straight to the browser and do nothing until it exists. Saving, printing, finding and
 * reading the source finish later in the engine, so their callbacks first check the shared alive
 * flag, which the destructor clears before it deletes the browser. A C-linkage maker at the end
 * lets the loader create the page from the library.
 */
#include "webview/browserpage.h"

#include "widgets/toolbutton.h"
#include "session/bbsstate.h"
#include "session/sessionstate.h"
#include "session/windowactions.h"
#include "terminal/gbk.h"
#include "webview/browserstatus.h"
#include "webview/pagefiles.h"
#include "webview/webbrowserctl.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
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
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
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
    // Pages left by runs that ended without cleaning up.
    CleanStalePageFolders();
    // Zero margins and spacing keep the tool bars and browser flush. The stretch added last holds
    // the browser's place and must stay the layout's final item, because CreateBrowser removes the
    // item at count() - 1.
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
    Toolbar972->addSeparator();
    btTerminalColours = AddToolButton(Toolbar972, QStringLiteral("终端色"),
                                      QStringLiteral("按终端颜色显示文章"));
    btTerminalColours->setCheckable(true);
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
    // The state is written and OnArticleLookChanged called only when the value really changes, so
    // setting the button to what the state already holds rebuilds nothing.
    connect(btTerminalColours, &QToolButton::toggled, this, [this](bool on) {
        if (this->state.TerminalColours == on)
            return;
        this->state.TerminalColours = on;
        if (OnArticleLookChanged)
            OnArticleLookChanged();
    });
    // Enter in an empty box does nothing. Otherwise the browser is made if needed, and Navigate
    // turns the text into an address with QUrl::fromUserInput, so a bare host name gets a scheme.
    // Text that gives no valid URL is dropped.
    connect(edAddress, &QLineEdit::returnPressed, this, [this] {
        if (edAddress->text().isEmpty())
            return;
        CreateBrowser();
        browser->Navigate(edAddress->text());
    });
    // The filter lets eventFilter see the box's keys before the box handles them.
    edAddress->installEventFilter(this);
}

// The browser is deleted here rather than left to QWidget's deletion of children, which runs after
// this class's members are already destroyed. Clearing the flag first makes late engine callbacks
// return early.
TBrowserPage::~TBrowserPage()
{
    *alive = false;
    // The browser goes first, while this page is whole.
    delete browser;
    browser = nullptr;
}

void TBrowserPage::status(int panel, const QString &text)
{
    // Panel 1 carries load progress and command results; panel 2 carries hovered links and the BBS
    // state.
    w.SetStatusText(panel, text);
}

bool TBrowserPage::eventFilter(QObject *watched, QEvent *event)
{
    // Left in the address box goes back to the terminal; the box still
    // gets the key.
    if (watched == edAddress && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Left)
        w.ShowPage(pgTerminal);
    // The base filter does not consume the key, which is why the box still gets Left after the
    // terminal page is shown.
    return QWidget::eventFilter(watched, event);
}

void TBrowserPage::CreateBrowser()
{
    // A second call returns here, so the layout's last item, which is then the browser, is never
    // taken out.
    if (browser)
        return;
    allowEngineForRoot();
    browser = new TWebBrowserCtl(this);
    // The stretch that held the place goes; the browser fills the page.
    if (QLayoutItem *stretch = layout->takeAt(layout->count() - 1))
        delete stretch;
    layout->addWidget(browser, 1);
    setFocusProxy(browser);

    // The control fires this on urlChanged, so the box also follows redirects and back or forward
    // moves to web pages.
    browser->OnBeforeNavigate2 = [this](TWebBrowserCtl *b, const QUrl &url) {
        // A page from memory has no address of its own to show.
        if (!b->ShowsMemoryPage())
            edAddress->setText(url.toString());
    };
    // The control always passes 100 as the maximum, so progress 45 shows "Downloading...:45%
    // Finished". A zero maximum gives nothing, and panel 1 keeps its text.
    browser->OnProgressChange = [this](TWebBrowserCtl *, int progress, int progressMax) {
        if (const auto text = BrowserProgressText(progress, progressMax))
            status(1, *text);
    };
    // std::exchange shows the message once and empties it, so the next completed load shows
    // "Document Complete" again.
    browser->OnDocumentComplete = [this](TWebBrowserCtl *b, bool) {
        // A download that fell short keeps saying so.
        if (!doneStatus.isEmpty() && b->ShowsMemoryPage())
            status(1, std::exchange(doneStatus, QString()));
        else
            status(1, DocumentCompleteText);
    };
    // The state is clamped before indexing, so -1 shows name 0 and a state of StateCount or more
    // shows the last name, never reading past the table.
    browser->OnStatusTextChange = [this](TWebBrowserCtl *, const QString &text) {
        // A link's address while the pointer is on it; then the BBS state
        // shows again.
        status(2, text.isEmpty() ? StateNames()[size_t(std::clamp<int>(state.BBSState, 0, StateCount - 1))]
                                 : text);
    };
    // The control reports the enabled changes of the engine's Forward and Back actions here.
    browser->OnCommandStateChange = [this](TWebBrowserCtl *, int command, bool enable) {
        if (command == TWebBrowserCtl::CmdForward)
            btForward->setEnabled(enable);
        else if (command == TWebBrowserCtl::CmdBack)
            btBackward->setEnabled(enable);
    };
    // A new browser has no history, so both buttons start disabled until the engine's actions say
    // otherwise.
    btBackward->setEnabled(false);
    btForward->setEnabled(false);
    browser->Navigate(QStringLiteral("about:blank"));
    browser->setVisible(true);
}

void TBrowserPage::LoadPageIntoBrowser(const QByteArray &html, const QString &whenDone)
{
    CreateBrowser();
    browser->raise();
    // An empty page only brings the browser forward; the page shown and doneStatus stay as they
    // were.
    if (html.isEmpty())
        return;
    // doneStatus is set before loading so that this load's completion can show it. LoadFromMemory
    // returns an empty string on success or the reason it failed, and on failure the message is
    // cleared so that no later load shows it.
    doneStatus = whenDone;
    const QString why = browser->LoadFromMemory(html, QUrl::fromLocalFile(state.AppPath));
    if (!why.isEmpty()) {
        doneStatus.clear();
        status(1, QStringLiteral("无法显示文章页面（临时文件写入失败：%1）").arg(why));
    }
}

void TBrowserPage::navigateTo(const QString &address)
{
    CreateBrowser();
    // A page from the web must not inherit the message meant for an article page.
    doneStatus.clear();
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

// Unlike btWWWClick, this does nothing before the browser exists. Without a site address it shows
// about:blank.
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
    QString name = QFileDialog::getSaveFileName(this, QStringLiteral("保存当前文件"), SuggestedFileName(),
                                                QStringLiteral("网页(*.htm *.html);;全部(*)"));
    if (name.isEmpty())
        return;
    // Only a name with no suffix gets one: "notes" becomes "notes.htm", while "notes.txt" stays as
    // it is.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".htm");
    SaveTo(name);
}

QString TBrowserPage::SuggestedFileName() const
{
    if (!browser)
        return DefaultSaveName({});
    // An article page takes its name from its "标  题:" line; a web page takes the engine's title.
    if (browser->ShowsMemoryPage())
        return DefaultSaveName(PageArticleTitle(browser->MemoryPageBytes()));
    return DefaultSaveName(browser->title());
}

bool TBrowserPage::SaveTo(const QString &fileName)
{
    if (!browser)
        return false;
    // Empty bytes mean a web page, or a memory page whose bytes are no longer kept for this
    // history entry; both are saved by the engine.
    const QByteArray bytes = browser->ShowsMemoryPage() ? browser->MemoryPageBytes() : QByteArray();
    if (bytes.isEmpty()) {
        // A page from the web: the engine saves it with what it needs, and
        // says when it is done.
        QWebEngineProfile *profile = browser->page()->profile();
        const std::weak_ptr<bool> guard = alive;
        // The connection is made before save() so that the request save() triggers is caught.
        // Being single-shot, it goes after the first download request, so repeated saves do not
        // pile up handlers.
        connect(profile, &QWebEngineProfile::downloadRequested, this,
                [this, guard, fileName](QWebEngineDownloadRequest *request) {
                    if (!request->isSavePageDownload())
                        return;
                    connect(request, &QWebEngineDownloadRequest::stateChanged, this,
                            [this, guard, fileName, request](QWebEngineDownloadRequest::DownloadState s) {
                                if (guard.expired() || !*guard.lock())
                                    return;
                                if (s == QWebEngineDownloadRequest::DownloadCompleted)
                                    status(1, QStringLiteral("已保存到 %1").arg(fileName));
                                else if (s == QWebEngineDownloadRequest::DownloadInterrupted)
                                    status(1, QStringLiteral("无法保存 %1：%2")
                                                  .arg(fileName, request->interruptReasonString()));
                                else if (s == QWebEngineDownloadRequest::DownloadCancelled)
                                    status(1, QStringLiteral("保存 %1 已取消").arg(fileName));
                            });
                },
                Qt::SingleShotConnection);
        browser->page()->save(fileName, QWebEngineDownloadRequest::SingleHtmlSaveFormat);
        status(1, QStringLiteral("正在保存到 %1…").arg(fileName));
        // True only means the save has started; the result arrives later in panel 1.
        return true;
    }
    // A page made here: exactly the bytes shown, GBK as they are.
    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a short
    // write or a failed commit leaves any existing file untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        status(1, QStringLiteral("无法保存 %1：%2").arg(fileName, file.errorString()));
        return false;
    }
    status(1, QStringLiteral("已保存到 %1").arg(fileName));
    // The hook is called only after a successful write, with exactly the bytes written.
    if (MemoryPageSaved)
        MemoryPageSaved(bytes);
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
    // The printer is kept only once the dialog is accepted; a cancelled dialog lets p destroy it.
    // The single-shot printFinished handler reports the result and releases the printer, which
    // allows the next print.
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
    const std::weak_ptr<bool> guard = alive;
    // The result comes later, so the guard is checked before reporting, for example "找到 3 处“x”".
    browser->page()->findText(text, {}, [this, guard, text](const QWebEngineFindTextResult &r) {
        if (guard.expired() || !*guard.lock())
            return;
        status(1, r.numberOfMatches() > 0
                      ? QStringLiteral("找到 %1 处“%2”").arg(r.numberOfMatches()).arg(text)
                      : QStringLiteral("找不到“%1”").arg(text));
    });
}

void TBrowserPage::BodySource(std::function<void(const QString &)> done)
{
    if (!browser)
        return;
    const std::weak_ptr<bool> guard = alive;
    // done is moved into the callback and called only while the page is still alive; if there is
    // no browser it is never called.
    browser->BodyOuterHTML([guard, done = std::move(done)](const QString &markup) {
        if (!guard.expired() && *guard.lock())
            done(markup);
    });
}

void TBrowserPage::PageSource(std::function<void(const QString &)> done)
{
    if (!browser)
        return;
    // Kept bytes are decoded from GBK directly, giving the page exactly as it was made. If no
    // bytes are kept, the engine's toHtml is used instead.
    if (browser->ShowsMemoryPage()) {
        const QByteArray bytes = browser->MemoryPageBytes();
        if (!bytes.isEmpty()) {
            done(gbk::decode(bytes));
            return;
        }
    }
    const std::weak_ptr<bool> guard = alive;
    browser->page()->toHtml([guard, done = std::move(done)](const QString &html) {
        if (!guard.expired() && *guard.lock())
            done(html);
    });
}

void TBrowserPage::btSelectClick()
{
    PageSource([this](const QString &source) {
        // An empty source opens no window.
        if (!source.isEmpty())
            showSource(source);
    });
}

void TBrowserPage::showSource(const QString &source)
{
    // One window, shown beside the page (not modal), closed with the page.
    if (sourceWindow)
        sourceWindow->close();
    // The earlier window is closed first; WA_DeleteOnClose then deletes it and the QPointer goes
    // null, so at most one source window exists.
    auto *window = new QDialog(this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("HTML源码"));
    auto *memo = new QPlainTextEdit(window);
    memo->setAccessibleName(QStringLiteral("HTML源码"));
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The Monospace style hint lets Qt pick another fixed-width font if this family is missing.
    QFont fixed(QStringLiteral("WenQuanYi Zen Hei Mono"));
    fixed.setStyleHint(QFont::Monospace);
    memo->setFont(fixed);
    memo->setPlainText(source);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    buttons->button(QDialogButtonBox::Close)->setAccessibleName(QStringLiteral("关闭"));
    connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
    auto *l = new QVBoxLayout(window);
    l->addWidget(memo, 1);
    l->addWidget(buttons);
    // screen() can be null while the page is not on a screen, so the primary screen is used
    // instead.
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    // The width is three fifths of the screen but at least 640 unless the screen is narrower; the
    // height is two thirds. A 1920x1080 area gives 1152x720, and an 800-wide area gives 640.
    window->resize(std::max(area.width() * 3 / 5, std::min(area.width(), 640)), area.height() * 2 / 3);
    window->move(area.center() - window->rect().center());
    sourceWindow = window;
    window->show();
}

void TBrowserPage::btWWWClick()
{
    // Through OpenInBrowser, so this creates the browser if needed; an empty site address does
    // nothing.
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
    // No parent is given, so the caller owns the page and must place it in its window.
    return new trevant::TBrowserPage(state, window);
}
