/*
 * Turns the program's arguments into a site address, port, proxy and SSH choice, and separately
 * finds help or version requests that end the program early. ReadCommandLine scans every argument
 * first, then reads the first plain argument as a telnet or ssh URL or a bare host and the second
 * as a port, and lets -a and -p override them. Fields with no value found keep whatever the caller
 * put in out.
 */
#include "app/cmdline.h"

#include <QUrl>

namespace trevant {

namespace {

// The switches that take the next argument as their value.
bool isSwitch(const QString &arg)
{
    const QString sw = arg.toLower();
    return sw == QLatin1String("-a") || sw == QLatin1String("-p")
           || sw == QLatin1String("--proxy");
}

} // namespace

void ReadCommandLine(const QStringList &args, TCommandLine &out)
{
    QString addr, port;
    bool addrGiven = false, portGiven = false;
    QStringList plain;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString sw = args[i].toLower();
        // A trailing -a or -p gets an empty value, which still counts as given and replaces the
        // address or port.
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (sw == QLatin1String("-a")) {
            addr = next;
            addrGiven = true;
        }
        if (sw == QLatin1String("-p")) {
            port = next;
            portGiven = true;
        }
        // True when this argument is the value of the switch before it, so a value such as a proxy
        // URL is neither taken as a plain address nor tested as --proxy or --ssh.
        const bool value = i > 0 && isSwitch(args[i - 1]);
        if (!value && sw == QLatin1String("--proxy"))
            out.SiteProxy = next;
        if (!value && sw == QLatin1String("--ssh"))
            out.SiteUseSSH = true;
        // Index 0 is the program itself; anything else starting with '-' is treated as a switch,
        // known or not.
        if (i > 0 && !value && !args[i].startsWith('-'))
            plain << args[i];
    }

    QString plainAddr, plainPort;
    if (!plain.isEmpty()) {
        const QUrl url(plain[0]);
        const bool ssh = url.scheme().compare(QLatin1String("ssh"), Qt::CaseInsensitive) == 0;
        if (ssh || url.scheme().compare(QLatin1String("telnet"), Qt::CaseInsensitive) == 0) {
            plainAddr = url.host();
            if (ssh && !url.userName().isEmpty())
                plainAddr = url.userName() + QLatin1Char('@') + plainAddr;
            if (url.port() > 0)
                plainPort = QString::number(url.port());
            if (ssh)
                out.SiteUseSSH = true;
        } else {
            plainAddr = plain[0];
        }
        if (plain.size() > 1)
            plainPort = plain[1];
    }

    if (addrGiven)
        out.SiteAddr = addr;
    else if (!plainAddr.isEmpty())
        out.SiteAddr = plainAddr;
    // Port precedence: -p, then a plain or URL port, then 22 when SSH was chosen by --ssh or an
    // ssh URL.
    if (portGiven)
        out.SitePort = port;
    else if (!plainPort.isEmpty())
        out.SitePort = plainPort;
    else if (out.SiteUseSSH)
        out.SitePort = QStringLiteral("22");
    // More than one argument after the program's name, or a plain address, starts the connection:
    // -a HOST alone does, --ssh alone does not.
    if (args.size() - 1 > 1 || !plainAddr.isEmpty())
        out.AutoConnect = true;
}

QString EarlyExitText(const QStringList &args)
{
    // Switches are matched case-sensitively here, unlike in ReadCommandLine; the first match wins,
    // and an empty result means carry on.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return QStringLiteral(
                "Usage: trevant [HOST [PORT] | telnet://HOST[:PORT] | ssh://[USER@]HOST[:PORT]]\n"
                "               [-a HOST] [-p PORT] [--ssh] [--proxy URL]\n"
                "A desktop client for Chinese-language (GBK) telnet bulletin-board systems.\n"
                "\n"
                "  HOST [PORT]               connect to HOST (port 23 unless PORT is given)\n"
                "  telnet://HOST[:PORT]      the same, as an address\n"
                "  ssh://[USER@]HOST[:PORT]  connect by SSH (user bbs, port 22 unless given)\n"
                "  -a HOST                   the site's host name or address (USER@HOST for SSH)\n"
                "  -p PORT                   the site's port number or service name\n"
                "  --ssh                     connect by SSH instead of telnet\n"
                "  --proxy URL               go through a proxy: socks5://HOST:PORT or\n"
                "                            http://HOST:PORT (USER@ before HOST for a login)\n"
                "  -h, --help                show this text and exit\n"
                "  --version                 show the version and exit\n"
                "\n"
                "Without a site, the address book (F2) chooses one.\n");
        if (a == QLatin1String("--version"))
            return QStringLiteral("trevant " TREVANT_VERSION "\n");
    }
    return QString();
}

} // namespace trevant
