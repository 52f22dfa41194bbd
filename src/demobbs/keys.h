#pragma once
// Turns the data bytes a telnet client sends into key events: printable and
// control bytes, Enter (CR, CR LF, CR NUL or LF, each once), Backspace
// (BS or DEL), and the cursor and editing keys of VT100 and xterm
// (ESC [ x, ESC O x, ESC [ n ~). Any other complete CSI sequence (such as a
// colour ESC [ 1 ; 31 m typed into a post) comes out whole as a Sequence,
// so the editor can keep it. A sequence split across reads is completed by
// the next read; one longer than MaxSequence bytes is dropped whole.

#include <QByteArray>

#include <vector>

namespace trevant::demobbs {

enum class Key {
    Char,       // `ch` holds the byte (printable, GBK half or control byte)
    Enter,
    Backspace,
    Delete,
    Insert,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Sequence,   // `seq` holds the whole escape sequence
};

struct KeyEvent {
    Key key = Key::Char;
    unsigned char ch = 0;
    QByteArray seq;

    bool isChar(char c) const { return key == Key::Char && ch == static_cast<unsigned char>(c); }
    // The ASCII letter `letter`, typed in either case.
    bool isLetter(char letter) const
    {
        return key == Key::Char && lower(ch) == lower(static_cast<unsigned char>(letter));
    }
    // A printable ASCII byte or a byte of a GBK character.
    bool isText() const { return key == Key::Char && ch >= 0x20 && ch != 0x7f; }

private:
    static unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
};

constexpr unsigned char ctrl(char letter)
{
    return static_cast<unsigned char>(letter & 0x1f);
}

class KeyDecoder
{
public:
    static constexpr int MaxSequence = 16;

    std::vector<KeyEvent> feed(const QByteArray &data);

private:
    enum class State { Ground, Esc, Csi, CsiSkip, Ss3 };
    void finishCsi(unsigned char final, std::vector<KeyEvent> &out);

    State state = State::Ground;
    QByteArray seq;
    bool afterCr = false;
};

} // namespace trevant::demobbs
