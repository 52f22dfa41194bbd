#pragma once
// The program's command line: "-a HOST" and "-p PORT", or the site given
// plainly as "HOST [PORT]", "telnet://HOST[:PORT]" or
// "ssh://[USER@]HOST[:PORT]"; "--ssh" and "--proxy URL" for the way there;
// "--help", "-h" and "--version" print a text and end the program.

#include <QString>
#include <QStringList>

namespace trevant {

struct TCommandLine {
    QString SiteAddr;
    QString SitePort = QStringLiteral("23");
    bool SiteUseSSH = false;   // SiteAddr may then be USER@HOST
    QString SiteProxy;         // as the address book writes it
    bool AutoConnect = false;
};

// args[0] is the program itself. Switches are compared in lower case; a
// switch in the last place takes "". An argument that is neither a switch
// nor a switch's value names the site: the first one the host (or a
// telnet:// or ssh:// address with host and port), the second one the
// port; -a and -p win over them. An ssh:// address or --ssh means SSH, on
// port 22 unless another is given. More than one argument after the
// program's own name, or a site given plainly, means: connect at start.
void ReadCommandLine(const QStringList &args, TCommandLine &out);

// What the program prints and exits with instead of opening its window:
// the usage for --help or -h, the version for --version; empty when the
// window opens. Looked at before anything needs a display.
QString EarlyExitText(const QStringList &args);

} // namespace trevant
