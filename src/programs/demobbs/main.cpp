// trevant-demobbs: a small GBK telnet BBS to try Trevant against, on this
// machine, without an account anywhere.

#include "demobbs/server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace trevant::demobbs;

namespace {

// Both ends stay -1 until quitOnSignals creates the socket pair; the handler writes to end 1, and
// the event loop watches end 0.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    // The handler does only a one-byte write and leaves all Qt work to the event loop, which sees
    // the byte and quits; a failed write is ignored.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// TERM and INT end the event loop, so that running transfers are stopped
// and connections closed in order.
void quitOnSignals(QCoreApplication &app)
{
    // If the pair cannot be made, no handlers are installed, and TERM and INT keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    // Parented to the application, so it lives as long as the event loop does.
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // Value-initialised so the flags are zero, and the mask is emptied before the handler is
    // installed.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

QString defaultContentDir()
{
    // The user's generic data location, such as ~/.local/share on Linux, plus Trevant/demobbs.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Trevant/demobbs");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trevant-demobbs"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TREVANT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A small GBK telnet BBS for trying Trevant: boards, articles, posting, mail,\n"
        "messages and ZModem transfers (through sz/rz when they are installed).\n"
        "Its content is a folder of plain text files, filled with demonstration texts on\n"
        "first start. Prints \"listening on ADDRESS port PORT\" once it accepts clients.\n"
        "\n"
        "Accounts:\n"
        "  guest    needs no password (type guest at \"请输入帐号\").\n"
        "  others   are the lines of accounts.txt in the content folder, GBK text:\n"
        "           NAME <TAB> PASSWORD <TAB> NICK (names of letters, digits, _ and -,\n"
        "           at most 12). When the file is missing it is made, readable by\n"
        "           you only, with the account test and a random password: read the\n"
        "           password there, or write the file yourself before starting.\n"
        "           An account is asked \"请输入密码\" after its name; a wrong password\n"
        "           is answered \"密码输入错误...\" and the name is asked again; after\n"
        "           the password, two screens each wait for a key before the main menu."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption({QStringLiteral("p"), QStringLiteral("port")},
                                        QStringLiteral("Port to listen on (default 2323; 0 picks a free one)."),
                                        QStringLiteral("port"), QStringLiteral("2323"));
    const QCommandLineOption fallbackOption(
        QStringLiteral("any-port-if-busy"),
        QStringLiteral("When the port is taken, listen on a free one instead."));
    const QCommandLineOption listenOption({QStringLiteral("l"), QStringLiteral("listen")},
                                          QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                          QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption contentOption(
        {QStringLiteral("c"), QStringLiteral("content")},
        QStringLiteral("Content folder (default %1).").arg(defaultContentDir()),
        QStringLiteral("folder"), defaultContentDir());
    const QCommandLineOption maxOption(QStringLiteral("max-connections"),
                                       QStringLiteral("Most clients at once (default 32)."),
                                       QStringLiteral("n"), QStringLiteral("32"));
    const QCommandLineOption idleOption(QStringLiteral("idle-minutes"),
                                        QStringLiteral("Drop clients idle this long (default 30)."),
                                        QStringLiteral("minutes"), QStringLiteral("30"));
    const QCommandLineOption greetingOption(
        QStringLiteral("greeting-delay"),
        QStringLiteral("Milliseconds before the station's demonstration message and mail arrive (default 3000)."),
        QStringLiteral("ms"), QStringLiteral("3000"));
    parser.addOptions({portOption, fallbackOption, listenOption, contentOption, maxOption,
                       idleOption, greetingOption});
    // process() itself prints help or the version, or reports unknown options, and exits.
    parser.process(app);

    // Reads an option as an integer from min to max inclusive. Anything else prints the option's
    // last name (port for -p/--port) and exits with code 2.
    const auto number = [&parser](const QCommandLineOption &option, int min, int max) {
        bool ok = false;
        const int n = parser.value(option).toInt(&ok);
        if (!ok || n < min || n > max) {
            std::fprintf(stderr, "trevant-demobbs: --%s must be a number from %d to %d\n",
                         qPrintable(option.names().last()), min, max);
            std::exit(2);
        }
        return n;
    };
    const int port = number(portOption, 0, 65535);
    QHostAddress address;
    if (!address.setAddress(parser.value(listenOption))) {
        std::fprintf(stderr, "trevant-demobbs: \"%s\" is not an IP address\n",
                     qPrintable(parser.value(listenOption)));
        return 2;
    }

    ServerConfig config = ServerConfig::withDefaults(QDir(parser.value(contentOption)).absolutePath());
    config.maxConnections = number(maxOption, 1, 1000);
    // Minutes become seconds here: the default 30 gives 1800.
    config.idleTimeoutSecs = number(idleOption, 1, 24 * 60) * 60;
    config.greetingDelayMs = number(greetingOption, 0, 600000);

    DemoServer server(config);
    QString error;
    // The content folder is opened before listening, so a bad folder ends the program before any
    // client can connect.
    if (!server.openContent(&error)) {
        std::fprintf(stderr, "trevant-demobbs: cannot use the content folder: %s\n",
                     qPrintable(error));
        return 1;
    }
    // Port 0 asks the system for a free port. If listening on a nonzero port fails for any reason
    // and --any-port-if-busy is set, one retry uses 0.
    bool started = server.listen(address, quint16(port), &error);
    if (!started && port != 0 && parser.isSet(fallbackOption))
        started = server.listen(address, 0, &error);
    if (!started) {
        std::fprintf(stderr, "trevant-demobbs: cannot start: %s\n", qPrintable(error));
        return 1;
    }
    // Listening beyond loopback is allowed but warned about on standard error.
    if (!address.isLoopback())
        std::fprintf(stderr, "trevant-demobbs: warning: %s is not a loopback address; anyone who "
                             "can reach it can log in and upload files\n",
                     qPrintable(address.toString()));
    // Prints the port the server reports, not the requested one, since 0 or the fallback leaves
    // the requested number meaningless.
    std::printf("listening on %s port %u\ncontent folder %s\n", qPrintable(address.toString()),
                unsigned(server.port()), qPrintable(config.contentDir));
    if (config.sz.isEmpty() || config.rz.isEmpty())
        std::printf("sz/rz not found: ZModem transfers are off (install lrzsz)\n");
    // Flushing matters because standard output may be fully buffered when piped, and a watcher
    // waiting for the listening line would otherwise not see it before the event loop starts.
    std::fflush(stdout);

    // The signal handlers are installed just before the loop that will see their byte.
    quitOnSignals(app);
    return app.exec();
}
