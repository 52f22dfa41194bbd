// The preview's markup: board markup drawn as HTML, line breaks kept where
// a browser would join the lines, a page of its own left alone.

#include "editor/preview.h"

#include <gtest/gtest.h>

using namespace trevant;

// Each case pairs board markup with the HTML that BoardMarkupToHtml must give, and a failure names
// the case by its what. Tag names match in any case. A value goes inside double quotes, and a
// double quote within it becomes &quot; so it cannot end the attribute. Anything that is not a
// full known pair stays byte for byte: unknown tags, a value on a tag that takes none, an [img]
// with no [/img], a lone closing tag, and emoticon codes.
TEST(PreviewTest, BoardMarkup)
{
    const struct {
        const char *what;
        // Bytes, not text, so GBK input and output are compared exactly as the converter sees
        // them.
        QByteArray text, html;
    } cases[] = {
        {"plain pairs, any case", "[b]x[/b] [I]y[/i] [u]z[/U] [s]w[/s]",
         "<b>x</b> <i>y</i> <u>z</u> <s>w</s>"},
        {"a colour", "[color=Red]hi[/color]", "<font color=\"Red\">hi</font>"},
        {"font, size and alignment", "[font=SimSun][size=3][align=center]x[/align][/size][/font]",
         "<font face=\"SimSun\"><font size=\"3\"><div align=\"center\">x</div></font></font>"},
        {"a link with its text", "[url=http://a/?x=1&y=2]here[/url]",
         "<a href=\"http://a/?x=1&y=2\" target=_blank>here</a>"},
        {"a bare link", "[url] http://a/ [/url]", "<a href=\"http://a/\" target=_blank>http://a/</a>"},
        {"a picture", "[img]http://a/b.gif[/img]", "<img src=\"http://a/b.gif\" alt=\"\" border=0>"},
        {"a mail address", "[email]me@a[/email]", "<a href=\"mailto:me@a\">me@a</a>"},
        {"media become links", "[flash=400,300]f.swf[/flash]", "<a href=\"f.swf\" target=_blank>f.swf</a>"},
        {"quote, code, list, rule", "[quote]q[/quote][code]c[/code][list][*]a[/list][hr]",
         "<blockquote>q</blockquote><pre>c</pre><ul><li>a</ul><hr>"},
        {"a quote in a value cannot end the attribute", "[color=red\" onclick=\"x]t[/color]",
         "<font color=\"red&quot; onclick=&quot;x\">t</font>"},
        {"emoticon codes are left to the replace rules", "[:face\\smile:] [:01:]",
         "[:face\\smile:] [:01:]"},
        {"unknown tags and values where none belong stay", "[foo]x[/foo] [b=1]y [color]z",
         "[foo]x[/foo] [b=1]y [color]z"},
        {"an address without its end stays", "[img]http://a/b.gif", "[img]http://a/b.gif"},
        {"a lone closing address tag stays", "x[/img]", "x[/img]"},
        // 乓 is B0 5B in GBK and 癩 is 95 5D: their second bytes are "[" and
        // "]" and open or close nothing.
        {"GBK second bytes are no brackets", "\xB0[b]\x95]", "\xB0[b]\x95]"},
        {"a value may hold GBK text", "[font=\xCB\xCE\xCC\xE5]x[/font]",
         "<font face=\"\xCB\xCE\xCC\xE5\">x</font>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BoardMarkupToHtml(c.text), c.html) << c.what;
}

// ShowLineBreaks puts <br> before a CRLF or lone LF that ends inline content and keeps the break
// after it. It adds none when the text ends with the break, when the next line starts with a block
// tag (even after blanks), beside list and table rows, after the writer's own <br>, or inside
// <pre>. A break inside a tag's brackets is skipped, but the break after that tag's line still
// gets <br>.
TEST(PreviewTest, LineBreaks)
{
    const struct {
        const char *what;
        QByteArray text, html;
    } cases[] = {
        {"lines stay lines", "one\r\ntwo\r\n", "one<br>\r\ntwo\r\n"},
        {"an empty line stays", "a\r\n\r\nb", "a<br>\r\n<br>\r\nb"},
        {"a lone LF too", "a\nb", "a<br>\nb"},
        {"tags inline in a line", "<b>a</b>\r\nb", "<b>a</b><br>\r\nb"},
        {"no break beside block elements", "<ul>\r\n<li>a</li>\r\n<li>b</li>\r\n</ul>\r\nc",
         "<ul>\r\n<li>a</li>\r\n<li>b</li>\r\n</ul>\r\nc"},
        {"a table's rows", "<table border=1>\r\n<tr><td>1</td></tr>\r\n</table>",
         "<table border=1>\r\n<tr><td>1</td></tr>\r\n</table>"},
        {"a <br> of the writer's own is not doubled", "a<br>\r\nb", "a<br>\r\nb"},
        {"nothing inside <pre>", "<pre>a\r\nb</pre>\r\nc", "<pre>a\r\nb</pre>\r\nc"},
        {"nothing inside a tag", "<a\r\nhref=x>y</a>\r\nz", "<a\r\nhref=x>y</a><br>\r\nz"},
        {"blanks before a block tag", "a\r\n  <p>b", "a\r\n  <p>b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShowLineBreaks(c.text), c.html) << c.what;
}

// PreviewMarkup runs both steps. The [list] becomes <ul> and <li>, and because these are block
// tags the lines around them get no <br>. A text that begins with <HTML> comes back unchanged,
// board tags and all.
TEST(PreviewTest, WholePosts)
{
    // The board row's list, as its template writes it: one item a line.
    EXPECT_EQ(PreviewMarkup("[color=Red]hi[/color]\r\n[list]\n[*]a\n[*]b\n[/list]\r\n"),
              "<font color=\"Red\">hi</font>\r\n<ul>\n<li>a\n<li>b\n</ul>\r\n");
    // A page of its own is taken as written.
    EXPECT_EQ(PreviewMarkup("<HTML>[b]x[/b]\r\ny</HTML>"), "<HTML>[b]x[/b]\r\ny</HTML>");
}
