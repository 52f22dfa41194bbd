// Hostile clients on loopback: what one client sends must neither grow the
// server without bound nor keep the other clients waiting.

#include "bbsclient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace trevant;
using namespace trevant::test;

namespace {

// A plain socket that nothing reads from: its small receive buffer fills
// at once, and what the server sends next waits on the server's side.
class DeafClient
{
public:
    explicit DeafClient(quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~DeafClient() { ::close(fd); }

    // Reads until the text has come (before turning deaf).
    bool readUntil(const QByteArray &text)
    {
        QByteArray got;
        return waitUntil([&] {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0)
                got.append(buffer, n);
            return got.contains(text);
        });
    }

    // Sends what the socket takes now; false once the server has gone.
    bool send(const QByteArray &bytes)
    {
        const ssize_t n = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        return n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK;
    }

    int fd = -1;
    bool connected = false;
    qint64 sent = 0;
};

// From the main menu into the post editor of the board Test, by the
// cursor keys and Enter.
bool openEditor(BbsClient &c)
{
    c.send("\x1b[B\r"); // the second item: all boards, on the board Test
    if (!c.waitRow(0, "讨论区列表"))
        return false;
    c.send("\r");
    if (!c.waitRow(0, "版主"))
        return false;
    c.send("\x10"); // Ctrl-P
    if (!c.waitRow(c.bottom(), "标题:"))
        return false;
    c.send("flood\r");
    if (!c.waitRow(c.bottom(), "开始编辑"))
        return false;
    c.send("\r");
    return c.waitRow(c.bottom(), "Ctrl-Q");
}

} // namespace

// Option requests answered into a socket that is never read: the answers
// count against the same bound as screens do, and the client is dropped
// once that is passed, long before it has sent much.
TEST(DemoBbsHostile, AClientThatAsksAndNeverReadsIsDropped)
{
    TestServer server;
    DeafClient deaf(server.port());
    ASSERT_TRUE(deaf.connected);
    // The login screen has been drawn: nothing but the answers follows.
    ASSERT_TRUE(deaf.readUntil(gbkOf("请输入帐号")));

    const QByteArray asks = QByteArray("\xff\xfd\x63", 3).repeated(16 * 1024); // IAC DO 99
    constexpr qint64 GiveUpAfter = 64 * 1024 * 1024;
    waitUntil([&] {
        return server.server->connectionCount() == 0 || !deaf.send(asks) || deaf.sent > GiveUpAfter;
    }, 120000);
    EXPECT_TRUE(waitUntil([&] { return server.server->connectionCount() == 0; }))
        << deaf.sent << " bytes of requests sent and the client is still served";

    // The others were served all along.
    BbsClient other(server.port());
    EXPECT_TRUE(other.login());
}

// One client types 70,000 Enter keys into the post editor and then a long
// stream of letters. The editor stays within its bounds, and the input is
// taken a bounded piece per turn of the event loop: another client logs in
// while the flood is still arriving, and the flooder's own editor answers
// once it has passed.
TEST(DemoBbsHostile, AFloodIntoTheEditorHoldsNobodyUp)
{
    TestServer server;
    BbsClient flooder(server.port());
    ASSERT_TRUE(flooder.login());
    ASSERT_TRUE(openEditor(flooder));

    flooder.send(QByteArray(70000, '\r') + QByteArray(2 * 1024 * 1024, 'x'));
    BbsClient other(server.port());
    // Generous: on a loaded machine, but far from the minutes the flood
    // once held everyone for.
    ASSERT_TRUE(other.waitScreen("请输入帐号", 20000));
    other.send("guest\r");
    ASSERT_TRUE(other.waitRow(0, "主选单", 20000));

    // The editor is full, in lines or in bytes, and still answers.
    flooder.send("\x17"); // Ctrl-W
    ASSERT_TRUE(flooder.waitRow(0, "转信", 120000));
    flooder.send("E");
    ASSERT_TRUE(flooder.waitRow(flooder.bottom(), "已满"));
    flooder.send("\x17" "A");
    ASSERT_TRUE(flooder.waitRow(0, "版主"));
}
