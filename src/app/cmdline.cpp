#include "app/cmdline.h"

namespace trevant {

void ReadCommandLine(const QStringList &args, TCommandLine &out)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString sw = args[i].toLower();
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (sw == QLatin1String("-a"))
            out.SiteAddr = next;
        if (sw == QLatin1String("-p"))
            out.SitePort = next;
    }
    if (args.size() - 1 > 1)
        out.AutoConnect = true;
}

} // namespace trevant
