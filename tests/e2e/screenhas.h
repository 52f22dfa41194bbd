#pragma once
// Whether the window's terminal shows some bytes on one of its rows.

#include "telnet/tnemulvt.h"

#include <QByteArray>

namespace trevant::test {

inline bool screenHas(const TTnEmulVT *t, const QByteArray &bytes)
{
    for (int r = 0; r < t->GetRows(); ++r)
        if (QByteArray(t->ReadLine(r)->text(), t->GetCols()).contains(bytes))
            return true;
    return false;
}

} // namespace trevant::test
