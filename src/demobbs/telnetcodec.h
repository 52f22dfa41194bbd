#pragma once
// The server side of the telnet protocol for one connection of the
// demonstration BBS: it offers what BBS servers offer (it echoes and
// suppresses go-ahead itself, and asks for the window size and the terminal
// type), strips telnet commands out of what the client sends, answers
// negotiation, and escapes what goes out.
//
// Invariants:
//  - negotiation follows the "Q method" in a reduced form: a supported
//    option is answered only when its state changes, a request for an
//    unsupported one is refused, and a refusal is never answered, so the
//    server never keeps a negotiation loop going;
//  - a subnegotiation never collects more than MaxSubneg bytes; a longer one
//    is dropped whole;
//  - the reported size is always inside [MinWidth, MaxWidth] x
//    [MinHeight, MaxHeight]; the terminal type is at most MaxTermType
//    printable ASCII bytes.

#include <QByteArray>

#include <array>
#include <cstdint>

namespace trevant::demobbs {

namespace tn {
enum : unsigned char {
    SE = 240, NOP = 241, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255,
};
enum : unsigned char { OptEcho = 1, OptSga = 3, OptTtype = 24, OptNaws = 31 };
enum : unsigned char { TtypeIs = 0, TtypeSend = 1 };
} // namespace tn

class TelnetCodec
{
public:
    static constexpr int DefaultWidth = 80;
    static constexpr int DefaultHeight = 24;
    static constexpr int MinWidth = 40, MaxWidth = 200;
    static constexpr int MinHeight = 20, MaxHeight = 100;
    static constexpr int MaxSubneg = 64;
    static constexpr int MaxTermType = 40;

    TelnetCodec();

    // What the server sends at connect: WILL ECHO, WILL SGA, DO NAWS,
    // DO TERMINAL-TYPE.
    QByteArray greeting();

    // Takes received bytes, returns the data in them (commands removed,
    // IAC IAC as one 0xFF, the NUL of CR NUL dropped); answers to
    // negotiation are appended to `replies`. State carries over between
    // calls, so a command split across two reads is handled once.
    QByteArray receive(const char *data, qsizetype len, QByteArray &replies);
    QByteArray receive(const QByteArray &data, QByteArray &replies)
    {
        return receive(data.constData(), data.size(), replies);
    }

    // Doubles every 0xFF so that data bytes are not read as commands.
    static QByteArray escape(const QByteArray &data);

    int width() const { return cols; }
    int height() const { return rows; }
    QByteArray termType() const { return terminalType; }
    bool sizeReported() const { return sizeWasReported; }
    bool termTypeReported() const { return !terminalType.isEmpty(); }
    // True once since the last call when a size report changed the size.
    bool takeSizeChanged();

private:
    enum class Q : uint8_t { No, Yes, WantYes };
    enum class Parse : uint8_t { Data, Iac, Verb, Sub, SubIac };

    void negotiate(unsigned char verb, unsigned char option, QByteArray &replies);
    void subnegotiation(QByteArray &replies);

    static bool weDo(unsigned char option);   // options the server performs
    static bool theyDo(unsigned char option); // options the server asks of the client

    std::array<Q, 256> us{};
    std::array<Q, 256> him{};
    Parse state = Parse::Data;
    unsigned char pendingVerb = 0;
    bool afterCr = false;
    bool subTooLong = false;
    QByteArray sub;
    int cols = DefaultWidth;
    int rows = DefaultHeight;
    bool sizeWasReported = false;
    bool sizeChanged = false;
    QByteArray terminalType;
};

} // namespace trevant::demobbs
