// Key decoding: cursor keys in both forms, each Enter once, editing keys,
// colour sequences kept whole, sequences split across reads, and broken or
// overlong ones dropped.

#include "demobbs/keys.h"

#include <gtest/gtest.h>

using namespace trevant::demobbs;

namespace {

// Turns decoded keys into one string that a case can compare: each key's name, a Char with its
// byte in hex, a Sequence with its text after the leading ESC, all joined by spaces; for example
// ESC [1;31m followed by the letter a gives "Seq:[1;31m Char:61".
QString describe(const std::vector<KeyEvent> &keys)
{
    // Indexed by int(k.key), so these names must follow the Key enumeration in order and count.
    static const char *const names[] = {"Char", "Enter", "Bs", "Del", "Ins", "Up", "Down", "Left",
                                        "Right", "Home", "End", "PgUp", "PgDn", "Seq"};
    QStringList out;
    for (const KeyEvent &k : keys) {
        QString s = names[int(k.key)];
        if (k.key == Key::Char)
            s += ':' + QString::number(k.ch, 16);
        if (k.key == Key::Sequence)
            s += ':' + QString::fromLatin1(k.seq.mid(1));
        out << s;
    }
    return out.join(' ');
}

} // namespace

TEST(DemoKeyDecoder, DecodesTheKeysClientsSend)
{
    struct Case {
        QList<QByteArray> reads;
        QString keys;
    };
    // Each case's reads go to one decoder in turn, so a sequence split across reads, such as
    // "\x1b[" then "1;3" then "1m", must still come out as one key.
    const QList<Case> cases = {
        {{"\x1b[A\x1bOB\x1b[C\x1b[D"}, "Up Down Right Left"},
        {{"\x1b[5~\x1b[6~\x1b[1~\x1b[4~\x1b[3~\x1b[2~\x1b[H\x1bOF"},
         "PgUp PgDn Home End Del Ins Home End"},
        {{"\r\n", QByteArray("\r\0", 2), "\n", "\r\r"}, "Enter Enter Enter Enter Enter"},
        {{"\r", "\n", "a"}, "Enter Char:61"},
        {{"\x08\x7f"}, "Bs Bs"},
        {{"\x10\x11\x17\x1a"}, "Char:10 Char:11 Char:17 Char:1a"},
        {{"\xc4\xe3"}, "Char:c4 Char:e3"},
        {{"\x1b[1;31m"}, "Seq:[1;31m"},
        {{"\x1b[", "1;3", "1m", "\x1b", "[B"}, "Seq:[1;31m Down"},
        {{"\x1bx"}, "Char:78"},
        {{"\x1b[9~\x1b[12\x01z"}, "Char:7a"},
        {{"\x1b[" + QByteArray(40, '1') + "mz"}, "Char:7a"},
        {{QByteArray("a\0b", 3)}, "Char:61 Char:62"},
    };
    for (const Case &c : cases) {
        KeyDecoder decoder;
        std::vector<KeyEvent> keys;
        for (const QByteArray &read : c.reads) {
            const std::vector<KeyEvent> more = decoder.feed(read);
            keys.insert(keys.end(), more.begin(), more.end());
        }
        // On failure the reads are shown in hex and joined by '|', since they hold control bytes.
        EXPECT_EQ(describe(keys), c.keys) << c.reads.join('|').toHex().toStdString();
    }
}
