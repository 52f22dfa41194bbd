// Option negotiation: the RFC 1143 steps, and the connection's side of it
// (which options it agrees to, its answers, and the subnegotiations that
// carry the terminal type, the window size and the location).

#include "telnet/tncnx.h"
#include "telnet/tnoptions.h"

#include "telnet/cnxsocket.h"

#include <QPointer>

namespace trevant {

TOptStep OptionReceived(TOptState state, bool enable, bool accept)
{
    switch (state) {
    case osNo:
        // A request: agree or refuse. Refusing leaves the option off, which
        // is already what the host hears, so a refused WONT/DONT gets nothing.
        if (!enable)
            return {osNo, orNone};
        return accept ? TOptStep{osYes, orPositive} : TOptStep{osNo, orNegative};
    case osYes:
        // Already on: a repeated enable is not answered; a disable is.
        return enable ? TOptStep{osYes, orNone} : TOptStep{osNo, orNegative};
    case osWantNo:
        // The answer to our disable (an enable here breaks the rules; the
        // option counts as off either way).
        return {osNo, orNone};
    case osWantYes:
        // The answer to our enable: agreed or refused.
        return {enable ? osYes : osNo, orNone};
    }
    return {state, orNone};
}

TOptStep OptionRequested(TOptState state, bool enable)
{
    if (enable && state == osNo)
        return {osWantYes, orPositive};
    if (!enable && state == osYes)
        return {osWantNo, orNegative};
    return {state, orNone};
}

// ---------------------------------------------------------------- the connection's options

void TTnCnx::SendCommand(uint8_t verb, uint8_t option)
{
    if (socket->isSsh())
        return;
    const char cmd[3] = {char(TnIAC), char(verb), char(option)};
    Send(cmd, 3);
}

void TTnCnx::WillOption(uint8_t option) { Request(false, true, option); }
void TTnCnx::WontOption(uint8_t option) { Request(false, false, option); }
void TTnCnx::DoOption(uint8_t option) { Request(true, true, option); }
void TTnCnx::DontOption(uint8_t option) { Request(true, false, option); }

void TTnCnx::Request(bool hostSide, bool enable, uint8_t option)
{
    if (!IsConnected() || socket->isSsh())
        return;
    TOptState &state = hostSide ? him[option] : us[option];
    const TOptStep step = OptionRequested(state, enable);
    state = step.next;
    if (step.reply == orNone)
        return;
    const uint8_t verb = hostSide ? (enable ? TnDO : TnDONT) : (enable ? TnWILL : TnWONT);
    SendCommand(verb, option);
}

// IAC SB option payload IAC SE. A 255 inside the payload is doubled, as the
// peer's parser reads it as IAC otherwise; the usual payloads (the default
// terminal type, sizes below 255) hold none.
void TTnCnx::SendSubnegotiation(uint8_t option, const QByteArray &payload)
{
    if (socket->isSsh())
        return;
    QByteArray out;
    out.reserve(payload.size() + 8);
    out.append(char(TnIAC)).append(char(TnSB)).append(char(option));
    for (char c : payload) {
        out.append(c);
        if (uint8_t(c) == TnIAC)
            out.append(c);
    }
    out.append(char(TnIAC)).append(char(TnSE));
    SendStr(out);
}

void TTnCnx::SendWindowSize()
{
    const int x = WindowSize.x();
    const int y = WindowSize.y();
    const char size[4] = {char((x >> 8) & 0xFF), char(x & 0xFF), char((y >> 8) & 0xFF),
                          char(y & 0xFF)};
    SendSubnegotiation(TnOptNAWS, QByteArray(size, 4));
}

void TTnCnx::WWindowSize(QPoint size)
{
    WindowSize = size;
    if (!DoNaws)
        return;
    if (socket->isSsh()) {
        socket->setWindowSize(size); // the channel's pseudo-terminal
        return;
    }
    if (!IsConnected())
        return;
    if (us[TnOptNAWS] == osYes)
        SendWindowSize();
    else
        WillOption(TnOptNAWS); // the size follows the host's DO
}

// Which options we agree to: on the host's side (it WILLs) and on ours (it
// DOes). The host may echo and suppress go-ahead, send binary data and mark
// records; we send the terminal type, the window size, the location and
// record marks, suppress go-ahead, and echo only when LocalEcho says so.
// Everything else is refused.
bool TTnCnx::Accepts(bool hostSide, uint8_t option) const
{
    switch (option) {
    case TnOptBinary:
        return hostSide; // our bytes go out unescaped, so no binary from us
    case TnOptEcho:
        return hostSide ? !LocalEcho : LocalEcho;
    case TnOptSGA:
    case TnOptEOR:
        return true;
    case TnOptSendLocation:
    case TnOptTermType:
        return !hostSide;
    case TnOptNAWS:
        return !hostSide && DoNaws;
    default:
        return false;
    }
}

void TTnCnx::Negotiate(uint8_t verb, uint8_t option)
{
    const bool hostSide = verb == TnWILL || verb == TnWONT;
    const bool enable = verb == TnWILL || verb == TnDO;
    TOptState &state = hostSide ? him[option] : us[option];
    const TOptState before = state;
    const TOptStep step = OptionReceived(state, enable, Accepts(hostSide, option));
    state = step.next;

    QPointer<TTnCnx> self(this);
    const unsigned thisAttempt = attempt;
    if (step.reply != orNone) {
        const bool positive = step.reply == orPositive;
        SendCommand(hostSide ? (positive ? TnDO : TnDONT) : (positive ? TnWILL : TnWONT), option);
        if (SessionGone(self, thisAttempt))
            return;
    }
    if (option == TnOptEcho && OnLocalEcho) {
        OnLocalEcho(this);
        if (SessionGone(self, thisAttempt))
            return;
    }
    if (!hostSide && before != osYes && state == osYes)
        OptionEnabled(option);
}

// One of our options has just been agreed: the options that carry data send it.
void TTnCnx::OptionEnabled(uint8_t option)
{
    switch (option) {
    case TnOptSendLocation: {
        QPointer<TTnCnx> self(this);
        const unsigned thisAttempt = attempt;
        if (OnSendLoc)
            OnSendLoc(this);
        if (!SessionGone(self, thisAttempt))
            SendSubnegotiation(option, Location);
        break;
    }
    case TnOptNAWS:
        SendWindowSize();
        break;
    default:
        break;
    }
}

void TTnCnx::HandleSubnegotiation(const QByteArray &c)
{
    if (c.isEmpty())
        return;
    switch (uint8_t(c[0])) {
    case TnOptTermType:
        if (c.size() >= 2 && c[1] == 1) { // SEND
            QPointer<TTnCnx> self(this);
            const unsigned thisAttempt = attempt;
            if (OnTermType)
                OnTermType(this);
            if (!SessionGone(self, thisAttempt))
                SendSubnegotiation(TnOptTermType, QByteArray(1, '\0') + TermType); // IS
        }
        break;
    case TnOptNAWS:
        SendWindowSize();
        break;
    default:
        break;
    }
}

} // namespace trevant
