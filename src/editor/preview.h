#pragma once
// What the preview of a post shows: the post as a reader sees it, with its
// board markup drawn and its lines where the writer put them.
//
// The editor's text is HTML in the making: tags of the HTML row, the
// board's own markup of the board row ("[b]", "[color=Red]", "[url=...]"),
// emoticon codes ("[:01:]", left to the replace rules) and plain lines.
// A browser would join all lines into one paragraph and show the board
// markup as it is written. So, for the preview:
//
//  - board markup becomes the HTML it stands for (BoardMarkupToHtml); a
//    tag it does not know, or one whose closing tag is missing where the
//    content is an address, stays as written;
//  - a line break becomes "<br>" plus the break, except inside a tag,
//    inside <pre> (where breaks show anyway), at the very end of the text,
//    and next to a block element's tag (a list item, a table row, a
//    paragraph ...), which starts a line of its own anyway;
//  - a text that holds "<html>" or "<HTML>" is a page of its own and is
//    left exactly as written.
//
// Texts are GBK bytes; a GBK character's second byte may be "[" or "]" and
// never starts or ends a tag.

#include <QByteArray>
#include <QByteArrayView>

namespace trevant {

// The board markup of the text turned into HTML.
QByteArray BoardMarkupToHtml(QByteArrayView text);

// Line breaks outside tags, <pre> and block elements' neighbourhood shown
// as line breaks ("<br>").
QByteArray ShowLineBreaks(QByteArrayView html);

// The editor's text (GBK, lines ended by CR LF or LF) as the preview page's
// body; see above.
QByteArray PreviewMarkup(QByteArrayView editorText);

} // namespace trevant
