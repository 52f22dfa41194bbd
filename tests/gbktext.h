#pragma once
// GBK bytes of text written in UTF-8, so that tests can spell out the
// Chinese text a BBS screen holds.

#include "terminal/gbk.h"

#include <QByteArray>
#include <QString>

namespace trevant::test {

inline QByteArray g(const char *utf8)
{
    return gbk::encode(QString::fromUtf8(utf8));
}

} // namespace trevant::test
