// Format-button templates: the placeholders, their order, the question and
// the cases where nothing is inserted.

#include "editor/templates.h"

#include <gtest/gtest.h>

using namespace trevant;

namespace {

// The font, size text and colour that every case starts from; each case replaces only SizeText. In
// the expected outputs they fill %NAME%, %SIZE% and %COLOR%.
const TTemplateChoices Chosen{"SimSun", "3", "Red"};

} // namespace

TEST(TemplatesTest, ExpansionTable)
{
    const QByteArray font = "<font face=%NAME% size=%SIZE% color=%COLOR%>***</font>";
    struct Case {
        const char *name;
        QByteArray line;
        TFormatRow row;
        QByteArray size;
        QByteArray answer;          // what the question returns; empty = cancelled
        // std::nullopt means nothing is inserted, and only the cancelled case expects it. An empty
        // template still inserts an empty array.
        std::optional<QByteArray> inserted;
    } cases[] = {
        {"font, size, colour", font, TFormatRow::Html, "3", "hi",
         "<font face=SimSun size=3 color=Red>hi</font>"},
        {"default size puts nothing", font, TFormatRow::Html, "default", "hi",
         "<font face=SimSun size= color=Red>hi</font>"},
        {"cancelled question", font, TFormatRow::Html, "3", "", std::nullopt},
        {"empty template", "", TFormatRow::Html, "3", "unused", QByteArray("")},
        {"line break, HTML row", "a\\nb", TFormatRow::Html, "3", "", "a\r\nb"},
        {"line break, board row", "a\\nb", TFormatRow::Board, "3", "", "a\nb"},
        {"every *** gets the answer", "<a href=\"***\">***</a>", TFormatRow::Html, "3",
         "http://x/", "<a href=\"http://x/\">http://x/</a>"},
        {"the answer is expanded too", "[b]***[/b]", TFormatRow::Board, "3", "%NAME%\\n%COLOR%",
         "[b]SimSun\nRed[/b]"},
        {"GBK passes unchanged", "\xb4\xd6***", TFormatRow::Html, "3", "\xc4\xe3",
         "\xb4\xd6\xc4\xe3"},
        {"an answer holding *** stays", "<b>***</b>", TFormatRow::Html, "3", "a***b",
         "<b>a***b</b>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTemplateChoices choices = Chosen;
        // A size of "default" puts nothing after size=, as the second case shows.
        choices.SizeText = c.size;
        int asked = 0;
        // One line and Tag 0 make c.line the only template in play. The question is a lambda that
        // counts its calls and returns the case's answer.
        const auto result = ExpandFormatButton({c.line}, 0, QStringLiteral("粗体"), c.row, choices,
                                               [&](const QString &) {
                                                   ++asked;
                                                   return c.answer;
                                               });
        EXPECT_EQ(result, c.inserted);
        // The question is asked once exactly when the template holds ***, and never otherwise. So
        // the line-break cases, whose answer is empty, are never asked and still insert their text
        // rather than cancel.
        EXPECT_EQ(asked, c.line.contains("***") ? 1 : 0);
    }
}

TEST(TemplatesTest, TagsAndQuestionCaption)
{
    // Twenty lines make tags 0 to 19 valid, so 20, 25 and -1 each fall outside.
    const QList<QByteArray> twenty(20, "<b>***</b>");
    QString caption;
    auto ask = [&](const QString &c) {
        caption = c;
        return QByteArray("x");
    };
    // A button whose Tag has no line does nothing and asks nothing.
    for (int tag : {20, 25, -1})
        EXPECT_EQ(ExpandFormatButton(twenty, tag, "hint", TFormatRow::Html, Chosen, ask),
                  std::nullopt);
    // The caption stays empty because ask was never called for the out-of-range tags.
    EXPECT_TRUE(caption.isEmpty());
    EXPECT_EQ(ExpandFormatButton(twenty, 19, "插入链接", TFormatRow::Html, Chosen, ask),
              QByteArray("<b>x</b>"));
    EXPECT_EQ(caption, QStringLiteral("插入链接"));
    // An empty hint makes the question fall back to a fixed caption, checked on the next line.
    ExpandFormatButton(twenty, 0, QString(), TFormatRow::Html, Chosen, ask);
    EXPECT_EQ(caption, QStringLiteral("请输入地址或文字"));
}
