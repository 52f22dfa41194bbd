#include "article/puretextpage.h"

#include "widgets/toolbutton.h"
#include "terminal/gbk.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace trevant {

namespace {

const QString FileFilter = QStringLiteral("纯文本(*.txt);;全部(*)");

// How many leading bytes of a GBK text are whole characters: all of it,
// or all but a lead byte at its very end. `from` is a character's start.
qsizetype CompleteGbkPrefix(const QByteArray &text, qsizetype from = 0)
{
    qsizetype i = from;
    const qsizetype n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x81 && c <= 0xFE) {
            if (i + 1 >= n)
                return i;
            i += 2;
        } else {
            ++i;
        }
    }
    return n;
}

// A text file of this size or more is not a text to read on this page.
constexpr qint64 MaxFileSize = 64 << 20;

// The text box shows line breaks only as LF: CR LF, LF CR and a lone CR
// of the raw text add nothing to what it shows.
QString forView(QString text)
{
    text.remove(QLatin1Char('\r'));
    return text;
}

void warn(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Trevant"), text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

TPureTextPage::TPureTextPage(QWidget *parent)
    : TPureTextPage(std::make_unique<TPureTextBuffer>(), nullptr, parent)
{
}

TPureTextPage::TPureTextPage(TPureTextBuffer &shown, QWidget *parent)
    : TPureTextPage(nullptr, &shown, parent)
{
}

TPureTextPage::TPureTextPage(std::unique_ptr<TPureTextBuffer> own, TPureTextBuffer *shown,
                             QWidget *parent)
    : QWidget(parent), ownBuffer(std::move(own)), buffer(shown ? *shown : *ownBuffer)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Toolbar973 = new QToolBar(QStringLiteral("文本编辑器工具条"), this);
    ToolbarButton977 = AddToolButton(Toolbar973, QStringLiteral("打开"), QStringLiteral("打开文件"));
    ToolbarButton979 = AddToolButton(Toolbar973, QStringLiteral("保存"), QStringLiteral("保存当前内容"));
    btSelectAllText = AddToolButton(Toolbar973, QStringLiteral("全选"), QStringLiteral("全选"));
    ToolbarButton9717 = AddToolButton(Toolbar973, QStringLiteral("去格式"), QStringLiteral("去除ASCII格式符"));
    btClearText = AddToolButton(Toolbar973, QStringLiteral("清空"), QStringLiteral("清楚"));
    cbFont = new QFontComboBox(Toolbar973);
    cbFont->setToolTip(QStringLiteral("字体"));
    cbFont->setAccessibleName(QStringLiteral("字体"));
    if (QLineEdit *edit = cbFont->lineEdit())
        edit->setAccessibleName(QStringLiteral("字体"));
    cbFont->setFocusPolicy(Qt::ClickFocus);
    Toolbar973->addWidget(cbFont);
    CSpinEdit1 = new QSpinBox(Toolbar973);
    CSpinEdit1->setRange(1, 100);
    CSpinEdit1->setValue(10);
    CSpinEdit1->setToolTip(QStringLiteral("字号"));
    CSpinEdit1->setAccessibleName(QStringLiteral("字号"));
    Toolbar973->addWidget(CSpinEdit1);
    layout->addWidget(Toolbar973);

    meBuffer = new QPlainTextEdit(this);
    meBuffer->setAccessibleName(QStringLiteral("纯文本"));
    meBuffer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    meBuffer->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Glyphs placed by the font's own widths, not each rounded to a whole
    // pixel, so that a Chinese character stays exactly two letters wide.
    meBuffer->document()->setUseDesignMetrics(true);
    layout->addWidget(meBuffer, 1);
    SetTextFont(DefaultFont, 10);

    connect(ToolbarButton977, &QToolButton::clicked, this, [this] { ToolbarButton977Click(); });
    connect(ToolbarButton979, &QToolButton::clicked, this, [this] { ToolbarButton979Click(); });
    connect(btSelectAllText, &QToolButton::clicked, this, [this] { btSelectAllTextClick(); });
    connect(ToolbarButton9717, &QToolButton::clicked, this, [this] { ToolbarButton9717Click(); });
    connect(btClearText, &QToolButton::clicked, this, [this] { btClearTextClick(); });
    connect(cbFont, &QFontComboBox::currentFontChanged, this, [this] { applyFont(); });
    connect(CSpinEdit1, &QSpinBox::valueChanged, this, [this] { applyFont(); });
    connect(meBuffer, &QPlainTextEdit::textChanged, this, [this] { viewEdited(); });

    // While the page is visible, new text shows a few times a second.
    batch.setInterval(200);
    connect(&batch, &QTimer::timeout, this, [this] { SyncView(); });
}

void TPureTextPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    SyncView();
    batch.start();
}

void TPureTextPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    batch.stop();
}

void TPureTextPage::SyncView()
{
    const QByteArray &text = buffer.Text();
    const bool sameText = shownRevision == buffer.Revision() && shownBytes <= text.size();
    // Whole characters only: a character cut by the end of what has
    // arrived shows with the next batch.
    const qsizetype upTo = CompleteGbkPrefix(text, sameText ? shownBytes : 0);
    if (sameText && shownBytes == upTo)
        return;
    syncing = true;
    // What arrives is not the user's editing: it goes in without an undo
    // step, so a long flood builds no undo history.
    meBuffer->setUndoRedoEnabled(false);
    QScrollBar *bar = meBuffer->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    if (!sameText) {
        meBuffer->setPlainText(forView(gbk::decode(text.constData(), upTo)));
    } else if (upTo > shownBytes) {
        QTextCursor end(meBuffer->document());
        end.movePosition(QTextCursor::End);
        end.insertText(forView(gbk::decode(text.constData() + shownBytes, upTo - shownBytes)));
    }
    shownBytes = upTo;
    shownRevision = buffer.Revision();
    // A reader at the end keeps following the new text.
    if (atEnd)
        bar->setValue(bar->maximum());
    meBuffer->setUndoRedoEnabled(true);
    syncing = false;
}

void TPureTextPage::viewEdited()
{
    if (syncing)
        return;
    buffer.ViewEdited(shownBytes, [this] {
        QString t = meBuffer->toPlainText();
        t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        const QByteArray bytes = gbk::encode(t);
        // The box shows this text already; what arrived after it follows.
        shownBytes = bytes.size();
        return bytes;
    });
}

void TPureTextPage::ToolbarButton977Click()
{
    const QString name =
        QFileDialog::getOpenFileName(this, QStringLiteral("打开文件"), QString(), FileFilter);
    if (!name.isEmpty())
        OpenFile(name);
}

void TPureTextPage::ToolbarButton979Click()
{
    QString name =
        QFileDialog::getSaveFileName(this, QStringLiteral("保存当前内容"), QString(), FileFilter);
    if (name.isEmpty())
        return;
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".txt");
    SaveFile(name);
}

bool TPureTextPage::OpenFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        warn(this, QStringLiteral("无法打开文件 %1：%2").arg(fileName, file.errorString()));
        return false;
    }
    if (file.size() >= MaxFileSize) {
        warn(this, QStringLiteral("文件 %1 太大，无法在此打开").arg(fileName));
        return false;
    }
    buffer.SetText(file.readAll());
    SyncView();
    return true;
}

bool TPureTextPage::SaveFile(const QString &fileName)
{
    // The bytes as they are: what the BBS sent, with the user's edits.
    const QByteArray &bytes = buffer.Text();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        warn(this, QStringLiteral("无法保存文件 %1：%2").arg(fileName, file.errorString()));
        return false;
    }
    return true;
}

void TPureTextPage::btSelectAllTextClick()
{
    SyncView();
    meBuffer->selectAll();
}

void TPureTextPage::ToolbarButton9717Click()
{
    QByteArray text = buffer.Text();
    StripPureText(text);
    buffer.SetText(text);
    SyncView();
}

void TPureTextPage::btClearTextClick()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Trevant"), QStringLiteral("确定要清空吗？"),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    if (box.exec() != QMessageBox::Ok)
        return;
    buffer.Clear();
    SyncView();
}

QString TPureTextPage::FontName() const
{
    return cbFont->currentFont().family();
}

int TPureTextPage::FontSize() const
{
    return CSpinEdit1->value();
}

void TPureTextPage::SetTextFont(const QString &name, int size)
{
    // The proportional font earlier versions started with gives way to
    // the fixed-pitch default; a font the user chose stays.
    cbFont->setCurrentFont(QFont(name == OldDefaultFont ? DefaultFont : name));
    CSpinEdit1->setValue(size);
    applyFont();
}

void TPureTextPage::applyFont()
{
    QFont f(cbFont->currentFont().family());
    f.setPointSize(CSpinEdit1->value());
    meBuffer->setFont(f);
}

} // namespace trevant
