/*
 * Runs the server side of telnet for one connection as a byte-at-a-time state machine. receive()
 * splits incoming bytes into plain data, which it returns, and commands, which go to negotiate()
 * or, for a finished subnegotiation, to subnegotiation(); any answers are appended to the caller's
 * replies buffer. The per-option tables us and him, the parser state and the partial
 * subnegotiation all live in the object, so a command split across reads is finished on the next
 * call. greeting() should be sent before any negotiation arrives: it marks its four offers as
 * pending, and negotiate() then treats the client's agreement as an answer rather than a new
 * request.
 */
#include "demobbs/telnetcodec.h"

#include <algorithm>

namespace trevant::demobbs {

using namespace tn;

namespace {

// Appends one three-byte negotiation command, IAC verb option, to out.
void command(QByteArray &out, unsigned char verb, unsigned char option)
{
    out.append(char(IAC));
    out.append(char(verb));
    out.append(char(option));
}

} // namespace

TelnetCodec::TelnetCodec()
{
    // Q::No for every option means nothing is offered or asked yet.
    us.fill(Q::No);
    him.fill(Q::No);
}

bool TelnetCodec::weDo(unsigned char option)
{
    return option == OptEcho || option == OptSga;
}

bool TelnetCodec::theyDo(unsigned char option)
{
    return option == OptNaws || option == OptTtype;
}

QByteArray TelnetCodec::greeting()
{
    QByteArray out;
    // Marking an offer WantYes before sending it lets negotiate() take the client's DO as an
    // answer and stay silent, instead of repeating WILL and starting a loop.
    for (unsigned char o : {OptEcho, OptSga}) {
        if (us[o] == Q::No) {
            us[o] = Q::WantYes;
            command(out, WILL, o);
        }
    }
    // An option already past No is skipped, so calling greeting() again sends nothing for it.
    for (unsigned char o : {OptNaws, OptTtype}) {
        if (him[o] == Q::No) {
            him[o] = Q::WantYes;
            command(out, DO, o);
        }
    }
    return out;
}

QByteArray TelnetCodec::receive(const char *data, qsizetype len, QByteArray &replies)
{
    QByteArray out;
    // Data is never longer than the input, because commands only remove bytes and IAC IAC shrinks
    // to one byte.
    out.reserve(len);
    for (qsizetype i = 0; i < len; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        switch (state) {
        case Parse::Data:
            if (b == IAC) {
                state = Parse::Iac;
            } else if (b == 0 && afterCr) {
                // afterCr is only set by a data byte, so CR NUL yields just CR, while a NUL after
                // anything else is passed through as data.
                afterCr = false; // the NUL of CR NUL
            } else {
                out.append(char(b));
                afterCr = b == '\r';
            }
            break;
        case Parse::Iac:
            state = Parse::Data;
            if (b == IAC) {
                out.append(char(IAC));
                afterCr = false;
            } else if (b >= WILL) {
                pendingVerb = b;
                state = Parse::Verb;
            } else if (b == SB) {
                sub.clear();
                subTooLong = false;
                state = Parse::Sub;
            }
            // Every other command (NOP, AYT, GA, a stray SE...) is dropped.
            break;
        case Parse::Verb:
            state = Parse::Data;
            // The option byte is the one that follows the verb, and both the verb and the option
            // may arrive in different receive() calls.
            negotiate(pendingVerb, b, replies);
            break;
        case Parse::Sub:
            // Bytes past MaxSubneg are not stored; subTooLong makes the whole subnegotiation be
            // dropped at SE instead of being parsed from a truncated body.
            if (b == IAC)
                state = Parse::SubIac;
            else if (sub.size() < MaxSubneg)
                sub.append(char(b));
            else
                subTooLong = true;
            break;
        case Parse::SubIac:
            if (b == SE) {
                state = Parse::Data;
                // Only a complete body that fits in MaxSubneg is parsed; in every case sub is
                // emptied for the next one.
                if (!subTooLong)
                    subnegotiation(replies);
                sub.clear();
            } else {
                // IAC IAC is a 0xFF inside the subnegotiation; anything
                // else after IAC is malformed and kept as it came.
                state = Parse::Sub;
                if (sub.size() < MaxSubneg)
                    sub.append(char(b));
                else
                    subTooLong = true;
            }
            break;
        }
    }
    return out;
}

void TelnetCodec::negotiate(unsigned char verb, unsigned char option, QByteArray &replies)
{
    switch (verb) {
    // A DO for an option we perform is answered with WILL only when we had not offered it; the
    // reply to our own WILL, or a repeated DO, changes the state without a reply.
    case DO:
        if (!weDo(option)) {
            command(replies, WONT, option);
        } else if (us[option] == Q::No) {
            us[option] = Q::Yes;
            command(replies, WILL, option);
        } else {
            us[option] = Q::Yes; // the answer to our offer, or a repeat
        }
        break;
    case DONT:
        // WONT is sent only when the option was actually on; a DONT that refuses our pending offer
        // just clears it, so a refusal is never answered.
        if (us[option] == Q::Yes)
            command(replies, WONT, option);
        us[option] = Q::No;
        break;
    case WILL:
        if (!theyDo(option)) {
            command(replies, DONT, option);
        } else if (him[option] != Q::Yes) {
            if (him[option] == Q::No)
                command(replies, DO, option);
            him[option] = Q::Yes;
            // The terminal type is only reported on request, so the SEND subnegotiation goes out
            // as soon as the client agrees to TERMINAL-TYPE.
            if (option == OptTtype) {
                replies.append(char(IAC)).append(char(SB)).append(char(OptTtype));
                replies.append(char(TtypeSend)).append(char(IAC)).append(char(SE));
            }
        }
        break;
    case WONT:
        // Like DONT: DONT goes out only when the option was on, so a refusal of our DO is not
        // echoed back.
        if (him[option] == Q::Yes)
            command(replies, DONT, option);
        him[option] = Q::No;
        break;
    default:
        break;
    }
}

void TelnetCodec::subnegotiation(QByteArray &replies)
{
    Q_UNUSED(replies);
    if (sub.isEmpty())
        return;
    const auto option = static_cast<unsigned char>(sub[0]);
    // A NAWS body is the option byte and then width and height as 16-bit big-endian numbers; a
    // doubled 0xFF has already been reduced to one byte by the parser. For example 31, 0, 132, 0,
    // 50 gives w = 132, h = 50; a width of 300 would be clamped to 200.
    if (option == OptNaws && sub.size() == 5) {
        const auto byte = [this](int i) { return int(static_cast<unsigned char>(sub[i])); };
        const int w = byte(1) << 8 | byte(2);
        const int h = byte(3) << 8 | byte(4);
        // A zero means "unknown" for that dimension: keep what we have.
        const int width = w ? std::clamp(w, MinWidth, MaxWidth) : cols;
        const int height = h ? std::clamp(h, MinHeight, MaxHeight) : rows;
        // A report that repeats the current size sets sizeWasReported but not sizeChanged, so
        // takeSizeChanged() reports only real changes.
        if (width != cols || height != rows)
            sizeChanged = true;
        cols = width;
        rows = height;
        sizeWasReported = true;
    } else if (option == OptTtype && sub.size() >= 2 && sub[1] == char(TtypeIs)) {
        QByteArray type;
        for (qsizetype i = 2; i < sub.size() && type.size() < MaxTermType; ++i) {
            const char c = sub[i];
            // Only bytes from 0x21 to 0x7e are kept: spaces, control bytes and bytes above 0x7e
            // are removed and the rest are joined.
            if (c > ' ' && c < 0x7f)
                type.append(c);
        }
        // An empty or wholly unprintable name leaves the previous terminal type in place.
        if (!type.isEmpty())
            terminalType = type;
    }
}

bool TelnetCodec::takeSizeChanged()
{
    // Reading clears the flag, so each size change is reported to exactly one caller.
    const bool changed = sizeChanged;
    sizeChanged = false;
    return changed;
}

QByteArray TelnetCodec::escape(const QByteArray &data)
{
    // The common case of no 0xFF byte returns the input as it is.
    if (!data.contains(char(IAC)))
        return data;
    QByteArray out;
    out.reserve(data.size() + 16);
    for (char c : data) {
        out.append(c);
        if (c == char(IAC))
            out.append(c);
    }
    return out;
}

} // namespace trevant::demobbs
