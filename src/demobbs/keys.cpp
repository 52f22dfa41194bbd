/*
 * Decodes a telnet client's bytes into key events with a small state machine whose state, partial
 * CSI sequence and pending CR survive between calls to feed(), so a key split across reads is
 * finished by the next read. Ground handles single bytes; Esc, Ss3 and Csi follow an escape byte
 * until its final byte, and finishCsi() decides whether a complete CSI sequence is a known key,
 * dropped, or passed on whole as a Sequence.
 */
#include "demobbs/keys.h"

namespace trevant::demobbs {

namespace {

// An event for a non-character key: ch stays 0 and seq empty.
KeyEvent key(Key k)
{
    KeyEvent e;
    e.key = k;
    return e;
}

// The final letter of ESC [ x and ESC O x.
bool letterKey(unsigned char final, Key &k)
{
    switch (final) {
    case 'A': k = Key::Up; return true;
    case 'B': k = Key::Down; return true;
    case 'C': k = Key::Right; return true;
    case 'D': k = Key::Left; return true;
    case 'H': k = Key::Home; return true;
    case 'F': k = Key::End; return true;
    default: return false;
    }
}

// The number of ESC [ n ~.
bool tildeKey(int n, Key &k)
{
    switch (n) {
    // Home and End each accept two numbers.
    case 1: case 7: k = Key::Home; return true;
    case 2: k = Key::Insert; return true;
    case 3: k = Key::Delete; return true;
    case 4: case 8: k = Key::End; return true;
    case 5: k = Key::PageUp; return true;
    case 6: k = Key::PageDown; return true;
    default: return false;
    }
}

} // namespace

std::vector<KeyEvent> KeyDecoder::feed(const QByteArray &data)
{
    std::vector<KeyEvent> out;
    for (char c : data) {
        const auto b = static_cast<unsigned char>(c);
        switch (state) {
        case State::Ground:
            // A LF or NUL right after CR is swallowed, so CR LF and CR NUL give one Enter;
            // "\r\n\n" gives two.
            if (afterCr && (b == '\n' || b == 0)) {
                afterCr = false;
                break;
            }
            // Set on every byte, so only the byte directly after the CR can be swallowed.
            afterCr = b == '\r';
            if (b == '\r' || b == '\n') {
                out.push_back(key(Key::Enter));
            } else if (b == 0x08 || b == 0x7f) {
                out.push_back(key(Key::Backspace));
            } else if (b == 0x1b) {
                // An escape at the end of the data stays pending until the next feed().
                state = State::Esc;
            } else if (b != 0) {
                KeyEvent e;
                e.ch = b;
                out.push_back(e);
            }
            break;
        case State::Esc:
            if (b == '[') {
                state = State::Csi;
                // The prefix is stored so that a Sequence event carries every byte of it.
                seq = "\x1b[";
            } else if (b == 'O') {
                state = State::Ss3;
            } else if (b == 0x1b) {
                // A lone Escape followed by another sequence: keep waiting.
            } else {
                // Escape followed by an ordinary byte: the Escape means
                // nothing here, the byte counts.
                state = State::Ground;
                afterCr = false;
                // The byte is decoded again in Ground; with afterCr cleared, a LF here counts as
                // Enter. The recursion is one level deep, since the state is already Ground.
                const std::vector<KeyEvent> rest = feed(QByteArray(1, char(b)));
                out.insert(out.end(), rest.begin(), rest.end());
            }
            break;
        case State::Ss3: {
            // Any byte ends ESC O; one that is not a known letter is dropped.
            state = State::Ground;
            Key k;
            if (letterKey(b, k))
                out.push_back(key(k));
            break;
        }
        case State::Csi:
            // A byte in 0x40..0x7e is the final byte of a CSI sequence.
            if (b >= 0x40 && b <= 0x7e) {
                state = State::Ground;
                finishCsi(b, out);
            } else if (b < 0x20) {
                state = State::Ground; // broken: dropped
            } else if (seq.size() >= MaxSequence) {
                state = State::CsiSkip; // overlong: dropped up to its end
            } else {
                seq.append(char(b));
            }
            break;
        case State::CsiSkip:
            // The final byte of the dropped sequence is swallowed too.
            if (b < 0x20 || (b >= 0x40 && b <= 0x7e))
                state = State::Ground;
            break;
        }
    }
    return out;
}

void KeyDecoder::finishCsi(unsigned char final, std::vector<KeyEvent> &out)
{
    const QByteArray params = seq.mid(2);
    Key k;
    // Only parameterless letters are cursor keys; ESC [ 1 ; 5 A has parameters and comes out as a
    // Sequence.
    if (params.isEmpty() && letterKey(final, k)) {
        out.push_back(key(k));
        return;
    }
    if (final == '~') {
        bool ok = false;
        // "1;5" does not parse, so ESC [ 3 ; 5 ~ is dropped, as is an unknown number such as ESC [
        // 11 ~.
        const int n = params.toInt(&ok);
        if (ok && tildeKey(n, k))
            out.push_back(key(k));
        return;
    }
    KeyEvent e;
    e.key = Key::Sequence;
    e.seq = seq + char(final);
    out.push_back(e);
}

} // namespace trevant::demobbs
