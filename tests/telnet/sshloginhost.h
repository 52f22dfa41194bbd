/*
 * A single worker thread polls the listening socket and serves each accepted connection to its end
 * before it polls again, so a second client waits in the listen backlog meanwhile. The test sets
 * methods, password and prompts before connecting, then reads loginAttempts() and lastUser() to
 * check what the server saw. The user name is shared with the worker under the mutex, while the
 * stop flag and the attempt counter are atomics. The destructor sets stop, which the accept loop,
 * the message loop and the shell loop all check, and then joins the worker.
 */
#pragma once
// An SSH server of libssh's making, for the login questions a stock sshd
// cannot put to the test user without touching the machine's accounts:
// passwords and keyboard-interactive rounds with answers of the test's
// choosing. It runs in a thread of its own on 127.0.0.1 at a port the
// kernel picks, takes one connection at a time, and after a login opens
// a shell that greets with "LOGIN <user> <cols>x<rows>" and echoes what
// it receives as "echo:<bytes>" until it gets "q".

#include "sshdhost.h"

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trevant::test {

class SshLoginHost
{
public:
    // One keyboard-interactive question. echo is passed to the client as whether the typed answer
    // may be shown, and answer is compared byte for byte with what the client sends back.
    struct Prompt {
        std::string text;
        bool echo;
        std::string answer; // the right one
    };

    // Set before a client connects.
    int methods = SSH_AUTH_METHOD_PASSWORD;
    std::string password = "secret";
    std::vector<Prompt> prompts; // keyboard-interactive: one round of these

    SshLoginHost()
    {
        // A failed key leaves ok false, and the && chain below then skips bind, listen and
        // getsockname, so no worker thread is started.
        ok = makeKey(dir.filePath("hostkey"));
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // Binding to port 0 lets the kernel choose the port; getsockname reads the chosen one back
        // into a, which is why len is passed by address.
        ok = ok && ::bind(listenFd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
             && ::listen(listenFd, 4) == 0
             && ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&a), &len) == 0;
        // If binding failed, sin_port still holds the 0 it was initialised with, so port() reports
        // "0".
        portNumber = ntohs(a.sin_port);
        if (ok)
            worker = std::thread([this] { run(); });
    }

    ~SshLoginHost()
    {
        // The idle accept loop sees stop within one 50 ms poll. A connection in progress sees it
        // only between messages or between shell reads.
        stop = true;
        if (worker.joinable())
            worker.join();
        ::close(listenFd);
    }

    // True exactly when the worker thread was started.
    bool available() const { return ok; }
    QString port() const { return QString::number(portNumber); }
    QString hostPublicKey() const { return dir.filePath("hostkey.pub"); }
    // A known_hosts line that trusts this server.
    QByteArray knownHostsLine() const
    {
        QFile f(hostPublicKey());
        f.open(QIODevice::ReadOnly);
        const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
        return "[127.0.0.1]:" + port().toLatin1() + " " + parts.value(0) + " " + parts.value(1)
               + "\n";
    }

    // What the server saw, for the checks.
    int loginAttempts() const { return attempts; }
    // Copies the name under the mutex because the worker writes user from its own thread; it is
    // empty until an authentication request carries a name.
    std::string lastUser() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return user;
    }

private:
    // serve() runs on this thread, so connections are handled strictly one after another. A failed
    // accept is ignored and the loop polls again.
    void run()
    {
        while (!stop) {
            pollfd p{listenFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                serve(fd);
        }
    }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    void serve(int fd)
    {
        // A fresh bind object per connection, used only to load the host key and to take over the
        // descriptor that is already accepted; it never listens itself.
        ssh_bind bind = ssh_bind_new();
        ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY,
                             dir.filePath("hostkey").toLocal8Bit().constData());
        ssh_session s = ssh_new();
        // The session timeout, in seconds, bounds libssh's blocking waits on this connection.
        long timeout = 5;
        ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
        ssh_channel channel = nullptr;
        bool loggedIn = false, shell = false;
        int cols = 0, rows = 0;
        // Key exchange must succeed before the auth methods are set and messages are read; if it
        // fails, the cleanup below still runs with a null channel.
        if (ssh_bind_accept_fd(bind, s, fd) == SSH_OK && ssh_handle_key_exchange(s) == SSH_OK) {
            ssh_set_auth_methods(s, methods);
            // The loop ends when a shell is granted, when ssh_message_get returns null (the client
            // has gone or an error occurred), or on stop.
            while (!stop && !shell) {
                ssh_message m = ssh_message_get(s);
                if (!m)
                    break;
                const int type = ssh_message_type(m), sub = ssh_message_subtype(m);
                bool replied = false;
                if (type == SSH_REQUEST_AUTH) {
                    // (An answer to questions names no user.)
                    if (const char *name = ssh_message_auth_user(m); name && *name) {
                        std::lock_guard<std::mutex> lock(mutex);
                        user = name;
                    }
                    // A wrong password leaves replied false, so the default reply below refuses it
                    // and the client may try again; each try counts as an attempt.
                    if (sub == SSH_AUTH_METHOD_PASSWORD && (methods & SSH_AUTH_METHOD_PASSWORD)) {
                        ++attempts;
                        const char *pw = ssh_message_auth_password(m);
                        if (pw && password == pw) {
                            ssh_message_auth_reply_success(m, 0);
                            loggedIn = replied = true;
                        }
                    } else if (sub == SSH_AUTH_METHOD_INTERACTIVE
                               && (methods & SSH_AUTH_METHOD_INTERACTIVE)) {
                        // The first interactive message asks for the questions, and all prompts go
                        // out in one round. The answers come back as a second message of the same
                        // subtype, which is_response tells apart.
                        if (!ssh_message_auth_kbdint_is_response(m)) {
                            std::vector<const char *> texts;
                            std::vector<char> echoes;
                            for (const Prompt &p : prompts) {
                                texts.push_back(p.text.c_str());
                                echoes.push_back(p.echo ? 1 : 0);
                            }
                            // texts points into the strings of prompts, and both vectors outlive
                            // the call.
                            ssh_message_auth_interactive_request(
                                m, "Trevant test", "Answer the questions.",
                                unsigned(prompts.size()), texts.data(), echoes.data());
                            replied = true;
                        } else {
                            ++attempts;
                            // The answer count must match exactly: two prompts and one answer fail
                            // before any comparison, while no prompts and no answers succeed.
                            bool right = ssh_userauth_kbdint_getnanswers(s) == int(prompts.size());
                            for (size_t i = 0; right && i < prompts.size(); ++i) {
                                const char *a = ssh_userauth_kbdint_getanswer(s, unsigned(i));
                                right = a && prompts[i].answer == a;
                            }
                            if (right) {
                                ssh_message_auth_reply_success(m, 0);
                                loggedIn = replied = true;
                            }
                        }
                    }
                } else if (loggedIn && type == SSH_REQUEST_CHANNEL_OPEN
                           && sub == SSH_CHANNEL_SESSION && !channel) {
                    channel = ssh_message_channel_request_open_reply_accept(m);
                    replied = channel != nullptr;
                } else if (channel && type == SSH_REQUEST_CHANNEL) {
                    // The pty size is kept for the greeting. Without a pty request the greeting
                    // reads "0x0".
                    if (sub == SSH_CHANNEL_REQUEST_PTY) {
                        cols = ssh_message_channel_request_pty_width(m);
                        rows = ssh_message_channel_request_pty_height(m);
                        ssh_message_channel_request_reply_success(m);
                        replied = true;
                    } else if (sub == SSH_CHANNEL_REQUEST_SHELL) {
                        ssh_message_channel_request_reply_success(m);
                        // A granted shell ends the message loop. Other channel requests, such as
                        // env, fall through to the default reply.
                        shell = replied = true;
                    }
                }
                if (!replied)
                    ssh_message_reply_default(m);
                ssh_message_free(m);
            }
        }
        // shell is only set while channel is non-null, so runShell always gets a channel.
        if (shell)
            runShell(channel, cols, rows);
        // Teardown goes from the inside out: channel first, then session, then bind.
        if (channel) {
            ssh_channel_send_eof(channel);
            ssh_channel_close(channel);
            ssh_channel_free(channel);
        }
        ssh_disconnect(s);
        ssh_free(s);
        ssh_bind_free(bind);
    }
#pragma GCC diagnostic pop

    void runShell(ssh_channel channel, int cols, int rows)
    {
        std::string greeting;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // For a user "tester" with an 80 by 24 pty, this gives "LOGIN tester 80x24\r\n".
            greeting = "LOGIN " + user + " " + std::to_string(cols) + "x" + std::to_string(rows)
                       + "\r\n";
        }
        ssh_channel_write(channel, greeting.data(), uint32_t(greeting.size()));
        char buf[4096];
        while (!stop && ssh_channel_is_open(channel) && !ssh_channel_is_eof(channel)) {
            // A timeout returns 0 after 100 ms, so stop and the channel state are checked again; a
            // negative result is an error and ends the shell.
            const int n = ssh_channel_read_timeout(channel, buf, sizeof buf, 0, 100);
            if (n < 0)
                break;
            if (n == 0)
                continue;
            const std::string in(buf, size_t(n));
            // This is a starts-with test on each read, not on each line: "quit" ends the shell,
            // while "aq" is echoed.
            if (in.rfind("q", 0) == 0) {
                ssh_channel_write(channel, "bye\r\n", 5);
                break;
            }
            const std::string out = "echo:" + in;
            ssh_channel_write(channel, out.data(), uint32_t(out.size()));
        }
    }

    QTemporaryDir dir;
    bool ok = false;
    int listenFd = -1;
    quint16 portNumber = 0;
    std::thread worker;
    std::atomic<bool> stop{false};
    std::atomic<int> attempts{0};
    // mutable so the const lastUser() can lock it.
    mutable std::mutex mutex;
    std::string user;
};

} // namespace trevant::test
