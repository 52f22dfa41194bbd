#pragma once
// The pure-text page: the text the BBS sent, in a text box the user can
// read, edit, save, fill from a file, strip of escape sequences and show in
// another font. The text itself lives in a TPureTextBuffer (GBK bytes);
// the text box shows it, catching up when the page is shown and every
// moment while it stays visible.

#include "text/puretext.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class QFontComboBox;
class QPlainTextEdit;
class QSpinBox;
class QToolBar;
class QToolButton;

namespace trevant {

class TPureTextPage : public QWidget
{
    Q_OBJECT
public:
    // A page with a buffer of its own.
    explicit TPureTextPage(QWidget *parent = nullptr);
    // A page that shows a buffer kept elsewhere (the window's, which
    // collects the text before the page is first shown); it must outlive
    // the page.
    explicit TPureTextPage(TPureTextBuffer &shown, QWidget *parent = nullptr);

    TPureTextBuffer &Buffer() { return buffer; }
    // Brings the text box up to date with the buffer.
    void SyncView();

    // Tool bar commands. The file commands take the file from a dialog;
    // OpenFile and SaveFile do the work.
    void ToolbarButton977Click();
    void ToolbarButton979Click();
    void btSelectAllTextClick();
    void ToolbarButton9717Click();
    void btClearTextClick();
    // False with a message box when the file cannot be read or written.
    bool OpenFile(const QString &fileName);
    bool SaveFile(const QString &fileName);

    // The text box's font, as the settings keep it.
    QString FontName() const;
    int FontSize() const;
    void SetTextFont(const QString &name, int size);
    // The font the page starts with: Latin letters of one width and
    // Chinese characters of two, so that 80-column text lines up.
    static inline const QString DefaultFont = QStringLiteral("WenQuanYi Zen Hei Mono");
    static inline const QString OldDefaultFont = QStringLiteral("WenQuanYi Zen Hei");

    QToolBar *Toolbar973 = nullptr;
    QToolButton *ToolbarButton977 = nullptr, *ToolbarButton979 = nullptr,
                *btSelectAllText = nullptr, *ToolbarButton9717 = nullptr, *btClearText = nullptr;
    QFontComboBox *cbFont = nullptr;
    QSpinBox *CSpinEdit1 = nullptr;
    QPlainTextEdit *meBuffer = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    TPureTextPage(std::unique_ptr<TPureTextBuffer> own, TPureTextBuffer *shown, QWidget *parent);
    void applyFont();
    void viewEdited();

    std::unique_ptr<TPureTextBuffer> ownBuffer;
    TPureTextBuffer &buffer;
    // What the text box shows: the buffer up to shownBytes (whole
    // characters), of revision shownRevision.
    qsizetype shownBytes = 0;
    uint64_t shownRevision = ~uint64_t(0);
    bool syncing = false;
    QTimer batch;
};

} // namespace trevant
