#pragma once
// Telnet option negotiation as RFC 1143 keeps it: every option has a state
// on each side (ours, the host's), and a reply goes out only when a
// request changes that state, so a host that acknowledges everything
// cannot start a loop. These are the pure steps; the connection keeps the
// states and sends the replies.

#include <cstdint>

namespace trevant {

// One side of one telnet option, as RFC 1143 keeps it (without the queue:
// a request made while another is under way is dropped).
enum TOptState : uint8_t { osNo, osYes, osWantNo, osWantYes };

// The reply to a negotiation: none, the positive verb of the side (DO for
// the host's options, WILL for ours) or the negative one (DONT, WONT).
enum TOptReply : uint8_t { orNone, orPositive, orNegative };

struct TOptStep {
    TOptState next;
    TOptReply reply;
};

// What receiving a request does to one side of an option: `enable` is WILL
// or DO, its opposite WONT or DONT; `accept` whether we agree to enable.
TOptStep OptionReceived(TOptState state, bool enable, bool accept);
// What asking for a change ourselves does: a request goes out only when the
// option is settled in the other state.
TOptStep OptionRequested(TOptState state, bool enable);

} // namespace trevant
