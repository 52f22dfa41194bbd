#pragma once
// The telnet receive parser: a byte-at-a-time state machine that tells data
// bytes from telnet commands (RFC 854). It sends nothing itself; the
// connection acts on what it reports.
//
// Invariants (checked by the tests, including on hostile input):
//  - the parser is in at most one of its states: IAC seen, verb pending,
//    inside a subnegotiation;
//  - the collected subnegotiation bytes are empty outside a subnegotiation
//    and never more than SubMax bytes inside one: a subnegotiation that
//    never ends costs SubMax bytes, not memory without bound;
//  - its state persists between calls, so a command split over two reads
//    is completed by the second.

#include <QByteArray>

#include <cstdint>

namespace trevant {

// Telnet command and option bytes.
enum : uint8_t {
    TnIAC = 255,
    TnDONT = 254,
    TnDO = 253,
    TnWONT = 252,
    TnWILL = 251,
    TnSB = 250,
    TnSE = 240,
    TnEOR = 239,

    TnOptBinary = 0,
    TnOptEcho = 1,
    TnOptSGA = 3,
    TnOptSendLocation = 23,
    TnOptTermType = 24,
    TnOptEOR = 25,
    TnOptNAWS = 31,
};

// The receive parser; the caller acts on what Feed() reports.
class TTnParser
{
public:
    // The most subnegotiation bytes kept. Every subnegotiation this client
    // answers needs two; the rest of a longer one is read and dropped until
    // its end.
    static constexpr int SubMax = 1024;

    enum TEvent {
        tnNone,            // the byte was part of a command still incomplete, or dropped
        tnData,            // the byte is a data byte (0xFF for IAC IAC)
        tnNegotiate,       // Verb() and Option() hold a complete negotiation
        tnSubnegotiation,  // Subnegotiation() holds the collected bytes
        tnEndOfRecord,     // IAC EOR
    };

    TEvent Feed(uint8_t b);
    void Reset();

    uint8_t Verb() const { return lastVerb; }
    uint8_t Option() const { return lastOption; }
    // The bytes of the subnegotiation just ended (its option first, then
    // everything up to but not including the 240 byte; the 255 before it is
    // part of them). Valid until the next Feed().
    const QByteArray &Subnegotiation() const { return finishedSub; }

    // State, for inspection.
    bool IacSeen() const { return iacSeen; }
    uint8_t PendingVerb() const { return pendingVerb; }
    bool InSubnegotiation() const { return inSub; }
    const QByteArray &Collected() const { return collected; }

private:
    bool iacSeen = false;
    uint8_t pendingVerb = 0;
    bool inSub = false;
    QByteArray collected;
    QByteArray finishedSub;
    uint8_t lastVerb = 0;
    uint8_t lastOption = 0;
};

} // namespace trevant
