#pragma once
// The editor page: the user writes a post here, with the HTML and board
// format buttons (templates.h), the font, size and colour boxes the
// templates refer to, and the emoticon libraries (emoticons.h); previews
// it in the browser; and, while the BBS editor is open, types it into the
// BBS (postsender.h). Everything sits on one panel, InputPanel, which the
// pop-up editor borrows into a window of its own and gives back when that
// window closes.

#include "editor/postsender.h"
#include "editor/templates.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QAction;
class QComboBox;
class QDialog;
class QFontComboBox;
class QPlainTextEdit;
class QSplitter;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace trevant {

struct TSessionState;
class TIconPanel;
class TTnEmulVT;
class TWindowActions;

class TEditorPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int HtmlButtonCount = 27;
    static constexpr int BoardButtonCount = 21;

    TEditorPage(TSessionState &state, TTnEmulVT &terminal, TWindowActions &window,
                QWidget *parent = nullptr);
    ~TEditorPage() override;

    // A format button of the HTML row (ToolbarButton9723Click) or of the
    // board row (ToolbarButton9726Click) was pressed.
    void ToolbarButton9723Click(QToolButton *button);
    void ToolbarButton9726Click(QToolButton *button);
    // Loads the library the library box names into the picture panel
    // (the box changed, the reload button, start-up). Quietly, a library
    // without pictures says so only in the panel; otherwise in a message.
    void cbIconChange(bool quietly = false);
    void ClearIconPanel();
    // Shows the library list editor.
    void ToolbarButton9711Click();
    // Types the post into the BBS, when the BBS editor is open.
    void btPasteToTermClick();
    // Shows the post in the browser page.
    void btPreviewClick();
    // The pop-up editor: the panel in a window of its own, modal, with the
    // keyboard in its text. While it is open, a second call brings it to
    // the front.
    void btEditorClick();
    // The BBS editor opened: the pop-up editor comes up, not modal and
    // without taking the keyboard from the terminal. Nothing when it is
    // open already.
    void OpenForBbsEditor();
    // Open a text file into the editor, save the editor to one, select all.
    void ToolbarButton974Click();
    void ToolbarButton975Click();
    void ToolbarButton976Click();
    // False with a message box when the file cannot be read or written.
    // Characters GBK cannot hold are saved (as "?") only when the user
    // agrees.
    bool OpenFile(const QString &fileName);
    bool SaveFile(const QString &fileName);
    // The template lists were reloaded: the buttons' tool tips show them.
    void TemplatesChanged();

    // The editor's text as files take it: GBK, each line ended by CR LF,
    // a line break of the board row's templates by a lone LF.
    QByteArray EditorText() const;
    // The pop-up editor, while it is open.
    QDialog *PopUp() const { return popUp; }

    // Shows the post in the browser: the editor's text with its board
    // markup and line breaks made HTML (preview.h).
    std::function<void(const QByteArray &text)> Preview;
    // Asks for the text of a template's "***"; empty when cancelled. The
    // default shows an input box.
    TAskText AskText;

    QWidget *InputPanel = nullptr;
    QPlainTextEdit *meEditor = nullptr;
    QSplitter *Splitter1 = nullptr, *IconSplitter = nullptr;
    QToolBar *Toolbar976 = nullptr, *Toolbar977 = nullptr, *Toolbar974 = nullptr;
    std::array<QToolButton *, HtmlButtonCount> HtmlButtons{};
    std::array<QToolButton *, BoardButtonCount> BoardButtons{};
    QToolButton *ToolbarButton974 = nullptr, *ToolbarButton975 = nullptr,
                *ToolbarButton976 = nullptr, *btPreview = nullptr, *btPasteToTerm = nullptr;
    QFontComboBox *CurrFont = nullptr;
    QComboBox *CurrSize = nullptr, *CurrColor = nullptr, *cbIcon = nullptr;
    QToolButton *btRefrushIcon = nullptr, *ToolbarButton9711 = nullptr;
    TIconPanel *Icons = nullptr;
    QWidget *IconPanel = nullptr;
    QWidget *EditorBox = nullptr;
    QPlainTextEdit *EditMe = nullptr;
    QAction *N19 = nullptr, *N31 = nullptr, *N3 = nullptr;
    TPostSender Sender;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildFormatRows();
    void buildSidePanel(QSplitter *splitter);
    void buildLibraryEditor();
    void formatButton(QToolButton *button, TFormatRow row);
    TTemplateChoices choices() const;
    void insertText(const QString &text);
    QDialog *makePopUp();
    void closePopUp();
    void popUpClosed();
    void libraryListEdited();
    void postFailed(qsizetype sent, const QByteArray &post, TPostStop why);
    bool ask(const QString &question);
    void message(const QString &text, bool warning = false);

    TSessionState &state;
    TTnEmulVT &term;
    TWindowActions &w;
    QVBoxLayout *pageLayout = nullptr;
    QPointer<QDialog> popUp;
};

} // namespace trevant
