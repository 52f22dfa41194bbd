// The library's window on a real library: the list newest first, the
// search as one types, the snippet, open, delete and export.

#include "library/articlelibrary.h"
#include "library/libraryview.h"
#include "eventwait.h"
#include "terminal/gbk.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace trevant;
using namespace trevant::test;

namespace {

TLibraryArticle article(const char *title, const char *body)
{
    TLibraryArticle a;
    a.Site = "bbs.example.org";
    a.Board = "Test";
    a.Author = "ann";
    a.Title = QString::fromUtf8(title);
    a.Date = "d";
    a.Text = "\x1b[1;33m" + gbk::encode(QString::fromUtf8(body)) + "\x1b[m\r\n";
    a.Page = "<html><body>" + gbk::encode(QString::fromUtf8(title)) + "</body></html>";
    return a;
}

QStringList shown(const TLibraryView &v)
{
    QStringList t;
    for (int i = 0; i < v.results->topLevelItemCount(); ++i)
        t << v.results->topLevelItem(i)->text(0);
    return t;
}

} // namespace

TEST(LibraryViewTest, SearchOpenDeleteAndExport)
{
    QTemporaryDir dir;
    TArticleLibrary lib(dir.filePath("Library.db"));
    lib.Keep(article("一", "春眠不觉晓，处处闻啼鸟。"));
    lib.Keep(article("二", "夜来风雨声，花落知多少。"));
    TLibraryView v(lib);
    v.show();
    EXPECT_EQ(shown(v), (QStringList{QString::fromUtf8("二"), QString::fromUtf8("一")}));
    // Every control has a name a screen reader reads: its caption or its own.
    for (QPushButton *b : v.findChildren<QPushButton *>())
        EXPECT_FALSE(b->text().isEmpty());
    for (QWidget *w : std::initializer_list<QWidget *>{v.searchBox, v.results, v.snippet, v.summary})
        EXPECT_FALSE(w->accessibleName().isEmpty());

    // Typed as an input method commits it; the list follows once typing pauses.
    QTest::sendKeyEvent(QTest::Click, v.searchBox, Qt::Key_unknown, QString::fromUtf8("啼鸟"), Qt::NoModifier);
    ASSERT_TRUE(waitUntil([&] { return shown(v) == QStringList{QString::fromUtf8("一")}; }, 5000));
    EXPECT_TRUE(v.snippet->text().contains(QString::fromUtf8("啼鸟</b>"))) << v.snippet->text().toStdString();

    QByteArray opened;
    v.OpenPage = [&](const QByteArray &page) { opened = page; };
    QTest::keyClick(v.results, Qt::Key_Return);
    EXPECT_EQ(opened, "<html><body>" + gbk::encode(QString::fromUtf8("一")) + "</body></html>");

    // Export as the page and as plain text (without the BBS's colours).
    QString asked;
    v.ChooseExportFile = [&](const QString &suggested, bool html) {
        asked = suggested;
        return dir.filePath(html ? "out.html" : "out.txt");
    };
    ASSERT_TRUE(v.ExportSelected(true));
    EXPECT_EQ(asked, QString::fromUtf8("一.html"));
    EXPECT_EQ(readFile(dir.filePath("out.html")), opened);
    ASSERT_TRUE(v.ExportSelected(false));
    EXPECT_EQ(QString::fromUtf8(readFile(dir.filePath("out.txt"))), QString::fromUtf8("春眠不觉晓，处处闻啼鸟。\r\n"));

    // Delete asks first, then the article is gone.
    QTimer::singleShot(0, [] {
        waitUntil([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; });
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });
    v.DeleteSelected();
    EXPECT_TRUE(shown(v).isEmpty());
    EXPECT_EQ(lib.Count(), 1);
    v.searchBox->clear();
    ASSERT_TRUE(waitUntil([&] { return shown(v) == QStringList{QString::fromUtf8("二")}; }, 5000));
}
