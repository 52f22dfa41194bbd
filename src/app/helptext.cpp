/*
 * Reads readme.txt from appPath, at most MaxHelpBytes of it, turns CRLF into LF and decodes the
 * bytes from GBK; a file that cannot be opened yields the forum hint.
 */
#include "app/helptext.h"

#include "app/weblinks.h"
#include "terminal/gbk.h"

#include <QFile>

namespace trevant {

QString HelpText(const QString &appPath)
{
    QFile file(appPath + QStringLiteral("readme.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("没有发现Readme.txt，请访问") + links::UserForum;
    QByteArray text = file.read(MaxHelpBytes);
    text.replace("\r\n", "\n");
    return gbk::decode(text);
}

} // namespace trevant
