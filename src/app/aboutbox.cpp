/*
 * Builds a modal about dialog: a scaled program picture beside a plain-text block of version,
 * licence and library lines, then two rich-text link lines and an OK button. Clicks on the link
 * lines go to the OnAuthorClick and OnForumClick callbacks, which the caller sets before exec;
 * Text returns the plain block.
 */
#include "app/aboutbox.h"

#include "app/weblinks.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#ifndef TREVANT_VERSION
// Builds that don't define the version show it as 0 in the text.
#define TREVANT_VERSION "0"
#endif

namespace trevant {

namespace {

// A label showing caption as plain text followed by a link; all three strings are HTML-escaped, so
// any markup in them is shown rather than interpreted.
QLabel *linkLine(const QString &caption, const QString &target, const QString &shown, QWidget *parent)
{
    auto *l = new QLabel(QStringLiteral("%1<a href=\"%2\">%3</a>")
                             .arg(caption.toHtmlEscaped(), target.toHtmlEscaped(), shown.toHtmlEscaped()),
                         parent);
    l->setTextFormat(Qt::RichText);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Screen readers get the caption and shown text without the link markup.
    l->setAccessibleName(caption + shown);
    return l;
}

} // namespace

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("关于 Trevant"));
    auto *picture = new QLabel(this);
    picture->setPixmap(QPixmap(QStringLiteral(":/icons/tray0.xpm"))
                           .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picture->setAccessibleName(QStringLiteral("Trevant"));

    info = new QLabel(this);
    info->setTextFormat(Qt::PlainText);
    info->setText(QStringLiteral("Trevant %1\n"
                                 "GBK 中文 BBS 客户端\n\n"
                                 "许可证：%2\n\n"
                                 "使用的库：\n"
                                 "  Qt %3（Core、Gui、Widgets、Network），LGPL v3\n"
                                 "  ICU（GBK 编码转换，经由 Qt），Unicode License\n\n"
                                 "感谢所有提出意见和报告问题的用户。")
                      .arg(QStringLiteral(TREVANT_VERSION), links::Licence,
                           QString::fromLatin1(qVersion())));
    // The shown text drops the first seven characters, so a target of the form mailto:NAME reads
    // as NAME.
    AuthorLine = linkLine(QStringLiteral("作者："), links::FeedbackMail,
                          links::FeedbackMail.mid(int(qstrlen("mailto:"))), this);
    ForumLine = linkLine(QStringLiteral("用户论坛："), links::UserForum, links::UserForum, this);
    // Both callbacks start empty, so a click does nothing until the caller sets one.
    connect(AuthorLine, &QLabel::linkActivated, this, [this] {
        if (OnAuthorClick)
            OnAuthorClick();
    });
    connect(ForumLine, &QLabel::linkActivated, this, [this] {
        if (OnForumClick)
            OnForumClick();
    });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *text = new QVBoxLayout;
    text->addWidget(info);
    text->addWidget(AuthorLine);
    text->addWidget(ForumLine);
    auto *top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}

QString TAboutBox::Text() const
{
    return info->text();
}

} // namespace trevant
