#pragma once
// The program's command line: "-a HOST" and "-p PORT".

#include <QString>
#include <QStringList>

namespace trevant {

struct TCommandLine {
    QString SiteAddr;
    QString SitePort = QStringLiteral("23");
    bool AutoConnect = false;
};

// args[0] is the program itself. Switches are compared in lower case; a
// switch in the last place takes "". More than one argument after the
// program's own name means: connect at start.
void ReadCommandLine(const QStringList &args, TCommandLine &out);

} // namespace trevant
