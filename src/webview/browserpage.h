#pragma once
// The browser page: the embedded browser (created on first use, so start-up
// stays light), its tool bar of the usual commands, the address bar and the
// view-source window. Article pages arrive through LoadPageIntoBrowser;
// addresses through OpenInBrowser and the address bar.
//
// The page and the web engine behind it live in a library of their own
// (trevant_webview), which the program loads the first time the page is
// needed (browserloader.h): the window reaches the page only through its
// virtual commands and its inline accessors.

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPrinter;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace trevant {

struct TSessionState;
class TWebBrowserCtl;
class TWindowActions;

class TBrowserPage : public QWidget
{
    Q_OBJECT
public:
    TBrowserPage(TSessionState &state, TWindowActions &window, QWidget *parent = nullptr);
    ~TBrowserPage() override;

    // The browser, or null before its first use; once it exists, focusing
    // the page focuses the browser.
    TWebBrowserCtl *WebBrowser1() const { return browser; }
    virtual void CreateBrowser();
    // Shows a page held in memory (GBK bytes), its relative names resolved
    // in the data folder. The address bar is left as it is. A doneStatus
    // takes the place of "Document Complete" once the page has loaded. A
    // page that cannot be shown says why in the status bar.
    virtual void LoadPageIntoBrowser(const QByteArray &html, const QString &doneStatus = {});
    // Shows this page and navigates to an address (a site's page, a link
    // clicked on the terminal); nothing for an empty one.
    virtual void OpenInBrowser(const QString &address);

    // Tool bar commands; each does nothing before the browser exists.
    void btBackwardClick();
    void btForwardClick();
    void btStopClick();
    void btRefrushClick();
    void btHomeClick();
    void btSaveClick();
    void btPrintClick();
    void btSearchClick();
    void btSelectClick();
    virtual void btWWWClick();
    virtual void btImgUploadClick();
    // Saves what the browser shows: a page from memory as its very bytes,
    // a page from the web through the engine. The status bar says when the
    // file is written, or why not; false when that is known at once.
    bool SaveTo(const QString &fileName);
    // The name Save offers: the article's title, or the web page's.
    QString SuggestedFileName() const;
    // Searches the page for a text; the result goes to the status bar.
    void Find(const QString &text);
    // The body markup of the page shown.
    void BodySource(std::function<void(const QString &)> done);
    // The whole source of the page shown: a page from memory as it was
    // made, a web page as the engine has it.
    void PageSource(std::function<void(const QString &)> done);
    // The view-source window, while it is open.
    QWidget *SourceWindow() const { return sourceWindow; }

    QToolBar *Toolbar972 = nullptr, *tbAddress = nullptr;
    QToolButton *btLoadFromMemo = nullptr, *btBackward = nullptr, *btForward = nullptr,
                *btStop = nullptr, *btRefrush = nullptr, *btHome = nullptr, *btSave = nullptr,
                *btPrint = nullptr, *btSearch = nullptr, *btSelect = nullptr;
    // "按终端颜色显示文章": article pages in the terminal's colours
    // (TerminalColours of the session state); a change calls
    // OnArticleLookChanged, which builds the article shown again.
    QToolButton *btTerminalColours = nullptr;
    std::function<void()> OnArticleLookChanged;
    QLabel *lbAddress = nullptr;
    QLineEdit *edAddress = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void navigateTo(const QString &address);
    void status(int panel, const QString &text);

    void showSource(const QString &source);

    TSessionState &state;
    TWindowActions &w;
    QVBoxLayout *layout = nullptr;
    TWebBrowserCtl *browser = nullptr;
    QString doneStatus; // shown in place of "Document Complete" for the page loading
    std::unique_ptr<QPrinter> printer;
    QPointer<QWidget> sourceWindow;
    // False from the moment the page is being taken apart: the engine's
    // answers that come in then (it calls back pending requests as it
    // goes) find nothing to report to.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace trevant
