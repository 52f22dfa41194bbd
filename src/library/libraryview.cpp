/*
 * Shows the library's kept articles in a list and acts on the selected one. Each edit in the
 * search box restarts a 150 ms single-shot timer. When it fires, Refresh reopens the library, runs
 * the search, caches the hits and rebuilds the rows. Each row carries its article id, which
 * showSnippet, OpenSelected, DeleteSelected and ExportSelected read back through selectedId.
 * Opening a page and choosing an export file go through the OpenPage and ChooseExportFile
 * callbacks, and failures appear in modal warnings.
 */
#include "library/libraryview.h"

#include "terminal/gbk.h"

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace trevant {

namespace {

// Characters a file name cannot hold (or should not, on any desktop).
QString fileNameFrom(QString title)
{
    // Each listed character, and each control code below 0x20, is replaced in place by an
    // underscore, so the title "a/b:c" becomes "a_b_c".
    static const QString bad = QStringLiteral("/\\:*?\"<>|");
    for (QChar &c : title)
        if (bad.contains(c) || c.unicode() < 0x20)
            c = QLatin1Char('_');
    // Trimming happens after replacing, and the result is cut to 80 UTF-16 units; a title of
    // spaces only ends up empty and falls back to "article".
    title = title.trimmed().left(80);
    return title.isEmpty() ? QStringLiteral("article") : title;
}

QString htmlEscaped(const QString &s)
{
    // Only the plain text pieces of a snippet pass through here, so the only markup the rich-text
    // label gets is showSnippet's own highlight tag.
    return s.toHtmlEscaped();
}

} // namespace

TLibraryView::TLibraryView(TArticleLibrary &library, QWidget *parent)
    : QDialog(parent), library(library)
{
    setWindowTitle(QStringLiteral("文库"));
    resize(760, 520);
    // This is the default chooser, and callers may assign another; ExportSelected treats an empty
    // returned name as a cancel.
    ChooseExportFile = [this](const QString &suggested, bool html) {
        return QFileDialog::getSaveFileName(this, html ? QStringLiteral("导出为网页") : QStringLiteral("导出为文本"),
                                            suggested,
                                            html ? QStringLiteral("网页 (*.html *.htm)")
                                                 : QStringLiteral("文本 (*.txt)"));
    };

    searchBox = new QLineEdit(this);
    searchBox->setAccessibleName(QStringLiteral("搜索文库"));
    searchBox->setPlaceholderText(QStringLiteral("搜索标题、作者、版面或正文（任意中英文字词）"));
    searchBox->setToolTip(searchBox->placeholderText());
    searchBox->setClearButtonEnabled(true);

    results = new QTreeWidget(this);
    results->setAccessibleName(QStringLiteral("文章"));
    results->setRootIsDecorated(false);
    results->setUniformRowHeights(true);
    results->setHeaderLabels({QStringLiteral("标题"), QStringLiteral("作者"), QStringLiteral("版面"),
                              QStringLiteral("站点"), QStringLiteral("发表时间"), QStringLiteral("保存时间")});
    // The title column takes the spare width, and last-section stretching is off, so the save-time
    // column keeps its own size.
    results->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    results->header()->setStretchLastSection(false);

    snippet = new QLabel(this);
    snippet->setAccessibleName(QStringLiteral("摘要"));
    snippet->setWordWrap(true);
    // Rich text because showSnippet builds HTML to highlight the match.
    snippet->setTextFormat(Qt::RichText);
    snippet->setMinimumHeight(48);
    snippet->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary = new QLabel(this);
    summary->setAccessibleName(QStringLiteral("结果"));

    auto button = [this](const QString &text, const QString &tip) {
        auto *b = new QPushButton(text, this);
        b->setToolTip(tip);
        // A focused button never becomes the dialog's default, so Enter reaches the search box's
        // returnPressed or the list's itemActivated instead of pressing a button.
        b->setAutoDefault(false);
        return b;
    };
    openButton = button(QStringLiteral("打开"), QStringLiteral("在 HTML 页中显示这篇文章（Enter）"));
    deleteButton = button(QStringLiteral("删除"), QStringLiteral("从文库中删除这篇文章（Delete）"));
    exportHtmlButton = button(QStringLiteral("导出网页..."), QStringLiteral("把文章的网页存为文件"));
    exportTextButton = button(QStringLiteral("导出文本..."), QStringLiteral("把文章的纯文本存为文件"));
    closeButton = button(QStringLiteral("关闭"), QStringLiteral("关闭文库（Esc）"));

    auto *buttons = new QHBoxLayout;
    // Stretch factor 1 lets the summary take the free width and pushes the buttons to the right.
    buttons->addWidget(summary, 1);
    for (QPushButton *b : {openButton, deleteButton, exportHtmlButton, exportTextButton, closeButton})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(searchBox);
    layout->addWidget(results, 1);
    layout->addWidget(snippet);
    layout->addLayout(buttons);

    typing = new QTimer(this);
    typing->setSingleShot(true);
    typing->setInterval(150);
    connect(typing, &QTimer::timeout, this, &TLibraryView::Refresh);
    // Each edit restarts the timer, so Refresh runs once, 150 ms after the last keystroke, not
    // once per character; qOverload picks the argument-less start().
    connect(searchBox, &QLineEdit::textChanged, typing, qOverload<>(&QTimer::start));
    // Enter skips the wait. Stopping the timer keeps the search from running a second time, and
    // moving focus to the list lets the next Enter open the current row.
    connect(searchBox, &QLineEdit::returnPressed, this, [this] {
        typing->stop();
        Refresh();
        results->setFocus();
    });
    connect(results, &QTreeWidget::currentItemChanged, this, &TLibraryView::showSnippet);
    connect(results, &QTreeWidget::itemActivated, this, &TLibraryView::OpenSelected);
    connect(openButton, &QPushButton::clicked, this, &TLibraryView::OpenSelected);
    connect(deleteButton, &QPushButton::clicked, this, &TLibraryView::DeleteSelected);
    connect(exportHtmlButton, &QPushButton::clicked, this, [this] { ExportSelected(true); });
    connect(exportTextButton, &QPushButton::clicked, this, [this] { ExportSelected(false); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    auto *remove = new QAction(QStringLiteral("删除"), results);
    remove->setShortcut(QKeySequence::Delete);
    // Widget context: Delete removes an article only while the list has focus, so Delete in the
    // search box still edits text.
    remove->setShortcutContext(Qt::WidgetShortcut);
    results->addAction(remove);
    connect(remove, &QAction::triggered, this, &TLibraryView::DeleteSelected);
    Refresh();
    searchBox->setFocus();
}

void TLibraryView::Refresh()
{
    // The library is opened again on every refresh, and any problem text it hands back is shown.
    // If opening failed, the hit list is emptied instead of searched.
    const bool opened = library.Open();
    const QString problem = library.TakeProblem();
    if (!problem.isEmpty())
        complain(problem);
    // The hits are kept so that showSnippet can find the selected article's snippet by id.
    hits = opened ? library.Search(searchBox->text()) : QList<TLibraryHit>();
    results->clear();
    QList<QTreeWidgetItem *> items;
    for (const TLibraryHit &h : hits) {
        auto *item = new QTreeWidgetItem({h.Title.isEmpty() ? QStringLiteral("（无标题）") : h.Title, h.Author,
                                          h.Board, h.Site, h.Date,
                                          h.Kept.toString(QStringLiteral("yyyy-MM-dd HH:mm"))});
        // The id sits in column 0's user data; selectedId reads it back and gives 0 when no row is
        // current.
        item->setData(0, Qt::UserRole, h.Id);
        items << item;
    }
    results->addTopLevelItems(items);
    // Making the first row current fires currentItemChanged, which shows its snippet; the call at
    // the end clears the snippet when the list is empty.
    if (!items.isEmpty())
        results->setCurrentItem(items.first());
    const QString text = searchBox->text().trimmed();
    // With an empty query the summary gives the total; otherwise it gives the count found, with a
    // note once the count reaches MaxHits.
    summary->setText(text.isEmpty() ? QStringLiteral("共 %1 篇，最新的在前").arg(hits.size())
                                    : QStringLiteral("找到 %1 篇").arg(hits.size())
                                          + (hits.size() >= TArticleLibrary::MaxHits ? QStringLiteral("（只列出最新的）") : QString()));
    // The close button is left out and so stays enabled.
    for (QPushButton *b : {openButton, deleteButton, exportHtmlButton, exportTextButton})
        b->setEnabled(!items.isEmpty());
    showSnippet();
}

qint64 TLibraryView::selectedId() const
{
    const QTreeWidgetItem *item = results->currentItem();
    return item ? item->data(0, Qt::UserRole).toLongLong() : 0;
}

void TLibraryView::showSnippet()
{
    const qint64 id = selectedId();
    // A linear scan of the cached hits for the selected id; if none matches, the label is cleared.
    for (const TLibraryHit &h : hits) {
        if (h.Id != id)
            continue;
        QString html;
        // MatchAt is an offset into Snippet. The three pieces are escaped separately and only the
        // middle one is wrapped in the highlighted bold tag: for "abcdef" with MatchAt 2 and
        // MatchLength 2, the label shows ab, then bold cd, then ef. A negative MatchAt shows the
        // snippet plain.
        if (h.MatchAt >= 0)
            html = htmlEscaped(h.Snippet.left(h.MatchAt)) + QStringLiteral("<b style=\"background:#ffe070\">")
                + htmlEscaped(h.Snippet.mid(h.MatchAt, h.MatchLength)) + QStringLiteral("</b>")
                + htmlEscaped(h.Snippet.mid(h.MatchAt + h.MatchLength));
        else
            html = htmlEscaped(h.Snippet);
        snippet->setText(html);
        return;
    }
    snippet->clear();
}

void TLibraryView::OpenSelected()
{
    const TLibraryArticle a = library.Article(selectedId());
    // An article with Id 0 is treated as none; this covers the 0 that selectedId returns with no
    // selection.
    if (a.Id == 0)
        return;
    // If OpenPage is unset, opening does nothing.
    if (OpenPage)
        OpenPage(a.Page);
}

void TLibraryView::DeleteSelected()
{
    const qint64 id = selectedId();
    if (id == 0)
        return;
    // Column 0's text, so an untitled article is asked about under its placeholder title.
    const QString title = results->currentItem()->text(0);
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Trevant"),
                    QStringLiteral("从文库中删除《%1》吗？").arg(title), QMessageBox::Ok | QMessageBox::Cancel, this);
    if (ask.exec() != QMessageBox::Ok)
        return;
    QString why;
    // A failed removal is reported, but the list is still refreshed below.
    if (!library.Remove(id, &why))
        complain(QStringLiteral("无法删除：%1").arg(why));
    // The row is read before Refresh rebuilds the list; afterwards the same row, or else the new
    // last one, is made current. Deleting row 4 of 5 leaves 4 rows, and min(4, 3) selects row 3.
    const int row = results->indexOfTopLevelItem(results->currentItem());
    Refresh();
    if (results->topLevelItemCount() > 0)
        results->setCurrentItem(results->topLevelItem(std::min(row, results->topLevelItemCount() - 1)));
}

bool TLibraryView::ExportSelected(bool html)
{
    const TLibraryArticle a = library.Article(selectedId());
    if (a.Id == 0)
        return false;
    // The suggested name is the cleaned title plus .html or .txt.
    const QString name = ChooseExportFile(fileNameFrom(a.Title) + (html ? QStringLiteral(".html") : QStringLiteral(".txt")), html);
    if (name.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves any existing file as it was.
    QSaveFile out(name);
    // The page as built (GBK, as the browser was given it); the text as
    // plain UTF-8 without the BBS's colours.
    const QByteArray bytes = html ? a.Page : LibraryBodyText(a.Text).toUtf8();
    // A failed open, a short write or a failed commit all count as failure, and errorString says
    // which.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        complain(QStringLiteral("无法写入 %1：%2").arg(name, out.errorString()));
        return false;
    }
    return true;
}

// The warning is modal, so the calling action waits until it is dismissed.
void TLibraryView::complain(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Trevant"), text, QMessageBox::Ok, this);
    box.exec();
}

} // namespace trevant
