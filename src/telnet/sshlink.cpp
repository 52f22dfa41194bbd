/*
 * Runs an SSH client over an already connected QTcpSocket by giving libssh one end of a Unix
 * socket pair and relaying bytes between the other end and the Qt socket. libssh is used without
 * blocking: Start sets up the session and notifiers, then Advance drives a chain of steps
 * (handshake, host key, logins, channel, terminal, shell) one RunStep at a time until the link is
 * open. Once open, Pump reads both channel streams into inbox for Read, and Write queues into
 * outbox for FlushOut. Fail, HostEnded and Close all end in Shutdown, which marks the link Done,
 * frees libssh's objects and passes libssh's last bytes to the host. User interface calls may
 * delete the link, so each caller re-checks a QPointer before touching state.
 */
#include "telnet/sshlink.h"

#include "telnet/tncnx.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <libssh/libssh.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trevant {

namespace {

// Also sizes the stack buffers in Pump and PairToTcp and each read from the Qt socket, so no
// single move exceeds 32 KiB.
constexpr qint64 PieceMax = 32 * 1024; // bytes moved in one read or write

// Overwrites a secret before its memory is given back.
void wipe(QByteArray &secret)
{
    // An empty array is only cleared; otherwise every byte is zeroed first so the released block
    // keeps no trace of the secret.
    if (!secret.isEmpty())
        std::memset(secret.data(), 0, size_t(secret.size()));
    secret.clear();
}

void wipe(QStringList &secrets)
{
    // Each string is overwritten with NUL characters in place, at its own length, before the list
    // lets it go.
    for (QString &s : secrets)
        s.fill(QChar(0));
    secrets.clear();
}

// "SHA256:..." of a key; empty when it cannot be computed.
QString fingerprintOf(ssh_key key)
{
    unsigned char *hash = nullptr;
    size_t len = 0;
    // A null key or a hash libssh cannot compute gives an empty string, which callers read as no
    // fingerprint.
    if (!key || ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != 0)
        return QString();
    // The hash is given back to libssh right away and the text only after it has been copied into
    // the QString.
    char *text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
    ssh_clean_pubkey_hash(&hash);
    const QString out = text ? QString::fromLatin1(text) : QString();
    ssh_string_free_char(text);
    return out;
}

// The fingerprint recorded for host in the known-hosts files: of a key of
// keyType if there is one, else of the first key found; empty for none.
QString recordedFingerprint(const QString &host, const QStringList &files, const QString &keyType)
{
    // Callers pass a host on a port other than 22 in the "[host]:port" form, which is how such
    // lines name it.
    const QByteArray name = host.toUtf8();
    QString first;
    for (const QString &file : files) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        while (!f.atEnd()) {
            // A line is read at most 64 KiB at a time; the rest of a longer line comes back as the
            // next line.
            const QByteArray line = f.readLine(64 * 1024).trimmed();
            // Blank lines and comment lines never reach the parser.
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            ssh_knownhosts_entry *entry = nullptr;
            // SSH_OK only for a line that names this host.
            if (ssh_known_hosts_parse_line(name.constData(), line.constData(), &entry) == SSH_OK
                && entry) {
                const QString type =
                    QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(entry->publickey)));
                const QString fingerprint = fingerprintOf(entry->publickey);
                SSH_KNOWNHOSTS_ENTRY_FREE(entry);
                // A key of the type the host now shows is the one that changed, so it wins at
                // once; otherwise the first match over all files is kept. Example: the files hold
                // an ed25519 line, then an rsa line for the host; the host now shows rsa, so the
                // rsa fingerprint is returned.
                if (type == keyType)
                    return fingerprint;
                if (first.isEmpty())
                    first = fingerprint;
            }
            SSH_KNOWNHOSTS_ENTRY_FREE(entry);
        }
    }
    return first;
}

} // namespace

QString UserSshDir()
{
    // Serves both as libssh's SSH directory and as the home of the default known_hosts file.
    return QDir::homePath() + QStringLiteral("/.ssh");
}

void SplitUserHost(const QString &address, const QString &defaultUser, QString *user,
                   QString *host)
{
    const QString a = address.trimmed();
    // The last '@' splits, so "a@b@host" gives user "a@b" and host "host"; "@host" gives the
    // default user and "host"; an address with no '@' is all host with the default user; "name@"
    // gives user "name" and an empty host.
    const qsizetype at = a.lastIndexOf(QLatin1Char('@'));
    if (at > 0) {
        *user = a.left(at);
        *host = a.mid(at + 1);
    } else {
        *user = defaultUser;
        *host = at == 0 ? a.mid(1) : a;
    }
}

TSshLink::TSshLink(QTcpSocket *tcp, const TTarget &target, const TSshSettings &settings,
                   TCnxUi *ui, QObject *parent)
    : QObject(parent), tcp(tcp), target(target), settings(settings), ui(ui)
{
    // Nothing is connected until Start; the timer fails the link as timed out, and is paused and
    // restarted while the user is asked something.
    handshakeTimer.setSingleShot(true);
    connect(&handshakeTimer, &QTimer::timeout, this, [this] {
        Fail(TnErrTimedOut, QStringLiteral("no answer from the SSH server"));
    });
}

TSshLink::~TSshLink()
{
    // Releases libssh's objects, the descriptors and notifiers and the signal connections from the
    // socket, unless the link already ended.
    Shutdown();
}

QString TSshLink::KnownHostsFile() const
{
    // An empty setting means known_hosts in the user's SSH directory.
    return settings.KnownHostsFile.isEmpty() ? UserSshDir() + QStringLiteral("/known_hosts")
                                             : settings.KnownHostsFile;
}

void TSshLink::Start()
{
    // Only from Idle: a second call, or one after the link ended, does nothing.
    if (step != TStep::Idle)
        return;
    int pair[2];
    // libssh takes one end as its socket; the other end is relayed to and from the Qt socket,
    // which may already have passed a proxy's handshake. Both ends are non-blocking.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
        // Fail marks the link Done, so a later Start is ignored too.
        Fail(TnErrNoResources, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    sshFd = pair[0];
    relayFd = pair[1];

    session = ssh_new();
    if (!session) {
        Fail(TnErrNoResources);
        return;
    }
    const QByteArray host = target.host.toUtf8();
    const QByteArray user = target.user.toUtf8();
    // SSH_OPTIONS_PORT reads an unsigned int through the pointer, so the port is copied into one
    // first.
    unsigned int port = target.port;
    bool no = false;
    socket_t fd = sshFd;
    ssh_options_set(session, SSH_OPTIONS_FD, &fd);
    ssh_options_set(session, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session, SSH_OPTIONS_USER, user.constData());
    // Only what Trevant is told counts: no ssh_config (no proxy commands,
    // no host aliases changing where the user said to go).
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
    // The user's files are under $HOME/.ssh, as the dialogs say and as
    // ssh has it; libssh would look in the account's home instead.
    ssh_options_set(session, SSH_OPTIONS_SSH_DIR, QFile::encodeName(UserSshDir()).constData());
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, QFile::encodeName(KnownHostsFile()).constData());
    // Without a setting libssh keeps its own choice of global known-hosts file.
    if (!settings.GlobalKnownHostsFile.isEmpty())
        ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS,
                        settings.GlobalKnownHostsFile.toLocal8Bit().constData());
    for (const QString &identity : settings.Identities)
        ssh_options_set(session, SSH_OPTIONS_ADD_IDENTITY, identity.toLocal8Bit().constData());
    // From here every libssh call returns SSH_AGAIN instead of waiting, and a notifier brings the
    // same step back later.
    ssh_set_blocking(session, 0);
    // The counter totals the bytes libssh reads from its socket; Pump compares it before and after
    // a round to learn whether libssh took anything in.
    socketCounter = std::make_unique<ssh_counter_struct>();
    ssh_set_counters(session, socketCounter.get(), nullptr);

    sshRead = new QSocketNotifier(sshFd, QSocketNotifier::Read, this);
    sshWrite = new QSocketNotifier(sshFd, QSocketNotifier::Write, this);
    // The same notifiers drive the handshake steps until the link is open, and the data pump
    // after.
    connect(sshRead, &QSocketNotifier::activated, this, [this] { step == TStep::Open ? Pump() : Advance(); });
    connect(sshWrite, &QSocketNotifier::activated, this, [this] { step == TStep::Open ? Pump() : Advance(); });
    relayRead = new QSocketNotifier(relayFd, QSocketNotifier::Read, this);
    relayWrite = new QSocketNotifier(relayFd, QSocketNotifier::Write, this);
    // Enabled only while toPair holds bytes the pair could not take yet.
    relayWrite->setEnabled(false);
    connect(relayRead, &QSocketNotifier::activated, this, [this] { PairToTcp(); });
    connect(relayWrite, &QSocketNotifier::activated, this, [this] { TcpToPair(); });

    connect(tcp, &QTcpSocket::readyRead, this, [this] { TcpToPair(); });
    connect(tcp, &QTcpSocket::bytesWritten, this, [this] {
        // PairToTcp stops reading at RelayMax queued bytes; once the network has taken enough,
        // reading from the pair resumes, so a slow network backs libssh up.
        if (tcp->bytesToWrite() < RelayMax && relayRead)
            relayRead->setEnabled(true);
    });
    // A broken socket does not end the link here: the code is kept and Fail reports it instead of
    // what libssh makes of the missing bytes.
    connect(tcp, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        TcpGone(SocketErrorCode(e));
    });
    connect(tcp, &QTcpSocket::disconnected, this, [this] { TcpGone(TnErrConnectionReset); });
    // Qt stops taking bytes from the network once this much waits unread,
    // so a relay that cannot pass them on holds the host back.
    tcp->setReadBufferSize(RelayMax);

    handshakeTimer.start(settings.HandshakeTimeoutMs);
    step = TStep::Handshake;
    // The proxy's handshake may have left the SSH server's first bytes in the socket's buffer;
    // they reach the pair before libssh first looks.
    TcpToPair(); // what the proxy's handshake left behind
    Advance();
}

// ---------------------------------------------------------------- steps

void TSshLink::Advance()
{
    // busy keeps a step from starting inside another; only handshake steps run here.
    if (busy || step == TStep::Open || step == TStep::Done || step == TStep::Idle)
        return;
    // A step may call the user interface, whose handlers can delete the link; once the object is
    // gone nothing more is touched, busy included.
    QPointer<TSshLink> self(this);
    busy = true;
    TRun run;
    // Steps chain while each returns Next; Again waits for a notifier, Stop follows a failure or
    // the opening.
    do {
        run = RunStep();
        if (!self)
            return;
    } while (run == TRun::Next);
    busy = false;
    if (step == TStep::Open) {
        handshakeTimer.stop();
        // A handler of Opened may close or delete the link, so that is checked before Pump takes
        // in what came with the handshake.
        emit Opened();
        if (!self || step != TStep::Open)
            return;
        Pump();
        return;
    }
    // While waiting, the read notifier stays on and the write one only if libssh has output
    // pending.
    UpdateNotifiers();
}

TSshLink::TRun TSshLink::RunStep()
{
    // Runs the current step once: Next means run the following one now, Again means wait for the
    // socket, Stop means the link failed or opened.
    switch (step) {
    case TStep::Handshake: {
        const int rc = ssh_connect(session);
        // From the first connect attempt on, Shutdown leaves sshFd to libssh and does not close it
        // itself.
        sshOwnsFd = true;
        if (rc == SSH_AGAIN)
            return TRun::Again;
        if (rc != SSH_OK) {
            Fail(TnErrSshHandshake, QString::fromUtf8(ssh_get_error(session)));
            return TRun::Stop;
        }
        step = TStep::HostKey;
        return TRun::Next;
    }
    case TStep::HostKey:
        return CheckHostKey();
    case TStep::AuthNone: {
        const int rc = ssh_userauth_none(session, nullptr);
        if (rc == SSH_AUTH_AGAIN)
            return TRun::Again;
        if (rc == SSH_AUTH_SUCCESS) {
            step = TStep::Channel;
            return TRun::Next;
        }
        if (rc == SSH_AUTH_ERROR) {
            Fail(TnErrSshHandshake, QString::fromUtf8(ssh_get_error(session)));
            return TRun::Stop;
        }
        // A refused "none" login gives the list of methods the host offers, which PickLogin
        // chooses from.
        methods = ssh_userauth_list(session, nullptr);
        step = TStep::PickLogin;
        return TRun::Next;
    }
    case TStep::PickLogin:
        return PickLogin();
    case TStep::AuthPublicKey: {
        // With no passphrase given, keys are tried without asking the user.
        const int rc = ssh_userauth_publickey_auto(session, nullptr, nullptr);
        if (rc == SSH_AUTH_AGAIN)
            return TRun::Again;
        bool counted = false;
        // A refused key is never counted; PickLogin has already marked the public key as tried.
        return LoginResult(rc, &counted);
    }
    case TStep::AuthKbdInt:
        return KbdIntStep();
    case TStep::AuthPassword:
        return PasswordStep();
    case TStep::Channel: {
        if (!channel)
            channel = ssh_channel_new(session);
        const int rc = channel ? ssh_channel_open_session(channel) : SSH_ERROR;
        if (rc == SSH_AGAIN)
            return TRun::Again;
        if (rc != SSH_OK) {
            Fail(TnErrSshChannel, QString::fromUtf8(ssh_get_error(session)));
            return TRun::Stop;
        }
        step = TStep::Pty;
        return TRun::Next;
    }
    case TStep::Pty: {
        // target.size gives the columns as x and the rows as y.
        const int rc = ssh_channel_request_pty_size(channel, target.termType.constData(),
                                                    target.size.x(), target.size.y());
        if (rc == SSH_AGAIN)
            return TRun::Again;
        // A host that gives no terminal may still run the shell (as ssh
        // does after its warning); a dead session fails at the next step.
        step = TStep::Shell;
        return TRun::Next;
    }
    case TStep::Shell: {
        const int rc = ssh_channel_request_shell(channel);
        if (rc == SSH_AGAIN)
            return TRun::Again;
        if (rc != SSH_OK) {
            Fail(TnErrSshChannel, QString::fromUtf8(ssh_get_error(session)));
            return TRun::Stop;
        }
        step = TStep::Open;
        // Stop, not Next, so Advance leaves its loop and announces the opening.
        return TRun::Stop;
    }
    case TStep::Idle:
    case TStep::Open:
    case TStep::Done:
        break;
    }
    return TRun::Stop;
}

TSshLink::TRun TSshLink::CheckHostKey()
{
    TSshHostKey info;
    // Known-hosts names a host on another port as "[host]:port", for example "[host]:2222".
    info.host = target.port == 22 ? target.host
                                  : QStringLiteral("[%1]:%2").arg(target.host).arg(target.port);
    info.knownHostsFile = KnownHostsFile();
    ssh_key key = nullptr;
    // The key is fetched only to show its type and fingerprint; whether it is trusted is decided
    // by ssh_session_is_known_server.
    if (ssh_get_server_publickey(session, &key) != SSH_OK) {
        Fail(TnErrSshHandshake, QString::fromUtf8(ssh_get_error(session)));
        return TRun::Stop;
    }
    info.keyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
    info.fingerprint = fingerprintOf(key);
    ssh_key_free(key);

    QPointer<TSshLink> self(this);
    switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
        step = TStep::AuthNone;
        return TRun::Next;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: {
        // The recorded fingerprint is looked up to show beside the new one; without a setting the
        // global file searched is /etc/ssh/ssh_known_hosts.
        info.knownFingerprint = recordedFingerprint(
            info.host,
            {info.knownHostsFile, settings.GlobalKnownHostsFile.isEmpty()
                                      ? QStringLiteral("/etc/ssh/ssh_known_hosts")
                                      : settings.GlobalKnownHostsFile},
            info.keyType);
        // The user is only told: the link fails afterwards either way, unless a handler already
        // ended or deleted it.
        if (ui) {
            handshakeTimer.stop();
            ui->HostKeyChanged(info);
            if (!self || step == TStep::Done)
                return TRun::Stop;
        }
        Fail(TnErrSshHostKeyChanged, QStringLiteral("%1 now shows %2, recorded was %3")
                                         .arg(info.host, info.fingerprint,
                                              info.knownFingerprint.isEmpty()
                                                  ? QStringLiteral("another key")
                                                  : info.knownFingerprint));
        return TRun::Stop;
    }
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN: {
        bool trusted = false;
        if (ui) {
            // The time left is kept and restarted after the answer, at least one second, so
            // deciding does not use up the handshake. Example: 300 ms left when asked gives 1000
            // ms after.
            const int left = handshakeTimer.remainingTime();
            handshakeTimer.stop();
            trusted = ui->TrustNewHostKey(info);
            if (!self || step == TStep::Done)
                return TRun::Stop;
            handshakeTimer.start(std::max(left, 1000));
        }
        // Without a user interface an unknown key is always rejected.
        if (!trusted) {
            Fail(TnErrSshHostKeyRejected, info.host + QStringLiteral(" ") + info.fingerprint);
            return TRun::Stop;
        }
        // A key that cannot be recorded is asked about again next time;
        // this time the user's word stands.
        if (ssh_session_update_known_hosts(session) != SSH_OK)
            detail = QStringLiteral("could not record the host key in %1: %2")
                         .arg(info.knownHostsFile, QString::fromUtf8(ssh_get_error(session)));
        step = TStep::AuthNone;
        return TRun::Next;
    }
    case SSH_KNOWN_HOSTS_ERROR:
        break;
    }
    // SSH_KNOWN_HOSTS_ERROR comes here, with libssh's message as the detail.
    Fail(TnErrSshKnownHosts, QString::fromUtf8(ssh_get_error(session)));
    return TRun::Stop;
}

// The next login method to try, in the order ssh uses: a key without
// asking, then the host's questions, then a password.
TSshLink::TRun TSshLink::PickLogin()
{
    // The key is tried once per round; questions and passwords each until LoginTries counted
    // refusals.
    if ((methods & SSH_AUTH_METHOD_PUBLICKEY) && !triedPublicKey) {
        triedPublicKey = true;
        step = TStep::AuthPublicKey;
        return TRun::Next;
    }
    if ((methods & SSH_AUTH_METHOD_INTERACTIVE) && kbdIntTries < LoginTries) {
        step = TStep::AuthKbdInt;
        return TRun::Next;
    }
    if ((methods & SSH_AUTH_METHOD_PASSWORD) && passwordTries < LoginTries) {
        step = TStep::AuthPassword;
        return TRun::Next;
    }
    // If only refused keys were tried, the message says no usable method rather than a refused
    // login.
    Fail(TnErrSshAuthFailed, kbdIntTries + passwordTries > 0
                                 ? QStringLiteral("login refused for %1").arg(target.user)
                                 : QStringLiteral("no login method this client can use"));
    return TRun::Stop;
}

// What a login answer leads to. *counted says whether a refusal counts as
// a wrong answer (a key that is not accepted does not).
TSshLink::TRun TSshLink::LoginResult(int rc, bool *counted)
{
    switch (rc) {
    case SSH_AUTH_SUCCESS:
        step = TStep::Channel;
        return TRun::Next;
    case SSH_AUTH_PARTIAL:
        // More than one method is wanted: go on with those still offered.
        methods = ssh_userauth_list(session, nullptr);
        // Every count restarts so each method the host still wants gets its full tries.
        kbdIntTries = passwordTries = 0;
        triedPublicKey = false;
        *counted = false;
        step = TStep::PickLogin;
        return TRun::Next;
    case SSH_AUTH_DENIED:
        *counted = true;
        step = TStep::PickLogin;
        return TRun::Next;
    default:
        // Any other answer, an error included, ends the link as a handshake failure.
        Fail(TnErrSshHandshake, QString::fromUtf8(ssh_get_error(session)));
        return TRun::Stop;
    }
}

TSshLink::TRun TSshLink::KbdIntStep()
{
    int rc;
    // The host may ask several rounds of questions (and rounds of none).
    while ((rc = ssh_userauth_kbdint(session, nullptr, nullptr)) == SSH_AUTH_INFO) {
        const int n = ssh_userauth_kbdint_getnprompts(session);
        // A round with no prompts shows no dialog; the loop calls again to go on.
        if (n <= 0)
            continue;
        TLoginQuestion q;
        q.title = target.user + QLatin1Char('@') + target.host;
        const QString name = QString::fromUtf8(ssh_userauth_kbdint_getname(session));
        const QString instruction = QString::fromUtf8(ssh_userauth_kbdint_getinstruction(session));
        // Name and instruction are joined by a newline when both are given, else whichever is
        // given is used.
        q.instruction = name.isEmpty() ? instruction
                        : instruction.isEmpty() ? name
                                                : name + QLatin1Char('\n') + instruction;
        for (int i = 0; i < n; ++i) {
            char echo = 0;
            const char *prompt = ssh_userauth_kbdint_getprompt(session, unsigned(i), &echo);
            // echo tells the dialog whether the answer may be shown as it is typed.
            q.prompts << TLoginPrompt{QString::fromUtf8(prompt ? prompt : ""), echo != 0};
        }
        QStringList answers;
        // Ask has already failed the link or found it gone, so nothing more is touched.
        if (!Ask(q, &answers))
            return TRun::Stop;
        for (int i = 0; i < n; ++i) {
            // A missing answer is sent as empty; each UTF-8 copy is wiped once libssh has been
            // given it.
            QByteArray a = answers.value(i).toUtf8();
            ssh_userauth_kbdint_setanswer(session, unsigned(i), a.constData());
            wipe(a);
        }
        wipe(answers);
    }
    // The next call after the notifier continues the same exchange.
    if (rc == SSH_AUTH_AGAIN)
        return TRun::Again;
    bool counted = false;
    const TRun run = LoginResult(rc, &counted);
    if (counted)
        ++kbdIntTries;
    return run;
}

TSshLink::TRun TSshLink::PasswordStep()
{
    // A password kept from an SSH_AUTH_AGAIN is sent again without asking; empty means ask.
    if (password.isEmpty()) {
        TLoginQuestion q;
        q.title = target.user + QLatin1Char('@') + target.host;
        q.prompts << TLoginPrompt{QStringLiteral("Password:"), false};
        if (passwordTries > 0)
            q.instruction = QStringLiteral("Wrong password, try again.");
        QStringList answers;
        if (!Ask(q, &answers))
            return TRun::Stop;
        password = answers.value(0).toUtf8();
        wipe(answers);
    }
    const int rc = ssh_userauth_password(session, nullptr, password.constData());
    if (rc == SSH_AUTH_AGAIN)
        return TRun::Again; // called again with the same password
    // Any final answer wipes the password, so the next try asks again.
    wipe(password);
    bool counted = false;
    const TRun run = LoginResult(rc, &counted);
    if (counted)
        ++passwordTries;
    return run;
}

// Asks the user; false (the link has failed or gone) when no answer came.
bool TSshLink::Ask(const TLoginQuestion &question, QStringList *answers)
{
    // With no one to answer, the link fails rather than waits.
    if (!ui) {
        Fail(TnErrSshAuthFailed, QStringLiteral("the server asks for a password"));
        return false;
    }
    QPointer<TSshLink> self(this);
    const int left = handshakeTimer.remainingTime();
    handshakeTimer.stop();
    // While the user interface holds the question, socket events do not drive the handshake;
    // Advance turns the notifiers back on when the step returns.
    sshRead->setEnabled(false);
    sshWrite->setEnabled(false);
    const bool answered = ui->AnswerLogin(question, answers);
    // The link ended or went away meanwhile: the answers are wiped and nothing else is done.
    if (!self || step == TStep::Done) {
        wipe(*answers);
        return false;
    }
    handshakeTimer.start(std::max(left, 1000));
    if (!answered) {
        wipe(*answers);
        // A cancel keeps its own code in Fail even if the connection broke too.
        Fail(TnErrSshAuthCancelled);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- data

void TSshLink::SchedulePump()
{
    // At most one Pump is queued; calls until it runs merge into it.
    if (pumpQueued)
        return;
    pumpQueued = true;
    // Queued so Pump runs from the event loop, not inside Read or Write, which a ReadyRead handler
    // may be calling.
    QMetaObject::invokeMethod(this, [this] {
        pumpQueued = false;
        Pump();
    }, Qt::QueuedConnection);
}

void TSshLink::Pump()
{
    // busy is set only during handshake steps; Pump does nothing until the link is open.
    if (busy || step != TStep::Open)
        return;
    QPointer<TSshLink> self(this);
    FlushOut();
    if (step != TStep::Open)
        return;
    // A limit of zero or less means ReadMax.
    const qint64 limit = readLimit > 0 ? readLimit : ReadMax;
    bool got = false, ended = false;
    char buf[PieceMax];
    // Reading either stream lets libssh take in what the socket holds,
    // packets of the other stream included; those would wait unseen, with
    // no notifier to tell of them (and the host's window closing behind
    // them). So both are read in rounds, until a round finds nothing and
    // took nothing from the socket.
    for (;;) {
        const uint64_t taken = socketCounter->in_bytes;
        bool gotThisRound = false;
        for (int stream = 0; stream < 2; ++stream) { // the output, then the host's error stream
            while (inbox.size() < limit) {
                // Room is what is left up to the limit, at most PieceMax. Example: limit 40 KiB
                // and 30 KiB in inbox gives 10 KiB.
                const uint32_t room = uint32_t(std::min<qint64>(PieceMax, limit - inbox.size()));
                const int n = ssh_channel_read_nonblocking(channel, buf, room, stream);
                if (n == SSH_EOF) {
                    // Only the end of the output stream ends the link; the end of the error stream
                    // is ignored.
                    ended |= stream == 0;
                    break;
                }
                if (n < 0) {
                    // Bytes already read reach the reader before the failure, which prefers the
                    // socket's own error when it broke.
                    if (got) {
                        emit ReadyRead();
                        if (!self || step != TStep::Open)
                            return;
                    }
                    Fail(tcpError ? tcpError : uint16_t(TnErrConnectionReset),
                         QString::fromUtf8(ssh_get_error(session)));
                    return;
                }
                if (n == 0)
                    break;
                inbox.append(buf, n);
                got = gotThisRound = true;
            }
        }
        // The rounds stop at the limit, or after a round that got nothing and either met the end
        // or saw libssh take no new bytes.
        if (inbox.size() >= limit || (!gotThisRound && (ended || socketCounter->in_bytes == taken)))
            break;
    }
    if (got) {
        emit ReadyRead();
        if (!self || step != TStep::Open)
            return;
    }
    if (ended || ssh_channel_is_closed(channel))
        endSeen = true;
    // What is still unread goes to the reader before the end is told.
    if (endSeen && inbox.isEmpty()) {
        HostEnded();
        return;
    }
    UpdateNotifiers();
}

void TSshLink::FlushOut()
{
    // Pieces never exceed the host's window or PieceMax; a closed window leaves the rest for the
    // next Pump, which flushes first.
    while (!outbox.isEmpty()) {
        const uint32_t window = ssh_channel_window_size(channel);
        if (window == 0)
            break;
        const uint32_t n = uint32_t(std::min<qint64>({outbox.size(), qint64(window), PieceMax}));
        const int rc = ssh_channel_write(channel, outbox.constData(), n);
        if (rc == SSH_ERROR) {
            Fail(tcpError ? tcpError : uint16_t(TnErrConnectionReset),
                 QString::fromUtf8(ssh_get_error(session)));
            return;
        }
        // A write that took nothing leaves the rest queued.
        if (rc <= 0)
            break;
        outbox.remove(0, rc);
    }
    // A zero timeout pushes libssh's queued output to the socket without waiting.
    ssh_blocking_flush(session, 0);
}

void TSshLink::UpdateNotifiers()
{
    // Once ended the notifiers are gone, so nothing is touched.
    if (!session || step == TStep::Done)
        return;
    const bool open = step == TStep::Open;
    const qint64 limit = readLimit > 0 ? readLimit : ReadMax;
    // When open, reading pauses once inbox is full or the end is seen, so a slow reader stops more
    // being taken in.
    sshRead->setEnabled(!busy && (!open || (inbox.size() < limit && !endSeen)));
    // The write notifier is wanted only while libssh has output pending.
    sshWrite->setEnabled(!busy && (ssh_get_poll_flags(session) & SSH_WRITE_PENDING));
}

qint64 TSshLink::Write(const char *data, qint64 len)
{
    // Not open gives -1; an empty or negative write on an open link gives 0.
    if (step != TStep::Open || len <= 0)
        return step == TStep::Open ? 0 : -1;
    // The whole length is accepted; what the window cannot take now waits in outbox.
    outbox.append(data, len);
    QPointer<TSshLink> self(this);
    FlushOut();
    // Sending lets libssh read too: what it took in waits in the channel,
    // where no socket notifier will point at it.
    if (self && step == TStep::Open)
        SchedulePump();
    return len;
}

qint64 TSshLink::BytesToWrite() const
{
    // Queued plain bytes in outbox plus the SSH bytes the socket still has to send.
    return outbox.size() + tcp->bytesToWrite();
}

QByteArray TSshLink::Read(qint64 maxLen)
{
    const qint64 limit = readLimit > 0 ? readLimit : ReadMax;
    // Taken before the removal: a read from a full inbox re-enables taking in more.
    const bool wasFull = inbox.size() >= limit;
    const QByteArray out = inbox.left(maxLen);
    inbox.remove(0, out.size());
    // libssh may hold more than the socket shows: look again once the
    // reader has made room (or read everything, so that an end is seen).
    if (step == TStep::Open && (wasFull || inbox.isEmpty()))
        SchedulePump();
    return out;
}

void TSshLink::SetReadLimit(qint64 limit)
{
    // A limit of zero or less restores ReadMax; an open link applies it at once.
    readLimit = limit;
    if (step == TStep::Open) {
        UpdateNotifiers();
        SchedulePump();
    }
}

void TSshLink::Flush()
{
    if (step != TStep::Open)
        return;
    QPointer<TSshLink> self(this);
    FlushOut();
    // After the plain bytes, libssh's output is moved from the pair to the socket at once.
    if (self && step == TStep::Open) {
        PairToTcp();
        SchedulePump();
    }
}

void TSshLink::Resize(QPoint size)
{
    // Kept so the terminal request uses it if the link is not open yet.
    target.size = size;
    if (step == TStep::Open) {
        ssh_channel_change_pty_size(channel, size.x(), size.y());
        SchedulePump();
    }
}

// ---------------------------------------------------------------- endings

void TSshLink::Fail(uint16_t code, const QString &why)
{
    // The first ending wins; later calls find Done and do nothing.
    if (step == TStep::Done)
        return;
    const bool wasOpen = step == TStep::Open;
    // An empty reason keeps the detail already set, such as the note that a host key could not be
    // recorded.
    if (!why.isEmpty())
        detail = why;
    // A connection the network or the host broke says so, not what SSH
    // made of the missing bytes.
    if (tcpError && code != TnErrSshHostKeyChanged && code != TnErrSshHostKeyRejected
        && code != TnErrSshAuthCancelled)
        code = tcpError;
    // Shut down before any signal, so handlers see a link already Done.
    Shutdown();
    // A reset after the link opened is reported as an end, not a failure.
    if (wasOpen && code == TnErrConnectionReset)
        emit Finished();
    else
        emit Failed(code);
}

void TSshLink::HostEnded()
{
    // Only an open link ends this way.
    if (step != TStep::Open)
        return;
    Shutdown();
    emit Finished();
}

void TSshLink::Close()
{
    // Ends without any signal.
    Shutdown();
}

void TSshLink::Shutdown()
{
    // Done makes a second shutdown do nothing, so the destructor may follow any ending.
    if (step == TStep::Done)
        return;
    step = TStep::Done;
    handshakeTimer.stop();
    wipe(password);
    // Notifiers go before the session, so none fires on a descriptor being closed.
    delete sshRead;
    delete sshWrite;
    sshRead = sshWrite = nullptr;
    if (session) {
        if (channel) {
            ssh_channel_close(channel);
            ssh_channel_free(channel);
            channel = nullptr;
        }
        ssh_disconnect(session);
        ssh_free(session);
        session = nullptr;
    }
    // Closed here only when libssh never got the descriptor, as when Start failed before the first
    // connect.
    if (!sshOwnsFd && sshFd >= 0)
        ::close(sshFd);
    sshFd = -1;
    // The goodbye libssh wrote on its way out still goes to the host.
    if (relayFd >= 0) {
        // With the step Done, PairToTcp ignores RelayMax and passes on all of it.
        PairToTcp();
        ::close(relayFd);
        relayFd = -1;
    }
    delete relayRead;
    delete relayWrite;
    relayRead = relayWrite = nullptr;
    // Only the signals to this object are dropped; the socket itself stays as it is.
    tcp->disconnect(this);
}

// ---------------------------------------------------------------- relay

void TSshLink::TcpToPair()
{
    if (relayFd < 0)
        return;
    for (;;) {
        // A piece the pair did not take whole goes first, so bytes keep their order.
        if (toPair.isEmpty()) {
            if (tcpEnded || tcp->bytesAvailable() <= 0)
                break;
            toPair = tcp->read(PieceMax);
            if (toPair.isEmpty())
                break;
        }
        // MSG_NOSIGNAL makes a closed pair an error, not a signal.
        const ssize_t n = ::send(relayFd, toPair.constData(), size_t(toPair.size()), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break; // full (or gone): wait until there is room
        }
        toPair.remove(0, n);
    }
    relayWrite->setEnabled(!toPair.isEmpty());
    // The host's end reaches libssh once everything before it has.
    if (toPair.isEmpty() && tcpEnded && tcp->bytesAvailable() <= 0)
        ::shutdown(relayFd, SHUT_WR);
}

void TSshLink::PairToTcp()
{
    if (relayFd < 0)
        return;
    char buf[PieceMax];
    // Reading stops while the socket already holds RelayMax bytes to send, except when shutting
    // down.
    while (tcp->bytesToWrite() < RelayMax || step == TStep::Done) {
        const ssize_t n = ::recv(relayFd, buf, sizeof buf, 0);
        if (n > 0) {
            tcp->write(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // nothing now, or libssh closed its end
    }
    if (relayRead)
        relayRead->setEnabled(tcp->bytesToWrite() < RelayMax);
}

void TSshLink::TcpGone(uint16_t code)
{
    // Only the first report counts; an error followed by a disconnect keeps the error's code.
    if (tcpEnded)
        return;
    // What the socket still holds is passed on first.
    TcpToPair();
    // With the end marked, the second pass reads nothing more and shuts the pair's write side once
    // toPair is empty.
    tcpEnded = true;
    // Fail and the data paths report this code instead of libssh's.
    tcpError = code;
    TcpToPair();
}

} // namespace trevant
