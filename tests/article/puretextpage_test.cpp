// The pure-text page: the text box catching up with the captured bytes,
// the user's edits flowing back, strip, clear with its question, and the
// GBK text files it opens and saves.

#include "article/puretextpage.h"
#include "session/modal.h"
#include "terminal/gbk.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetricsF>

#include <cmath>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace trevant;
using namespace trevant::test;

TEST(PureTextPageTest, ViewFollowsTheBufferAndEditsFlowBack)
{
    TPureTextPage page;
    TPureTextBuffer &buf = page.Buffer();
    // Hidden: appends cost nothing in the text box.
    buf.Append("\xC4\xE3"); // 你
    buf.Append("\xBA");     // first half of 好
    EXPECT_EQ(page.meBuffer->toPlainText(), "");
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_EQ(page.meBuffer->toPlainText(), QString::fromUtf8("你"));
    // The second half arrives later; line breaks of any kind show as one.
    buf.Append("\xC3\n\rtwo\r\nthree");
    page.SyncView();
    EXPECT_EQ(page.meBuffer->toPlainText(), QString::fromUtf8("你好\ntwo\nthree"));

    // The user types: the buffer reads the box (lines joined with CR LF)
    // and new text goes after the edit.
    page.meBuffer->moveCursor(QTextCursor::End);
    QTest::keyClicks(page.meBuffer, "!");
    EXPECT_EQ(buf.Text(), gbk::encode(QString::fromUtf8("你好\r\ntwo\r\nthree!")));
    buf.Append(" more");
    page.SyncView();
    EXPECT_EQ(page.meBuffer->toPlainText(), QString::fromUtf8("你好\ntwo\nthree! more"));

    // What arrives while the user types is not lost: text the box had not
    // caught up with yet, and text after the edit, both stay.
    buf.Append(" unseen");
    page.meBuffer->moveCursor(QTextCursor::End);
    QTest::keyClicks(page.meBuffer, "?");
    buf.Append(" after");
    EXPECT_EQ(buf.Text(), gbk::encode(QString::fromUtf8("你好\r\ntwo\r\nthree! more? unseen after")));
}

TEST(PureTextPageTest, KeywordCutByABlockInsideAGbkCharacter)
{
    TPureTextBuffer buf;
    const TKeywordList keywords = {"key"};
    buf.Append("\xb0\xa1\xb0"); // a character and the first byte of another
    EXPECT_FALSE(buf.HasKeyword(keywords));
    buf.Append("\xa1KEY");
    EXPECT_TRUE(buf.HasKeyword(keywords));
    EXPECT_TRUE(IsHTMLArticle(buf.Text(), keywords));
}

// Columns line up: every Latin letter as wide as any other, a Chinese
// character as wide as two.
TEST(PureTextPageTest, FixedPitchFont)
{
    TPureTextPage page;
    auto linesUp = [&page] {
        const QFontMetricsF m(page.meBuffer->font());
        const qreal w = m.horizontalAdvance(QLatin1Char('W'));
        auto same = [](qreal a, qreal b) { return std::abs(a - b) < 0.01; };
        return same(m.horizontalAdvance(QLatin1Char('i')), w) && same(m.horizontalAdvance(QStringLiteral("--")), 2 * w)
               && same(m.horizontalAdvance(QString::fromUtf8("中")), 2 * w);
    };
    EXPECT_TRUE(linesUp()) << page.FontName().toStdString();
    // The proportional font an earlier version stored gives way.
    page.SetTextFont(QStringLiteral("WenQuanYi Zen Hei"), 12);
    EXPECT_EQ(page.FontName(), TPureTextPage::DefaultFont);
    EXPECT_EQ(page.FontSize(), 12);
    EXPECT_TRUE(linesUp());
}

TEST(PureTextPageTest, StripAndClear)
{
    TPureTextPage page;
    page.Buffer().SetText("\x1b[1;32m hello \x1b[0m\n\rnext\x1b[5;1Hrow\x1b[1;3");
    page.ToolbarButton9717Click();
    EXPECT_EQ(page.Buffer().Text(), " hello \r\nnext\r\nrow\x1b[1;3");
    EXPECT_EQ(page.meBuffer->toPlainText(), " hello \nnext\nrow\x1b[1;3");

    {
        ModalAnswerer cancel(QMessageBox::Cancel);
        page.btClearTextClick();
        EXPECT_EQ(cancel.texts, QStringList{QString::fromUtf8("Trevant|确定要清空吗？")});
    }
    EXPECT_FALSE(page.Buffer().Text().isEmpty());
    ModalAnswerer ok(QMessageBox::Ok);
    page.btClearTextClick();
    EXPECT_EQ(page.Buffer().Text(), "");
    EXPECT_EQ(page.meBuffer->toPlainText(), "");
}

TEST(PureTextPageTest, OpenAndSaveGbkFiles)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.txt"), out = dir.filePath("out.txt");
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(gbk::encode(QString::fromUtf8("第一行\r\n第二行")));
    f.close();

    TPureTextPage page;
    page.Buffer().SetText("old text");
    ASSERT_TRUE(page.OpenFile(in));
    EXPECT_EQ(page.meBuffer->toPlainText(), QString::fromUtf8("第一行\n第二行"));
    ASSERT_TRUE(page.SaveFile(out));
    QFile saved(out);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), gbk::encode(QString::fromUtf8("第一行\r\n第二行")));
    saved.close();

    // Save writes the bytes the page holds: bytes that are no GBK and a
    // lone CR as they came.
    const QByteArray raw = "a\x80\xff b\rc\x1b[1m\xb0";
    page.Buffer().SetText(raw);
    ASSERT_TRUE(page.SaveFile(out));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), raw);
    page.Buffer().SetText(gbk::encode(QString::fromUtf8("第一行\r\n第二行")));
    page.SyncView();

    // A file that cannot be read or written: a message, nothing changed.
    ModalAnswerer answer;
    EXPECT_FALSE(page.OpenFile(dir.filePath("missing.txt")));
    EXPECT_FALSE(page.SaveFile(dir.filePath("no/such/folder/x.txt")));
    EXPECT_EQ(answer.texts.size(), 2);
    EXPECT_EQ(page.meBuffer->toPlainText(), QString::fromUtf8("第一行\n第二行"));
}
