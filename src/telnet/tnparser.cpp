#include "telnet/tnparser.h"

namespace trevant {

TTnParser::TEvent TTnParser::Feed(uint8_t b)
{
    if (pendingVerb) {
        lastVerb = pendingVerb;
        lastOption = b;
        pendingVerb = 0;
        return tnNegotiate;
    }
    if (inSub) {
        // Inside a subnegotiation IAC is an ordinary byte: the 255 before SE
        // is collected too, and any 240 ends it.
        if (b == TnSE) {
            inSub = false;
            finishedSub.swap(collected);
            collected.clear();
            return tnSubnegotiation;
        }
        if (collected.size() < SubMax)
            collected.append(char(b));
        return tnNone;
    }
    if (iacSeen) {
        iacSeen = false;
        switch (b) {
        case TnEOR:
            return tnEndOfRecord;
        case TnSB:
            inSub = true;
            return tnNone;
        case TnWILL:
        case TnWONT:
        case TnDO:
        case TnDONT:
            pendingVerb = b;
            return tnNone;
        case TnIAC:
            return tnData;
        default:
            return tnNone; // NOP, interrupt, SE outside a subnegotiation, ...
        }
    }
    if (b == TnIAC) {
        iacSeen = true;
        return tnNone;
    }
    return tnData;
}

void TTnParser::Reset()
{
    *this = TTnParser();
}

} // namespace trevant
