/*
 * Builds and runs the post-writing panel: two rows of format buttons that insert expanded
 * templates, a text box, a side panel of font, size, colour and picture-library choices, and
 * buttons for open, save, preview and posting to the telnet terminal. InputPanel is a single
 * widget that moves between this page and a pop-up dialog made by makePopUp(); popUpClosed() moves
 * it back, and the library-list tool window is moved with it. Posting goes through Sender, whose
 * callbacks report progress in the status bar and, on failure, put the whole post back in the
 * editor. Text enters the box decoded from GBK and leaves through TextFileBytes or PostBytes.
 */
#include "editor/editorpage.h"

#include "widgets/toolbutton.h"
#include "editor/colourbox.h"
#include "editor/emoticons.h"
#include "editor/iconpanel.h"
#include "editor/preview.h"
#include "settings/settingsfiles.h"
#include "session/sessionstate.h"
#include "session/windowactions.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace trevant {

namespace {

// Caption is drawn as the button's picture by setCaptionPicture(); Hint becomes its tool tip.
struct TButtonText {
    const char *Caption;
    const char *Hint;
};

// The HTML row, by Tag.
constexpr TButtonText HtmlRow[TEditorPage::HtmlButtonCount] = {
    {"左", "左侧对齐的段落"}, {"中", "居中的段落"},   {"右", "右侧对齐的段落"},
    {"BR", "分行符"},         {"HR", "横线"},         {"B", "粗体"},
    {"U", "下划线"},          {"I", "斜体"},          {"列", "列表"},
    {"编", "编号的列表"},     {"图", "插入图片"},     {"链", "插入链接"},
    {"页", "插入ＷＷＷ页面"}, {"表", "插入表格"},     {"字", "特殊字体"},
    {"移", "插入移动的文字"}, {"彩", "彩色文本"},     {"码", "代码等纯文本"},
    {"①", "用户自定义项"},    {"②", "用户自定义项"},  {"③", "用户自定义项"},
    {"④", "用户自定义项"},    {"⑤", "用户自定义项"},  {"⑥", "用户自定义项"},
    {"⑦", "用户自定义项"},    {"⑧", "用户自定义项"},  {"⑨", "用户自定义项"},
};
// Separators stand after these Tags of the HTML row.
constexpr int HtmlGroupEnds[] = {4, 7, 9, 15};

// The board row, by Tag.
constexpr TButtonText BoardRow[TEditorPage::BoardButtonCount] = {
    {"B", "粗体"},          {"U", "下划线"},      {"I", "斜体"},
    {"图", "插入图片"},     {"链", "插入链接"},   {"页", "插入ＷＷＷ页面"},
    {"F", "插入Flash对象"}, {"RV", "插入RealPlayer视频文件"},
    {"RA", "插入Realplayer音频文件"},             {"MV", "插入MediaPlayer视频文件"},
    {"PDF", "插入PDF文件"}, {"引", "引用"},       {"彩", "彩色字体"},
    {"①", "用户自定义项"},  {"②", "用户自定义项"}, {"③", "用户自定义项"},
    {"④", "用户自定义项"},  {"⑤", "用户自定义项"}, {"⑥", "用户自定义项"},
    {"⑦", "用户自定义项"},  {"⑧", "用户自定义项"},
};
// Separators follow the Tags of the board row listed here.
constexpr int BoardGroupEnds[] = {2, 10};

// The filter used by both the open and the save dialog.
const QString FileFilter = QStringLiteral("纯文本(*.txt);;全部(*)");
const char NotPostingText[] = "You are not online or not in posting state!";
const char NoPicturesText[] = "该目录下没有图片文件(*.gif)";
const char LibraryHint[] = "添加新图片库的办法：\n1.在ICON目录下新建\n  图片目录\n"
                           "2.点右侧＋号按钮，\n  填写新目录名称\n3.下拉选中新目录";

// A format button's picture: its caption drawn small, so that a row of
// them fits across the window. B, U and I show what they do.
void setCaptionPicture(QToolButton *b, const char *caption)
{
    // The caption's length chooses the font: 13 pixels for one character, 10 for two and 8 for
    // three or more, such as "PDF".
    const QString text = QString::fromUtf8(caption);
    const qreal ratio = b->devicePixelRatioF();
    // Drawing at the device pixel ratio keeps the 16 by 16 picture sharp on high-density screens.
    QPixmap pm(QSize(16, 16) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QFont f = b->font();
    f.setPixelSize(text.size() > 2 ? 8 : text.size() > 1 ? 10 : 13);
    // Captions of two or more characters are bold to stay readable at the smaller size.
    f.setBold(text == QLatin1String("B") || text.size() > 1);
    f.setUnderline(text == QLatin1String("U"));
    f.setItalic(text == QLatin1String("I"));
    p.setFont(f);
    p.setPen(b->palette().color(QPalette::ButtonText));
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, text);
    p.end();
    b->setIcon(QIcon(pm));
    // The picture replaces the text, so the tool tip set by AddToolButton is copied as the
    // accessible name.
    b->setAccessibleName(b->toolTip());
}

// A template's result for the text box: the HTML row's CR LF ends a
// paragraph; the board row's lone LF is a line separator inside one, which
// the box shows as a line break too but which stays an LF in saved files
// and in the preview.
QString templateForBox(const QByteArray &bytes)
{
    QString text = gbk::decode(bytes);
    // CR LF is replaced first; doing the single LF and CR first would turn one CR LF into two
    // breaks.
    text.replace(QStringLiteral("\r\n"), QString(QChar::ParagraphSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::ParagraphSeparator);
    return text;
}

// Fixed pitch with Chinese glyphs twice as wide as Latin ones, as on the
// terminal, so that an 80-column post lines up as the BBS will show it.
QFont editorFont()
{
    // The system's fixed font is kept as a fallback after the two CJK monospace families.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setFamilies({QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("Noto Sans Mono CJK SC"),
                   f.family(), QStringLiteral("monospace")});
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setKerning(false);
    return f;
}

// A text for the text box from GBK bytes: line breaks as plain LF.
QString forBox(const QByteArray &bytes)
{
    QString text = gbk::decode(bytes);
    // CR LF first and then lone CR, so that each break becomes one LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

TEditorPage::TEditorPage(TSessionState &state, TTnEmulVT &terminal, TWindowActions &window,
                         QWidget *parent)
    : QWidget(parent), state(state), term(terminal), w(window)
{
    pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    InputPanel = new QWidget(this);
    InputPanel->setObjectName(QStringLiteral("InputPanel"));
    pageLayout->addWidget(InputPanel);
    auto *panelLayout = new QVBoxLayout(InputPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);

    // The three tool bars exist only after buildFormatRows(), so it must run before they are added
    // to the layout.
    buildFormatRows();
    panelLayout->addWidget(Toolbar976);
    panelLayout->addWidget(Toolbar977);
    panelLayout->addWidget(Toolbar974);

    Splitter1 = new QSplitter(Qt::Horizontal, InputPanel);
    meEditor = new QPlainTextEdit(Splitter1);
    meEditor->setAccessibleName(QStringLiteral("文章内容"));
    meEditor->setFont(editorFont());
    meEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Splitter1->addWidget(meEditor);
    buildSidePanel(Splitter1);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    // Starting sizes; the stretch factors give any extra width to the text box.
    Splitter1->setSizes({560, 170});
    panelLayout->addWidget(Splitter1, 1);

    // The text box's menu: the usual editing commands, then preview and post.
    N19 = new QAction(QStringLiteral("全选"), meEditor);
    N19->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    N31 = new QAction(QStringLiteral("预览"), meEditor);
    N31->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    N3 = new QAction(QStringLiteral("发表"), meEditor);
    N3->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // WidgetShortcut makes the shortcuts work only while the text box has focus.
    for (QAction *a : {N19, N31, N3}) {
        a->setShortcutContext(Qt::WidgetShortcut);
        meEditor->addAction(a);
    }
    connect(N19, &QAction::triggered, this, [this] { ToolbarButton976Click(); });
    connect(N31, &QAction::triggered, this, [this] { btPreviewClick(); });
    connect(N3, &QAction::triggered, this, [this] { btPasteToTermClick(); });
    meEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(meEditor, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // Qt's standard menu has its own select-all; it is removed so that the page's action is
        // the only one.
        QMenu *menu = meEditor->createStandardContextMenu(pos);
        // Select all stands once, as this page's own item.
        for (QAction *a : menu->actions())
            if (a->objectName() == QLatin1String("select-all"))
                menu->removeAction(a);
        menu->addAction(N19);
        menu->addSeparator();
        N31->setEnabled(!meEditor->document()->isEmpty());
        menu->addAction(N31);
        menu->addAction(N3);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(meEditor->viewport()->mapToGlobal(pos));
    });
    // The preview button shows only while there is something to preview
    // (a tool bar shows and hides its buttons through their actions).
    QAction *previewAction = nullptr;
    for (QAction *a : Toolbar974->actions())
        if (Toolbar974->widgetForAction(a) == btPreview)
            previewAction = a;
    // Hidden at the start because the box starts empty; the textChanged connection below shows it
    // as soon as there is text.
    previewAction->setVisible(false);
    connect(meEditor, &QPlainTextEdit::textChanged, this, [this, previewAction] {
        previewAction->setVisible(!meEditor->document()->isEmpty());
    });

    buildLibraryEditor();

    AskText = [this](const QString &caption) {
        bool ok = false;
        const QString text = QInputDialog::getText(InputPanel->window(), caption,
                                                   QStringLiteral("请输入URL或文字内容"),
                                                   QLineEdit::Normal, QString(), &ok);
        // A cancelled dialog returns an empty byte array.
        return ok ? gbk::encode(text) : QByteArray();
    };

    Sender.Send = [this](const QByteArray &piece) { return term.SendStr(piece); };
    // -1 signals that there is no connection to send on.
    Sender.Room = [this] { return term.IsConnected() ? term.TelnetCnx->SendRoom() : qint64(-1); };
    Sender.OnProgress = [this](qsizetype sent, qsizetype total) {
        // With sent = 512 and total = 2048 the status shows 25%; the final step is left to
        // OnFinished.
        if (sent < total)
            w.SetStatusText(1, QStringLiteral("发表中 %1%").arg(sent * 100 / total));
    };
    Sender.OnFinished = [this] {
        w.SetStatusText(1, QStringLiteral("文章已发出（%1 字节）").arg(Sender.Total()));
    };
    Sender.OnFailed = [this](qsizetype sent, const QByteArray &post, TPostStop why) {
        postFailed(sent, post, why);
    };
}

TEditorPage::~TEditorPage()
{
    // The panel (and the library list editor) may be out in the pop-up
    // window; they go with this page, without reacting to being hidden.
    EditorBox->removeEventFilter(this);
    // The pop-up may hold InputPanel, so it is deleted along with this page.
    delete popUp;
}

void TEditorPage::buildFormatRows()
{
    Toolbar976 = new QToolBar(QStringLiteral("HTML格式"), InputPanel);
    Toolbar976->setIconSize(QSize(16, 16));
    for (int tag = 0; tag < HtmlButtonCount; ++tag) {
        QToolButton *b = AddToolButton(Toolbar976, QString::fromUtf8(HtmlRow[tag].Caption),
                                       QString::fromUtf8(HtmlRow[tag].Hint));
        // Called after AddToolButton has set the tool tip, which setCaptionPicture copies into the
        // accessible name.
        setCaptionPicture(b, HtmlRow[tag].Caption);
        // Tag indexes this row's template list; Hint keeps the original tool tip, because
        // TemplatesChanged() rewrites the tool tip.
        b->setProperty("Tag", tag);
        b->setProperty("Hint", b->toolTip());
        connect(b, &QToolButton::clicked, this, [this, b] { ToolbarButton9723Click(b); });
        HtmlButtons[size_t(tag)] = b;
        // A separator goes after each Tag listed in HtmlGroupEnds, splitting the row into groups.
        if (std::find(std::begin(HtmlGroupEnds), std::end(HtmlGroupEnds), tag) !=
            std::end(HtmlGroupEnds))
            Toolbar976->addSeparator();
    }

    Toolbar977 = new QToolBar(QStringLiteral("Trevant格式"), InputPanel);
    Toolbar977->setIconSize(QSize(16, 16));
    ToolbarButton974 = AddToolButton(Toolbar977, QStringLiteral("打开"), QStringLiteral("打开文件"));
    connect(ToolbarButton974, &QToolButton::clicked, this, [this] { ToolbarButton974Click(); });
    ToolbarButton975 =
        AddToolButton(Toolbar977, QStringLiteral("保存"), QStringLiteral("保存当前内容"));
    connect(ToolbarButton975, &QToolButton::clicked, this, [this] { ToolbarButton975Click(); });
    ToolbarButton976 = AddToolButton(Toolbar977, QStringLiteral("全选"), QStringLiteral("全选"));
    connect(ToolbarButton976, &QToolButton::clicked, this, [this] { ToolbarButton976Click(); });
    Toolbar977->addSeparator();
    for (int tag = 0; tag < BoardButtonCount; ++tag) {
        QToolButton *b = AddToolButton(Toolbar977, QString::fromUtf8(BoardRow[tag].Caption),
                                       QString::fromUtf8(BoardRow[tag].Hint));
        setCaptionPicture(b, BoardRow[tag].Caption);
        b->setProperty("Tag", tag);
        b->setProperty("Hint", b->toolTip());
        connect(b, &QToolButton::clicked, this, [this, b] { ToolbarButton9726Click(b); });
        BoardButtons[size_t(tag)] = b;
        if (std::find(std::begin(BoardGroupEnds), std::end(BoardGroupEnds), tag) !=
            std::end(BoardGroupEnds))
            Toolbar977->addSeparator();
    }

    Toolbar974 = new QToolBar(QStringLiteral("发表"), InputPanel);
    btPreview = AddToolButton(Toolbar974, QStringLiteral("预览"), QStringLiteral("预览"));
    connect(btPreview, &QToolButton::clicked, this, [this] { btPreviewClick(); });
    btPasteToTerm = AddToolButton(Toolbar974, QStringLiteral("粘贴到Telnet终端"),
                                  QStringLiteral("粘贴到Telnet终端"));
    connect(btPasteToTerm, &QToolButton::clicked, this, [this] { btPasteToTermClick(); });
}

void TEditorPage::buildSidePanel(QSplitter *splitter)
{
    IconSplitter = new QSplitter(Qt::Vertical, splitter);
    splitter->addWidget(IconSplitter);

    auto *boxes = new QWidget(IconSplitter);
    auto *form = new QVBoxLayout(boxes);
    form->setContentsMargins(4, 4, 4, 4);
    auto addBox = [boxes, form](QWidget *box, const QString &caption) {
        auto *label = new QLabel(caption, boxes);
        label->setBuddy(box);
        box->setToolTip(caption);
        box->setAccessibleName(caption);
        form->addWidget(label);
        form->addWidget(box);
    };
    CurrFont = new QFontComboBox(boxes);
    CurrFont->setMinimumWidth(60);
    addBox(CurrFont, QStringLiteral("当前字体"));
    CurrFont->lineEdit()->setAccessibleName(QStringLiteral("当前字体"));
    CurrSize = new QComboBox(boxes);
    // The first entry is DefaultSize, followed by sizes 1 to 7.
    CurrSize->addItem(QString::fromLatin1(DefaultSize));
    for (int i = 1; i <= 7; ++i)
        CurrSize->addItem(QString::number(i));
    addBox(CurrSize, QStringLiteral("当前字体大小"));
    CurrColor = new QComboBox(boxes);
    AddStandardColours(CurrColor);
    addBox(CurrColor, QStringLiteral("当前颜色"));
    form->addStretch(1);
    IconSplitter->addWidget(boxes);

    auto *library = new QWidget(IconSplitter);
    auto *column = new QVBoxLayout(library);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(2);
    column->addWidget(new QLabel(QStringLiteral("动画图片库"), library));
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    cbIcon = new QComboBox(library);
    cbIcon->addItems(StandardLibraries());
    // The starting library is selected before the currentIndexChanged connection below, so this
    // does not load any pictures.
    cbIcon->setCurrentText(DefaultLibrary);
    cbIcon->setToolTip(QString::fromUtf8(LibraryHint));
    cbIcon->setAccessibleName(QStringLiteral("动画图片库"));
    row->addWidget(cbIcon, 1);
    auto *bar = new QToolBar(library);
    bar->setIconSize(QSize(12, 12));
    btRefrushIcon = AddToolButton(bar, QStringLiteral("刷新"), QStringLiteral("重新载入当前图片库"));
    ToolbarButton9711 = AddToolButton(bar, QStringLiteral("＋"), QString::fromUtf8(LibraryHint));
    ToolbarButton9711->setAccessibleName(QStringLiteral("编辑图片库列表"));
    row->addWidget(bar);
    column->addLayout(row);
    Icons = new TIconPanel(library);
    Icons->setAccessibleName(QStringLiteral("图片"));
    IconPanel = Icons->IconPanel;
    // Picking a picture inserts the code the panel gives for it at the cursor.
    Icons->OnPick = [this](const QString &code) { insertText(code); };
    column->addWidget(Icons, 1);
    IconSplitter->addWidget(library);
    IconSplitter->setStretchFactor(1, 1);
    IconSplitter->handle(1)->setToolTip(QStringLiteral("调整图片目录大小"));
    IconSplitter->handle(1)->setAccessibleName(QStringLiteral("调整图片目录大小"));

    connect(cbIcon, &QComboBox::currentIndexChanged, this, [this] { cbIconChange(); });
    connect(btRefrushIcon, &QToolButton::clicked, this, [this] { cbIconChange(); });
    connect(ToolbarButton9711, &QToolButton::clicked, this, [this] { ToolbarButton9711Click(); });
}

void TEditorPage::buildLibraryEditor()
{
    // A Tool window owned by the page, hidden until ToolbarButton9711Click() shows it.
    EditorBox = new QWidget(this, Qt::Tool);
    EditorBox->setWindowTitle(QStringLiteral("图片目录编辑器"));
    EditorBox->setAccessibleName(EditorBox->windowTitle());
    auto *layout = new QVBoxLayout(EditorBox);
    layout->setContentsMargins(2, 2, 2, 2);
    EditMe = new QPlainTextEdit(EditorBox);
    EditMe->setAccessibleName(QStringLiteral("图片库列表，每行一个"));
    EditMe->setToolTip(EditMe->accessibleName());
    layout->addWidget(EditMe);
    EditorBox->resize(200, 240);
    // The filter loads the list when the window is shown and applies it when it is hidden.
    EditorBox->installEventFilter(this);
}

bool TEditorPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EditorBox) {
        if (event->type() == QEvent::Show) {
            // Each show starts from the libraries in cbIcon, one per line, so edits discarded
            // earlier do not return.
            QStringList items;
            for (int i = 0; i < cbIcon->count(); ++i)
                items << cbIcon->itemText(i);
            EditMe->setPlainText(items.join(QLatin1Char('\n')));
        } else if (event->type() == QEvent::Hide) {
            libraryListEdited();
        }
    }
    // The events go on to the base class, so the window still shows and hides normally.
    return QWidget::eventFilter(watched, event);
}

void TEditorPage::ToolbarButton9711Click()
{
    // A tool window of the window the panel is in: over the pop-up editor,
    // and usable while that one is modal.
    if (EditorBox->parentWidget() != InputPanel->window()) {
        EditorBox->hide();
        EditorBox->setParent(InputPanel->window(), Qt::Tool);
    }
    EditorBox->show();
    EditorBox->raise();
    EditorBox->activateWindow();
}

void TEditorPage::libraryListEdited()
{
    QStringList items;
    // Names are trimmed, and empty lines and repeated names are dropped.
    for (const QString &line : EditMe->toPlainText().split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (!name.isEmpty() && !items.contains(name))
            items << name;
    }
    if (items.isEmpty())
        return; // an emptied list keeps the libraries there were
    const QString current = cbIcon->currentText();
    {
        // Blocking signals keeps clear() and addItems() from loading a library at each step.
        const QSignalBlocker quiet(cbIcon);
        cbIcon->clear();
        cbIcon->addItems(items);
        if (items.contains(current))
            cbIcon->setCurrentText(current);
    }
    // A library is reloaded once, and only when the selection changed: if "A" was current and the
    // list is now "B", "C", the box falls back to "B" and cbIconChange() loads it.
    if (cbIcon->currentText() != current)
        cbIconChange();
}

// --- format buttons

TTemplateChoices TEditorPage::choices() const
{
    TTemplateChoices c;
    c.FontName = gbk::encode(CurrFont->currentFont().family());
    c.SizeText = CurrSize->currentText().toLatin1();
    const int colour = CurrColor->currentIndex();
    // An index outside the standard colours, such as -1 with nothing selected, leaves ColorName
    // empty.
    if (colour >= 0 && colour < int(StandardColours().size()))
        c.ColorName = StandardColours()[size_t(colour)].Name;
    return c;
}

void TEditorPage::formatButton(QToolButton *button, TFormatRow row)
{
    // The row decides which of the session's template lists is expanded.
    const QList<QByteArray> &templates =
        row == TFormatRow::Html ? state.HTMLBtnList : state.LBBtnList;
    const std::optional<QByteArray> text =
        ExpandFormatButton(templates, button->property("Tag").toInt(),
                           button->property("Hint").toString(), row, choices(), AskText);
    // When ExpandFormatButton returns no text, nothing is inserted.
    if (text)
        insertText(templateForBox(*text));
}

void TEditorPage::ToolbarButton9723Click(QToolButton *button)
{
    formatButton(button, TFormatRow::Html);
}

void TEditorPage::ToolbarButton9726Click(QToolButton *button)
{
    formatButton(button, TFormatRow::Board);
}

void TEditorPage::insertText(const QString &text)
{
    QTextCursor cursor = meEditor->textCursor();
    // One edit block makes replacing the selection and inserting a single undo step.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertText(text);
    cursor.endEditBlock();
    meEditor->setTextCursor(cursor);
    meEditor->setFocus();
}

void TEditorPage::TemplatesChanged()
{
    auto show = [](QToolButton *b, const QList<QByteArray> &templates) {
        const int tag = b->property("Tag").toInt();
        QString tip = b->property("Hint").toString();
        // A Tag with no template, or an empty one, keeps just the hint.
        if (tag < templates.size() && !templates[tag].isEmpty()) {
            QString line = gbk::decode(templates[tag]);
            // Longer lines are cut to 79 characters plus an ellipsis, 80 in all.
            if (line.size() > 80)
                line = line.left(79) + QChar(0x2026);
            tip += QLatin1Char('\n') + line;
        }
        b->setToolTip(tip);
        // The accessible name stays the short hint, without the template text.
        b->setAccessibleName(b->property("Hint").toString());
    };
    for (QToolButton *b : HtmlButtons)
        show(b, state.HTMLBtnList);
    for (QToolButton *b : BoardButtons)
        show(b, state.LBBtnList);
}

// --- emoticons

void TEditorPage::ClearIconPanel()
{
    Icons->ClearIconPanel();
}

void TEditorPage::cbIconChange(bool quietly)
{
    const QString library = cbIcon->currentText();
    const QString folder = LibraryFolder(state.AppPath, library);
    const QStringList files = LibraryPictures(folder);
    ClearIconPanel();
    // A library with no pictures shows a notice in the panel, plus a message box unless quietly is
    // set.
    if (files.isEmpty()) {
        const QString text = QString::fromUtf8(NoPicturesText);
        Icons->SetNotice(text);
        if (!quietly)
            message(text);
        return;
    }
    // Load returns the files that could not be shown; the rest are already in the panel.
    const QStringList broken = Icons->Load(folder, library, files);
    if (broken.isEmpty())
        return;
    const QString text = QStringLiteral("%1 中有 %2 个文件不是可读的图片，已略过：%3")
                             .arg(folder)
                             .arg(broken.size())
                             .arg(broken.join(QStringLiteral("、")));
    // Quietly puts the report in the status bar instead of a warning box.
    if (quietly)
        w.SetStatusText(1, text);
    else
        message(text, true);
}

// --- preview and posting

QByteArray TEditorPage::EditorText() const
{
    // The raw text keeps a line separator apart from a paragraph's end.
    return TextFileBytes(meEditor->document()->toRawText());
}

void TEditorPage::btPreviewClick()
{
    const QByteArray text = EditorText();
    // Preview only when there is text and a Preview handler is set.
    if (!text.isEmpty() && Preview)
        Preview(PreviewMarkup(text));
    // The pop-up closes in any case, so the preview or terminal can be seen.
    closePopUp();
}

void TEditorPage::btPasteToTermClick()
{
    const QString text = meEditor->toPlainText();
    if (!text.isEmpty()) {
        // Posting needs a live connection and the BBS in the posting state.
        if (!term.IsConnected() || state.BBSState != stPosting) {
            message(QString::fromLatin1(NotPostingText));
        } else if (FitsGbk(text) ||
                   ask(QStringLiteral("文章中有GBK无法表示的字符，发表后它们将变成“?”。\n仍然发表吗？"))) {
            // The box is cleared once sending starts; postFailed() puts the text back if sending
            // stops.
            Sender.Start(PostBytes(text));
            meEditor->clear();
        }
    }
    closePopUp();
}

void TEditorPage::postFailed(qsizetype sent, const QByteArray &post, TPostStop why)
{
    // Nothing the user wrote is lost: the whole post goes back into the
    // editor, ahead of anything written since.
    QString text = forBox(post); // every line ends in a line break
    if (meEditor->document()->isEmpty())
        text.chop(1);
    QTextCursor cursor(meEditor->document());
    // The post goes before anything written since it was sent.
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(text);
    w.SetStatusText(1, QString());
    const QString reason = why == TPostStop::Disconnected
                               ? QStringLiteral("连接已断开")
                               : QStringLiteral("终端正在传送文件，没有接收文章");
    message(QStringLiteral("%1，文章没有发完（已发出 %2 / %3 字节）。\n全文已放回编辑器。")
                .arg(reason)
                .arg(sent)
                .arg(post.size()),
            true);
}

// --- the pop-up editor

void TEditorPage::btEditorClick()
{
    // Only one pop-up exists at a time; a second request raises it.
    if (popUp) {
        popUp->raise();
        popUp->activateWindow();
        return;
    }
    QDialog *dialog = makePopUp();
    // Application modal keeps the rest of the program out of reach while the writer is open from
    // its button.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    meEditor->setFocus();
}

void TEditorPage::OpenForBbsEditor()
{
    if (popUp)
        return;
    // The user is typing into the BBS editor: the writer comes up beside
    // it, but the keyboard stays where it is and the terminal stays usable.
    QPointer<QWidget> active = QApplication::activeWindow();
    QPointer<QWidget> focus = QApplication::focusWidget();
    QDialog *dialog = makePopUp();
    // Shown without activation and non-modal, so typing into the terminal can continue.
    dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
    // Where the platform activates a new window all the same (at once, or
    // with the window events that follow the show), the window and the
    // control the user was typing into get the keyboard back.
    auto giveBack = [active, focus] {
        if (active && QApplication::activeWindow() != active) {
            active->activateWindow();
            if (focus)
                focus->setFocus(Qt::OtherFocusReason);
        }
    };
    // Called now and again after the event loop runs, since some platforms activate the new window
    // only after later window events.
    giveBack();
    QTimer::singleShot(0, this, giveBack);
}

QDialog *TEditorPage::makePopUp()
{
    auto *dialog = new QDialog(window());
    dialog->setWindowTitle(QStringLiteral("书写器"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding InputPanel to the dialog's layout moves it out of this page.
    layout->addWidget(InputPanel);
    InputPanel->show();
    if (QScreen *screen = window()->screen()) {
        const QRect desk = screen->availableGeometry();
        // Two thirds of the available area, centred: on a 1920 by 1080 area at the origin, 1280 by
        // 720 at (320, 180).
        const QSize size(desk.width() * 2 / 3, desk.height() * 2 / 3);
        dialog->resize(size);
        dialog->move(desk.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    // Every close of the dialog, including closePopUp()'s accept(), goes through finished to
    // popUpClosed().
    connect(dialog, &QDialog::finished, this, [this] { popUpClosed(); });
    popUp = dialog;
    return dialog;
}

void TEditorPage::closePopUp()
{
    if (popUp)
        popUp->accept();
}

void TEditorPage::popUpClosed()
{
    // A tool window parented to the pop-up would be deleted with it, so it is moved back to the
    // page first.
    if (EditorBox->parentWidget() == popUp) {
        EditorBox->hide();
        EditorBox->setParent(this, Qt::Tool);
    }
    // Adding InputPanel to the page's layout moves it back out of the dialog.
    pageLayout->addWidget(InputPanel);
    InputPanel->show();
    // deleteLater, since this runs from the dialog's own finished signal.
    if (popUp)
        popUp->deleteLater();
    popUp = nullptr;
}

// --- files

void TEditorPage::ToolbarButton974Click()
{
    const QString name =
        QFileDialog::getOpenFileName(InputPanel->window(), QStringLiteral("打开文件"), QString(),
                                     FileFilter);
    if (!name.isEmpty())
        OpenFile(name);
}

void TEditorPage::ToolbarButton975Click()
{
    QString name =
        QFileDialog::getSaveFileName(InputPanel->window(), QStringLiteral("保存当前内容"),
                                     QString(), FileFilter);
    if (name.isEmpty())
        return;
    // A name without a suffix is given ".txt".
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".txt");
    SaveFile(name);
}

void TEditorPage::ToolbarButton976Click()
{
    meEditor->selectAll();
    meEditor->setFocus();
}

bool TEditorPage::OpenFile(const QString &fileName)
{
    const TTextFileRead r = ReadTextFile(fileName);
    if (!r.Ok) {
        // Exists tells a missing file apart from one that failed to read.
        message(QStringLiteral("无法打开文件 %1：%2")
                    .arg(fileName, r.Exists ? r.Error : QStringLiteral("文件不存在")),
                true);
        return false;
    }
    meEditor->setPlainText(TextFromFileBytes(r.Bytes));
    // Bytes that are no GBK text (a cut-off character, another encoding)
    // do not come into the box as they were; say so rather than lose them
    // unnoticed.
    if (!IsGbkText(r.Bytes))
        w.SetStatusText(1, QStringLiteral("%1 含有不是GBK文字的字节，已无法原样显示").arg(fileName));
    return true;
}

bool TEditorPage::SaveFile(const QString &fileName)
{
    // The raw text keeps a line separator apart from a paragraph's end; the
    // plain text is what the characters are.
    const QString text = meEditor->document()->toRawText();
    // The GBK check uses the characters of the plain text, while the raw text, with its
    // distinction between line and paragraph breaks, is what gets written.
    if (!FitsGbk(meEditor->toPlainText()) &&
        !ask(QStringLiteral("%1：文章中有GBK无法表示的字符，保存后它们将变成“?”。\n仍然保存吗？")
                 .arg(fileName)))
        return false;
    QString why;
    if (WriteFileAtomically(fileName, TextFileBytes(text), &why))
        return true;
    message(QStringLiteral("无法保存文件 %1：%2").arg(fileName, why), true);
    return false;
}

bool TEditorPage::ask(const QString &question)
{
    // Shown on the panel's current window, the pop-up or the main window, so that it appears above
    // the writer.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Trevant"), question,
                    QMessageBox::Ok | QMessageBox::Cancel, InputPanel->window());
    return box.exec() == QMessageBox::Ok;
}

void TEditorPage::message(const QString &text, bool warning)
{
    // Modal on the panel's window, like ask().
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information,
                    QStringLiteral("Trevant"), text, QMessageBox::Ok, InputPanel->window());
    box.exec();
}

} // namespace trevant
