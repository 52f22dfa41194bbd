// Keyboard side of the terminal control: Qt keys become PC set-1 scan codes
// (so key files keep their meaning), looked up in the function-key table;
// the terminal's own keys win over menu shortcuts while it has the focus.

#include "terminal/emulvt.h"

#include "terminal/gbk.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

namespace trevant {

namespace {

// One row of the scan table. gather takes the first row whose key matches and whose keypad field
// is -1 or equals the event's keypad flag. A key can therefore have two rows with opposite keypad
// values: Key_7 gives 0x08 on the main row and 0x47 on the keypad.
struct ScanEntry {
    int key;
    int keypad; // 1: only with the keypad modifier, 0: only without, -1: either
    uint8_t scan;
    // Marks the extended variant of a scan code. Two keys can share a scan code and differ only
    // here, such as Return (0x1C) and keypad Enter (0x1C, extended), and the function-key table
    // tells them apart by this flag.
    bool ext;
};

// Qt key -> scan code and extended flag of a US PC keyboard. Shifted
// symbols share the scan code of their key.
constexpr ScanEntry ScanTable[] = {
    {Qt::Key_Escape, -1, 0x01, false},
    {Qt::Key_1, 0, 0x02, false}, {Qt::Key_Exclam, -1, 0x02, false},
    {Qt::Key_2, 0, 0x03, false}, {Qt::Key_At, -1, 0x03, false},
    {Qt::Key_3, 0, 0x04, false}, {Qt::Key_NumberSign, -1, 0x04, false},
    {Qt::Key_4, 0, 0x05, false}, {Qt::Key_Dollar, -1, 0x05, false},
    {Qt::Key_5, 0, 0x06, false}, {Qt::Key_Percent, -1, 0x06, false},
    {Qt::Key_6, 0, 0x07, false}, {Qt::Key_AsciiCircum, -1, 0x07, false},
    {Qt::Key_7, 0, 0x08, false}, {Qt::Key_Ampersand, -1, 0x08, false},
    {Qt::Key_8, 0, 0x09, false}, {Qt::Key_Asterisk, 0, 0x09, false},
    {Qt::Key_9, 0, 0x0A, false}, {Qt::Key_ParenLeft, -1, 0x0A, false},
    {Qt::Key_0, 0, 0x0B, false}, {Qt::Key_ParenRight, -1, 0x0B, false},
    {Qt::Key_Minus, 0, 0x0C, false}, {Qt::Key_Underscore, -1, 0x0C, false},
    {Qt::Key_Equal, -1, 0x0D, false}, {Qt::Key_Plus, 0, 0x0D, false},
    {Qt::Key_Backspace, -1, 0x0E, false},
    {Qt::Key_Tab, -1, 0x0F, false}, {Qt::Key_Backtab, -1, 0x0F, false},
    {Qt::Key_Q, -1, 0x10, false}, {Qt::Key_W, -1, 0x11, false}, {Qt::Key_E, -1, 0x12, false},
    {Qt::Key_R, -1, 0x13, false}, {Qt::Key_T, -1, 0x14, false}, {Qt::Key_Y, -1, 0x15, false},
    {Qt::Key_U, -1, 0x16, false}, {Qt::Key_I, -1, 0x17, false}, {Qt::Key_O, -1, 0x18, false},
    {Qt::Key_P, -1, 0x19, false},
    {Qt::Key_BracketLeft, -1, 0x1A, false}, {Qt::Key_BraceLeft, -1, 0x1A, false},
    {Qt::Key_BracketRight, -1, 0x1B, false}, {Qt::Key_BraceRight, -1, 0x1B, false},
    {Qt::Key_Return, -1, 0x1C, false}, {Qt::Key_Enter, -1, 0x1C, true},
    {Qt::Key_Control, -1, 0x1D, false},
    {Qt::Key_A, -1, 0x1E, false}, {Qt::Key_S, -1, 0x1F, false}, {Qt::Key_D, -1, 0x20, false},
    {Qt::Key_F, -1, 0x21, false}, {Qt::Key_G, -1, 0x22, false}, {Qt::Key_H, -1, 0x23, false},
    {Qt::Key_J, -1, 0x24, false}, {Qt::Key_K, -1, 0x25, false}, {Qt::Key_L, -1, 0x26, false},
    {Qt::Key_Semicolon, -1, 0x27, false}, {Qt::Key_Colon, -1, 0x27, false},
    {Qt::Key_Apostrophe, -1, 0x28, false}, {Qt::Key_QuoteDbl, -1, 0x28, false},
    {Qt::Key_QuoteLeft, -1, 0x29, false}, {Qt::Key_AsciiTilde, -1, 0x29, false},
    {Qt::Key_Shift, -1, 0x2A, false},
    {Qt::Key_Backslash, -1, 0x2B, false}, {Qt::Key_Bar, -1, 0x2B, false},
    {Qt::Key_Z, -1, 0x2C, false}, {Qt::Key_X, -1, 0x2D, false}, {Qt::Key_C, -1, 0x2E, false},
    {Qt::Key_V, -1, 0x2F, false}, {Qt::Key_B, -1, 0x30, false}, {Qt::Key_N, -1, 0x31, false},
    {Qt::Key_M, -1, 0x32, false},
    {Qt::Key_Comma, -1, 0x33, false}, {Qt::Key_Less, -1, 0x33, false},
    {Qt::Key_Period, 0, 0x34, false}, {Qt::Key_Greater, -1, 0x34, false},
    {Qt::Key_Slash, 0, 0x35, false}, {Qt::Key_Question, -1, 0x35, false},
    {Qt::Key_Slash, 1, 0x35, true},
    {Qt::Key_Asterisk, 1, 0x37, false},
    {Qt::Key_Alt, -1, 0x38, false}, {Qt::Key_AltGr, -1, 0x38, true},
    {Qt::Key_Space, -1, 0x39, false},
    {Qt::Key_CapsLock, -1, 0x3A, false},
    {Qt::Key_F1, -1, 0x3B, false}, {Qt::Key_F2, -1, 0x3C, false}, {Qt::Key_F3, -1, 0x3D, false},
    {Qt::Key_F4, -1, 0x3E, false}, {Qt::Key_F5, -1, 0x3F, false}, {Qt::Key_F6, -1, 0x40, false},
    {Qt::Key_F7, -1, 0x41, false}, {Qt::Key_F8, -1, 0x42, false}, {Qt::Key_F9, -1, 0x43, false},
    {Qt::Key_F10, -1, 0x44, false},
    {Qt::Key_NumLock, -1, 0x45, false}, {Qt::Key_ScrollLock, -1, 0x46, false},
    // Navigation keys: the keypad's (Num Lock off) are not extended.
    {Qt::Key_Home, 1, 0x47, false}, {Qt::Key_Home, 0, 0x47, true},
    {Qt::Key_Up, 1, 0x48, false}, {Qt::Key_Up, 0, 0x48, true},
    {Qt::Key_PageUp, 1, 0x49, false}, {Qt::Key_PageUp, 0, 0x49, true},
    {Qt::Key_Minus, 1, 0x4A, false},
    {Qt::Key_Left, 1, 0x4B, false}, {Qt::Key_Left, 0, 0x4B, true},
    {Qt::Key_Clear, -1, 0x4C, false},
    {Qt::Key_Right, 1, 0x4D, false}, {Qt::Key_Right, 0, 0x4D, true},
    {Qt::Key_Plus, 1, 0x4E, false},
    {Qt::Key_End, 1, 0x4F, false}, {Qt::Key_End, 0, 0x4F, true},
    {Qt::Key_Down, 1, 0x50, false}, {Qt::Key_Down, 0, 0x50, true},
    {Qt::Key_PageDown, 1, 0x51, false}, {Qt::Key_PageDown, 0, 0x51, true},
    {Qt::Key_Insert, 1, 0x52, false}, {Qt::Key_Insert, 0, 0x52, true},
    {Qt::Key_Delete, 1, 0x53, false}, {Qt::Key_Delete, 0, 0x53, true},
    {Qt::Key_7, 1, 0x47, false}, {Qt::Key_8, 1, 0x48, false}, {Qt::Key_9, 1, 0x49, false},
    {Qt::Key_4, 1, 0x4B, false}, {Qt::Key_5, 1, 0x4C, false}, {Qt::Key_6, 1, 0x4D, false},
    {Qt::Key_1, 1, 0x4F, false}, {Qt::Key_2, 1, 0x50, false}, {Qt::Key_3, 1, 0x51, false},
    {Qt::Key_0, 1, 0x52, false}, {Qt::Key_Period, 1, 0x53, false},
    {Qt::Key_F11, -1, 0x57, false}, {Qt::Key_F12, -1, 0x58, false},
    {Qt::Key_Meta, -1, 0x5B, true}, {Qt::Key_Super_L, -1, 0x5B, true},
    {Qt::Key_Super_R, -1, 0x5C, true}, {Qt::Key_Menu, -1, 0x5D, true},
    {Qt::Key_Print, -1, 0x37, true},
};

// What gather learns from one event. scan stays 0 when the key has no row in ScanTable, and
// callers treat 0 as "no scan code".
struct KeyInfo {
    int virtKey = 0;
    TShiftState shift = 0;
    bool capsLock = false;
    uint8_t scan = 0;
    bool ext = false;
    bool modifierKey = false;
};

// Builds the shift state from Qt's modifiers, then finds the scan code by a linear search of
// ScanTable. For example, Home with the keypad modifier matches {Key_Home, 1} and gives 0x47 not
// extended; without the modifier it gives 0x47 extended.
KeyInfo gather(const QKeyEvent *e)
{
    KeyInfo k;
    k.virtKey = e->key();
    const Qt::KeyboardModifiers m = e->modifiers();
    if (m & Qt::ShiftModifier)
        k.shift |= ssShift;
    if (m & Qt::ControlModifier)
        k.shift |= ssCtrl;
    if (m & Qt::AltModifier)
        k.shift |= ssAlt;
    // Qt sets the keypad modifier for keypad keys whatever the Num Lock state, which is what lets
    // the table tell keypad digits and arrows from the main ones.
    const bool keypad = m & Qt::KeypadModifier;
    for (const ScanEntry &s : ScanTable) {
        if (s.key == k.virtKey && (s.keypad < 0 || s.keypad == int(keypad))) {
            k.scan = s.scan;
            k.ext = s.ext;
            break;
        }
    }
    // Qt reports no Caps Lock state; a letter's case tells it.
    if (k.virtKey >= Qt::Key_A && k.virtKey <= Qt::Key_Z && e->text().size() == 1) {
        const QChar c = e->text().at(0);
        if (c.isLetter())
            k.capsLock = c.isUpper() != bool(k.shift & ssShift);
    }
    // Keys flagged here never reach the function-key table in HandleKey, make WouldHandleKey
    // answer false, and have their text left untyped by keyPressEvent.
    switch (k.virtKey) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_AltGr:
    case Qt::Key_Meta: case Qt::Key_Super_L: case Qt::Key_Super_R: case Qt::Key_CapsLock:
    case Qt::Key_NumLock: case Qt::Key_ScrollLock:
        k.modifierKey = true;
        break;
    default:
        break;
    }
    return k;
}

// The eight cursor and page keys. For these keys HandleKey retries the table with the extended
// flag forced on, so the keypad's non-extended versions find the same entries.
bool isNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_End: case Qt::Key_Home:
    case Qt::Key_Left: case Qt::Key_Up: case Qt::Key_Right: case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

// Keys of the view rather than the host: Shift+Page Up/Down read the
// history a page at a time; Ctrl+Plus, Ctrl+Minus and Ctrl+0 zoom the cells
// of a terminal that fits its window. A definition in the key table wins.
enum class ViewKey { None, PageBack, PageForward, ZoomIn, ZoomOut, ZoomFit };

// Paging needs Shift alone, because the comparison is with ssShift exactly, so Ctrl+Shift+Page Up
// does not page. Zooming needs a fitting terminal, Ctrl and no Alt. Shift may be held, so both
// Ctrl+= and Ctrl+Shift+= (reported as Key_Plus) zoom in.
ViewKey viewKeyOf(const KeyInfo &k, bool fitting)
{
    if (k.shift == ssShift && k.virtKey == Qt::Key_PageUp)
        return ViewKey::PageBack;
    if (k.shift == ssShift && k.virtKey == Qt::Key_PageDown)
        return ViewKey::PageForward;
    if (!fitting || !(k.shift & ssCtrl) || (k.shift & ssAlt))
        return ViewKey::None;
    switch (k.virtKey) {
    case Qt::Key_Plus: case Qt::Key_Equal: return ViewKey::ZoomIn;
    case Qt::Key_Minus: return ViewKey::ZoomOut;
    case Qt::Key_0: return ViewKey::ZoomFit;
    default: return ViewKey::None;
    }
}

// The byte that a key without a table entry sends. 0 means "not such a key", which is safe because
// none of these keys maps to 0.
unsigned char plainKeyChar(int key)
{
    switch (key) {
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Return: case Qt::Key_Enter: return 0x0D;
    default: return 0;
    }
}

} // namespace

// Replaces the whole table, so anything loaded by LoadFuncKey is lost.
void TCustomEmulVT::InitFuncKeyTable()
{
    FuncKeys = DefaultFuncKeyTable();
}

// Reads definitions from a file into FuncKeys. The result and any error text are whatever
// FileToFKeys reports.
bool TCustomEmulVT::LoadFuncKey(const QString &fileName, QString *error)
{
    return FileToFKeys(FuncKeys, fileName, error);
}

// A matching entry always consumes the key and returns true, even when its action is not faSend
// and no OnFuncAction handler is set.
bool TCustomEmulVT::ProcessFKeys(unsigned char scanCode, TShiftState shift, bool ext)
{
    const TFuncKey *k = FindFKey(FuncKeys, scanCode, shift, ext);
    if (!k)
        return false;
    // faSend entries send their bytes through DoKeyBuffer. They therefore get the same per-byte
    // echo as typed keys, unless OnKeyBuffer takes them.
    if (k->Act == faSend)
        DoKeyBuffer(k->Value.constData(), int(k->Value.size()));
    else if (OnFuncAction)
        OnFuncAction(this, *k);
    return true;
}

// When OnKeyBuffer is set it gets the whole buffer at once, and neither OnKeyPress nor local echo
// runs for those bytes.
void TCustomEmulVT::DoKeyBuffer(const char *buffer, int len)
{
    if (OnKeyBuffer) {
        OnKeyBuffer(this, buffer, len);
        return;
    }
    for (int i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(buffer[i]);
        KeyPress(c);
    }
}

// The byte is passed by reference, so OnKeyPress may change it, and local echo then writes the
// changed byte. Without AutoRepaint the echo would not appear until the next repaint, which is why
// UpdateScreen is called.
void TCustomEmulVT::KeyPress(unsigned char &key)
{
    if (OnKeyPress)
        OnKeyPress(this, key);
    if (LocalEcho) {
        WriteChar(key);
        if (!AutoRepaint)
            UpdateScreen();
    }
}

// Tries each stage in turn, and the first stage that takes the key ends the search: OnKeyDown, the
// function-key table, view keys, control characters, navigation keys again as extended, and
// letters. Returning false leaves the key to keyPressEvent, which types its text.
bool TCustomEmulVT::HandleKey(QKeyEvent *e)
{
    KeyInfo k = gather(e);
    if (k.shift & ssAlt)
        return false; // Alt combinations belong to the window and its menus
    if (OnKeyDown) {
        OnKeyDown(this, k.virtKey, k.shift, k.capsLock, k.scan, k.ext);
        // OnKeyDown receives virtKey by reference. A handler that sets it to 0 swallows the key.
        if (k.virtKey == 0)
            return true;
    }
    // The table is consulted before viewKeyOf, so a definition for Shift+Page Up or Ctrl+Plus
    // replaces the built-in action.
    if (!k.modifierKey && k.scan != 0 && ProcessFKeys(k.scan, k.shift, k.ext))
        return true;
    switch (viewKeyOf(k, FitToWindow)) {
    case ViewKey::PageBack: SetTopLine(TopLine - VisibleRows()); return true;
    case ViewKey::PageForward: SetTopLine(TopLine + VisibleRows()); return true;
    case ViewKey::ZoomIn: Zoom(1); return true;
    case ViewKey::ZoomOut: Zoom(-1); return true;
    // Zoom(0) returns the cells to the size that fits the window.
    case ViewKey::ZoomFit: Zoom(0); return true;
    case ViewKey::None: break;
    }

    unsigned char ch = 0;
    bool handled = false;
    if (const unsigned char c = plainKeyChar(k.virtKey)) {
        ch = c;
        handled = true;
    } else if (isNavigationKey(k.virtKey)) {
        // The keypad's keys (not extended) find the extended keys' entries.
        if (k.scan != 0 && ProcessFKeys(k.scan, k.shift, true))
            return true;
    } else if (k.virtKey >= Qt::Key_A && k.virtKey <= Qt::Key_Z) {
        // Qt's key codes for A..Z equal ASCII 'A'..'Z'. With Ctrl, 'C' (0x43) & 0x1F gives 0x03.
        // With neither Caps Lock nor Shift, 0x43 | 0x20 gives 'c'. Any other combination sends the
        // uppercase letter.
        const unsigned char letter = static_cast<unsigned char>(k.virtKey);
        if (k.shift & ssCtrl)
            ch = letter & 0x1F;
        else if (!k.capsLock && !(k.shift & ssShift))
            ch = letter | 0x20;
        else
            ch = letter;
        handled = true;
    }
    if (handled && ch != 0)
        KeyPress(ch);
    // A navigation key without a table entry returns false here. So does any key not covered
    // above, such as digits or punctuation.
    return handled;
}

// The side-effect-free twin of HandleKey, used to claim a key before Qt can fire a menu shortcut.
// It must agree with HandleKey and keyPressEvent about what the terminal takes, or keys will reach
// neither. OnKeyDown is not consulted, and modifier keys are refused.
bool TCustomEmulVT::WouldHandleKey(QKeyEvent *e) const
{
    const KeyInfo k = gather(e);
    if (k.shift & ssAlt || k.modifierKey)
        return false;
    if (k.scan != 0 && FindFKey(FuncKeys, k.scan, k.shift, k.ext))
        return true;
    if (viewKeyOf(k, FitToWindow) != ViewKey::None)
        return true;
    if (plainKeyChar(k.virtKey))
        return true;
    if (isNavigationKey(k.virtKey))
        return k.scan != 0 && FindFKey(FuncKeys, k.scan, k.shift, true);
    if (k.virtKey >= Qt::Key_A && k.virtKey <= Qt::Key_Z)
        return true;
    // Keys that keyPressEvent would type as text. Ctrl combinations are left to the shortcuts
    // here.
    return !(k.shift & ssCtrl) && !e->text().isEmpty();
}

bool TCustomEmulVT::event(QEvent *event)
{
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead of
    // triggering a shortcut with the same sequence.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (WouldHandleKey(ke)) {
            ke->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool TCustomEmulVT::focusNextPrevChild(bool)
{
    // Refusing focus moves keeps Tab and Backtab from leaving the control, so they arrive in
    // keyPressEvent.
    return false; // Tab belongs to the host
}

void TCustomEmulVT::keyPressEvent(QKeyEvent *e)
{
    if (HandleKey(e)) {
        e->accept();
        return;
    }
    const QString text = e->text();
    // Text from keys HandleKey refused goes out as GBK. Alt combinations and modifier keys are
    // ignored so the parent window sees them.
    if (!(e->modifiers() & Qt::AltModifier) && !text.isEmpty() && !gather(e).modifierKey) {
        TypeText(text);
        e->accept();
        return;
    }
    e->ignore();
}

void TCustomEmulVT::TypeText(const QString &text)
{
    // Characters go out as GBK bytes, one KeyPress each; a text with a
    // character GBK cannot hold goes out not at all, rather than with a "?"
    // the user never typed.
    const QString missing = gbk::unencodable(text);
    // OnInputRejected receives only the characters GBK lacks, and nothing of the text is sent.
    if (!missing.isEmpty()) {
        if (OnInputRejected)
            OnInputRejected(this, missing);
        return;
    }
    const QByteArray bytes = gbk::encode(text);
    for (char b : bytes) {
        unsigned char c = static_cast<unsigned char>(b);
        KeyPress(c);
    }
}

QVariant TCustomEmulVT::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The input method's candidate window opens at the cursor cell, where
    // the text being composed starts.
    if (query == Qt::ImCursorRectangle) {
        const TPreeditPlace at = PreeditPlace();
        // The rectangle is one cell wide at the preedit column and one line high, in widget
        // pixels.
        return QRect(CellX(at.Col), RowY(at.WinRow), DrawCharWidth(at.Col), DrawLineHeight(0));
    }
    return QWidget::inputMethodQuery(query);
}

void TCustomEmulVT::inputMethodEvent(QInputMethodEvent *e)
{
    // Committed text is typed before the preedit is updated, so a commit followed by new
    // composition is handled within one event.
    if (!e->commitString().isEmpty())
        TypeText(e->commitString());
    // What is being composed (the pinyin typed so far) is only shown.
    int cursor = -1;
    // cursor stays -1 when the input method sends no visible cursor (a Cursor attribute with
    // length 0).
    for (const QInputMethodEvent::Attribute &a : e->attributes())
        if (a.type == QInputMethodEvent::Cursor && a.length > 0)
            cursor = a.start;
    SetPreedit(e->preeditString(), cursor);
    e->accept();
}

} // namespace trevant
