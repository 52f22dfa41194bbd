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

#include <QUrl>
#include <QWidget>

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
    // in the data folder. The address bar is left as it is.
    virtual void LoadPageIntoBrowser(const QByteArray &html);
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
    // Saves what the browser shows; false with a status message on failure.
    bool SaveTo(const QString &fileName);
    // Searches the page for a text; the result goes to the status bar.
    void Find(const QString &text);
    // The body markup of the page shown, as view source shows it.
    void BodySource(std::function<void(const QString &)> done);

    QToolBar *Toolbar972 = nullptr, *tbAddress = nullptr;
    QToolButton *btLoadFromMemo = nullptr, *btBackward = nullptr, *btForward = nullptr,
                *btStop = nullptr, *btRefrush = nullptr, *btHome = nullptr, *btSave = nullptr,
                *btPrint = nullptr, *btSearch = nullptr, *btSelect = nullptr;
    QLabel *lbAddress = nullptr;
    QLineEdit *edAddress = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void navigateTo(const QString &address);
    void status(int panel, const QString &text);

    TSessionState &state;
    TWindowActions &w;
    QVBoxLayout *layout = nullptr;
    TWebBrowserCtl *browser = nullptr;
    QByteArray memoryPage; // the last page loaded from memory, for saving
    std::unique_ptr<QPrinter> printer;
};

} // namespace trevant
