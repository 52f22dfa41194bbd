#include "demobbs/telnetcodec.h"

#include <algorithm>

namespace trevant::demobbs {

using namespace tn;

namespace {

void command(QByteArray &out, unsigned char verb, unsigned char option)
{
    out.append(char(IAC));
    out.append(char(verb));
    out.append(char(option));
}

} // namespace

TelnetCodec::TelnetCodec()
{
    m_us.fill(Q::No);
    m_him.fill(Q::No);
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
    for (unsigned char o : {OptEcho, OptSga}) {
        if (m_us[o] == Q::No) {
            m_us[o] = Q::WantYes;
            command(out, WILL, o);
        }
    }
    for (unsigned char o : {OptNaws, OptTtype}) {
        if (m_him[o] == Q::No) {
            m_him[o] = Q::WantYes;
            command(out, DO, o);
        }
    }
    return out;
}

QByteArray TelnetCodec::receive(const char *data, qsizetype len, QByteArray &replies)
{
    QByteArray out;
    out.reserve(len);
    for (qsizetype i = 0; i < len; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        switch (m_state) {
        case Parse::Data:
            if (b == IAC) {
                m_state = Parse::Iac;
            } else if (b == 0 && m_afterCr) {
                m_afterCr = false; // the NUL of CR NUL
            } else {
                out.append(char(b));
                m_afterCr = b == '\r';
            }
            break;
        case Parse::Iac:
            m_state = Parse::Data;
            if (b == IAC) {
                out.append(char(IAC));
                m_afterCr = false;
            } else if (b >= WILL) {
                m_verb = b;
                m_state = Parse::Verb;
            } else if (b == SB) {
                m_sub.clear();
                m_subTooLong = false;
                m_state = Parse::Sub;
            }
            // Every other command (NOP, AYT, GA, a stray SE...) is dropped.
            break;
        case Parse::Verb:
            m_state = Parse::Data;
            negotiate(m_verb, b, replies);
            break;
        case Parse::Sub:
            if (b == IAC)
                m_state = Parse::SubIac;
            else if (m_sub.size() < MaxSubneg)
                m_sub.append(char(b));
            else
                m_subTooLong = true;
            break;
        case Parse::SubIac:
            if (b == SE) {
                m_state = Parse::Data;
                if (!m_subTooLong)
                    subnegotiation(replies);
                m_sub.clear();
            } else {
                // IAC IAC is a 0xFF inside the subnegotiation; anything
                // else after IAC is malformed and kept as it came.
                m_state = Parse::Sub;
                if (m_sub.size() < MaxSubneg)
                    m_sub.append(char(b));
                else
                    m_subTooLong = true;
            }
            break;
        }
    }
    return out;
}

void TelnetCodec::negotiate(unsigned char verb, unsigned char option, QByteArray &replies)
{
    switch (verb) {
    case DO:
        if (!weDo(option)) {
            command(replies, WONT, option);
        } else if (m_us[option] == Q::No) {
            m_us[option] = Q::Yes;
            command(replies, WILL, option);
        } else {
            m_us[option] = Q::Yes; // the answer to our offer, or a repeat
        }
        break;
    case DONT:
        if (m_us[option] == Q::Yes)
            command(replies, WONT, option);
        m_us[option] = Q::No;
        break;
    case WILL:
        if (!theyDo(option)) {
            command(replies, DONT, option);
        } else if (m_him[option] != Q::Yes) {
            if (m_him[option] == Q::No)
                command(replies, DO, option);
            m_him[option] = Q::Yes;
            if (option == OptTtype) {
                replies.append(char(IAC)).append(char(SB)).append(char(OptTtype));
                replies.append(char(TtypeSend)).append(char(IAC)).append(char(SE));
            }
        }
        break;
    case WONT:
        if (m_him[option] == Q::Yes)
            command(replies, DONT, option);
        m_him[option] = Q::No;
        break;
    default:
        break;
    }
}

void TelnetCodec::subnegotiation(QByteArray &replies)
{
    Q_UNUSED(replies);
    if (m_sub.isEmpty())
        return;
    const auto option = static_cast<unsigned char>(m_sub[0]);
    if (option == OptNaws && m_sub.size() == 5) {
        const auto byte = [this](int i) { return int(static_cast<unsigned char>(m_sub[i])); };
        const int w = byte(1) << 8 | byte(2);
        const int h = byte(3) << 8 | byte(4);
        // A zero means "unknown" for that dimension: keep what we have.
        const int width = w ? std::clamp(w, MinWidth, MaxWidth) : m_width;
        const int height = h ? std::clamp(h, MinHeight, MaxHeight) : m_height;
        if (width != m_width || height != m_height)
            m_sizeChanged = true;
        m_width = width;
        m_height = height;
        m_sizeReported = true;
    } else if (option == OptTtype && m_sub.size() >= 2 && m_sub[1] == char(TtypeIs)) {
        QByteArray type;
        for (qsizetype i = 2; i < m_sub.size() && type.size() < MaxTermType; ++i) {
            const char c = m_sub[i];
            if (c > ' ' && c < 0x7f)
                type.append(c);
        }
        if (!type.isEmpty())
            m_termType = type;
    }
}

bool TelnetCodec::takeSizeChanged()
{
    const bool changed = m_sizeChanged;
    m_sizeChanged = false;
    return changed;
}

QByteArray TelnetCodec::escape(const QByteArray &data)
{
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
