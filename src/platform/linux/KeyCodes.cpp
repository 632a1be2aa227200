/*
 * Translates between the stored key codes of shortcuts and X keysyms, gives the labels of named
 * keys, and turns a key press into a recorded key. Every lookup is a linear scan of the one table
 * kKeys. Lookups by code take the first row with that code, and lookups by keysym take the first
 * row with that keysym. A press travels from readKeyPress to keyCodeOf and then to recordedKey.
 * keyCodeOf tries the native keysym first and then the Qt key. recordedKey picks the label from
 * the table's name, else the keysym's character, else Qt's text, else the table keysym's
 * character, else "Key " and the code.
 */
#include "platform/linux/KeyCodes.h"

#include <QKeyEvent>
#include <Qt>
#include <array>

#include <X11/keysym.h>

namespace tw::keycodes {

namespace {

// One table row. A key code may sit in two rows (each keypad key has a digit row and a Num
// Lock-off row), and code-to-keysym lookups see only the first of them.
struct Key {
    quint32 keyCode;
    quint32 keysym;
    const char* label;  // UTF-8; null when the label comes from the key's character
};

// The ANSI layout's key codes. Letters, digits and punctuation take their label from the
// character they type; the named keys carry their label here.
constexpr std::array kKeys{
    Key{0, XK_a, nullptr},
    Key{1, XK_s, nullptr},
    Key{2, XK_d, nullptr},
    Key{3, XK_f, nullptr},
    Key{4, XK_h, nullptr},
    Key{5, XK_g, nullptr},
    Key{6, XK_z, nullptr},
    Key{7, XK_x, nullptr},
    Key{8, XK_c, nullptr},
    Key{9, XK_v, nullptr},
    Key{11, XK_b, nullptr},
    Key{12, XK_q, nullptr},
    Key{13, XK_w, nullptr},
    Key{14, XK_e, nullptr},
    Key{15, XK_r, nullptr},
    Key{16, XK_y, nullptr},
    Key{17, XK_t, nullptr},
    Key{31, XK_o, nullptr},
    Key{32, XK_u, nullptr},
    Key{34, XK_i, nullptr},
    Key{35, XK_p, nullptr},
    Key{37, XK_l, nullptr},
    Key{38, XK_j, nullptr},
    Key{40, XK_k, nullptr},
    Key{45, XK_n, nullptr},
    Key{46, XK_m, nullptr},

    Key{18, XK_1, nullptr},
    Key{19, XK_2, nullptr},
    Key{20, XK_3, nullptr},
    Key{21, XK_4, nullptr},
    Key{22, XK_6, nullptr},
    Key{23, XK_5, nullptr},
    Key{25, XK_9, nullptr},
    Key{26, XK_7, nullptr},
    Key{28, XK_8, nullptr},
    Key{29, XK_0, nullptr},

    Key{24, XK_equal, nullptr},
    Key{27, XK_minus, nullptr},
    Key{30, XK_bracketright, nullptr},
    Key{33, XK_bracketleft, nullptr},
    Key{39, XK_apostrophe, nullptr},
    Key{41, XK_semicolon, nullptr},
    Key{42, XK_backslash, nullptr},
    Key{43, XK_comma, nullptr},
    Key{44, XK_slash, nullptr},
    Key{47, XK_period, nullptr},
    Key{50, XK_grave, nullptr},

    Key{49, XK_space, "Space"},
    Key{36, XK_Return, "Return"},
    Key{48, XK_Tab, "Tab"},
    Key{51, XK_BackSpace, "Delete"},
    Key{53, XK_Escape, "Esc"},
    Key{123, XK_Left, "\u2190"},
    Key{124, XK_Right, "\u2192"},
    Key{125, XK_Down, "\u2193"},
    Key{126, XK_Up, "\u2191"},

    Key{122, XK_F1, "F1"},
    Key{120, XK_F2, "F2"},
    Key{99, XK_F3, "F3"},
    Key{118, XK_F4, "F4"},
    Key{96, XK_F5, "F5"},
    Key{97, XK_F6, "F6"},
    Key{98, XK_F7, "F7"},
    Key{100, XK_F8, "F8"},
    Key{101, XK_F9, "F9"},
    Key{109, XK_F10, "F10"},
    Key{103, XK_F11, "F11"},
    Key{111, XK_F12, "F12"},
    Key{105, XK_F13, "F13"},
    Key{107, XK_F14, "F14"},
    Key{113, XK_F15, "F15"},
    Key{106, XK_F16, "F16"},
    Key{64, XK_F17, "F17"},
    Key{79, XK_F18, "F18"},
    Key{80, XK_F19, "F19"},
    Key{90, XK_F20, "F20"},

    // The keypad, named apart from the keys they repeat. A keypad key's first keysym is its
    // Num Lock-off meaning (KP_Home for 7), which the entries after these map to the same key.
    Key{82, XK_KP_0, "Keypad 0"},
    Key{83, XK_KP_1, "Keypad 1"},
    Key{84, XK_KP_2, "Keypad 2"},
    Key{85, XK_KP_3, "Keypad 3"},
    Key{86, XK_KP_4, "Keypad 4"},
    Key{87, XK_KP_5, "Keypad 5"},
    Key{88, XK_KP_6, "Keypad 6"},
    Key{89, XK_KP_7, "Keypad 7"},
    Key{91, XK_KP_8, "Keypad 8"},
    Key{92, XK_KP_9, "Keypad 9"},
    Key{65, XK_KP_Decimal, "Keypad ."},
    Key{67, XK_KP_Multiply, "Keypad *"},
    Key{69, XK_KP_Add, "Keypad +"},
    Key{75, XK_KP_Divide, "Keypad /"},
    Key{76, XK_KP_Enter, "Keypad Enter"},
    Key{78, XK_KP_Subtract, "Keypad -"},
    Key{81, XK_KP_Equal, "Keypad ="},
    Key{82, XK_KP_Insert, "Keypad 0"},
    Key{83, XK_KP_End, "Keypad 1"},
    Key{84, XK_KP_Down, "Keypad 2"},
    Key{85, XK_KP_Next, "Keypad 3"},
    Key{86, XK_KP_Left, "Keypad 4"},
    Key{87, XK_KP_Begin, "Keypad 5"},
    Key{88, XK_KP_Right, "Keypad 6"},
    Key{89, XK_KP_Home, "Keypad 7"},
    Key{91, XK_KP_Up, "Keypad 8"},
    Key{92, XK_KP_Prior, "Keypad 9"},
    Key{65, XK_KP_Delete, "Keypad ."},

    // The key beside the left Shift on ISO keyboards, "<" on most layouts that have it.
    Key{10, XK_less, nullptr},

    // Keys that type no character: their label is "Key " and the code.
    Key{114, XK_Insert, nullptr},
    Key{115, XK_Home, nullptr},
    Key{116, XK_Prior, nullptr},
    Key{117, XK_Delete, nullptr},
    Key{119, XK_End, nullptr},
    Key{121, XK_Next, nullptr},
};

// Returns the first row with the code, or null for a code the table lacks (52, for instance). For
// keypad code 82 it returns the XK_KP_0 row, never the XK_KP_Insert row listed later.
const Key* byKeyCode(quint32 keyCode) {
    for (const Key& k : kKeys) {
        if (k.keyCode == keyCode) return &k;
    }
    return nullptr;
}

}  // namespace

// The inverse of the table through byKeyCode, so keypad codes give their digit keysym: 89 gives
// XK_KP_7, not XK_KP_Home.
std::optional<quint32> keysymForKeyCode(quint32 keyCode) {
    if (const Key* k = byKeyCode(keyCode)) return k->keysym;
    return std::nullopt;
}

// Upper-case letter keysyms are folded before the scan: XK_A (0x41) plus (XK_a - XK_A = 0x20) is
// XK_a (0x61), which finds code 0. Both XK_KP_7 and XK_KP_Home find 89, because each has its own
// row.
std::optional<quint32> keyCodeForKeysym(quint32 keysym) {
    if (keysym >= XK_A && keysym <= XK_Z) keysym += XK_a - XK_A;
    if (keysym == XK_ISO_Left_Tab) keysym = XK_Tab;
    for (const Key& k : kKeys) {
        if (k.keysym == keysym) return k.keyCode;
    }
    return std::nullopt;
}

std::optional<quint32> keysymForQtKey(int qtKey) {
    // Qt's keys for printable ASCII are their upper-case characters, which are also the keysyms.
    if (qtKey >= 0x21 && qtKey <= 0x7e) {
        const quint32 keysym = quint32(qtKey);
        // The table decides which characters count. Qt key 0x41 (A) is found through the fold and
        // returned as 0x61, the table's lower-case keysym. '!' (0x21, XK_exclam) has no row, so it
        // gives nothing.
        if (keyCodeForKeysym(keysym))
            return keysym >= XK_A && keysym <= XK_Z ? keysym + 0x20 : keysym;
        return std::nullopt;
    }
    // This relies on Qt::Key_F1..F20 and XK_F1..XK_F20 both running in consecutive order.
    // Qt::Key_F5 gives XK_F1 + 4 = XK_F5.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F20) return XK_F1 + quint32(qtKey - Qt::Key_F1);
    switch (qtKey) {
        case Qt::Key_Space:
            return XK_space;
        case Qt::Key_Return:
        // Enter arrives from the keypad but maps to XK_Return. A keypad Enter known only by its Qt
        // key is therefore recorded as code 36, not 76.
        case Qt::Key_Enter:
            return XK_Return;
        case Qt::Key_Tab:
        // Backtab is what Qt reports for Shift+Tab, so it is recorded as the Tab key (48).
        case Qt::Key_Backtab:
            return XK_Tab;
        case Qt::Key_Backspace:
            return XK_BackSpace;
        case Qt::Key_Escape:
            return XK_Escape;
        case Qt::Key_Left:
            return XK_Left;
        case Qt::Key_Right:
            return XK_Right;
        case Qt::Key_Down:
            return XK_Down;
        case Qt::Key_Up:
            return XK_Up;
        case Qt::Key_Insert:
            return XK_Insert;
        case Qt::Key_Home:
            return XK_Home;
        case Qt::Key_PageUp:
            return XK_Prior;
        case Qt::Key_Delete:
            return XK_Delete;
        case Qt::Key_End:
            return XK_End;
        case Qt::Key_PageDown:
            return XK_Next;
        default:
            return std::nullopt;
    }
}

// Gives the first row's label for the code, which covers the keypad and arrow rows as well as the
// other named keys. Rows with a null label and unknown codes give nothing.
std::optional<QString> namedKeyLabel(quint32 keyCode) {
    const Key* k = byKeyCode(keyCode);
    if (!k || !k->label) return std::nullopt;
    return QString::fromUtf8(k->label);
}

// Only the ranges 0x21-0x7e and 0xa1-0xff give a character. The space (0x20), the no-break space
// (0xa0) and every keysym above 0xff (XK_Return, XK_Insert) give an empty string. XK_semicolon
// (0x3b) gives ";".
QString keysymText(quint32 keysym) {
    // Latin-1 keysyms are their own code points.
    if ((keysym > 0x20 && keysym <= 0x7e) || (keysym >= 0xa1 && keysym <= 0xff))
        return QString(QChar(char16_t(keysym)));
    return {};
}

// Qt's text is consulted only when no base keysym was passed. A native keysym is taken as the
// better source for both the code and the label.
KeyPress readKeyPress(const QKeyEvent& event, quint32 baseKeysym) {
    KeyPress press;
    press.qtKey = event.key();
    press.keysym = baseKeysym;
    if (press.keysym == 0) {
        // Off X: the text Qt gives, when it is a plain character (with Ctrl held it is a
        // control character, which says nothing about the key).
        const QString text = event.text();
        // A single printable, non-space character only. Ctrl+A's "\x01", multi-character input and
        // a space all leave text empty.
        if (text.size() == 1 && text.at(0).isPrint() && !text.at(0).isSpace()) press.text = text;
    }
    return press;
}

// When the native keysym has no row, the Qt key is tried instead. For example, keysym 0 with
// Qt::Key_A gives keysym 0x61 and then code 0.
std::optional<quint32> keyCodeOf(const KeyPress& press) {
    if (press.keysym != 0) {
        if (const auto code = keyCodeForKeysym(press.keysym)) return code;
    }
    if (const auto keysym = keysymForQtKey(press.qtKey)) return keyCodeForKeysym(*keysym);
    return std::nullopt;
}

std::optional<RecordedKey> recordedKey(const KeyPress& press) {
    const auto keyCode = keyCodeOf(press);
    if (!keyCode) return std::nullopt;
    RecordedKey key;
    key.keyCode = *keyCode;
    // A label from the table always wins, even when the keysym or text would give a character.
    if (const auto named = namedKeyLabel(*keyCode)) {
        key.label = *named;
        return key;
    }
    // For a keysym of 0 or above 0xff, keysymText is empty, so Qt's text is tried next and then
    // the table's own keysym for the code.
    QString characters = keysymText(press.keysym);
    if (characters.isEmpty()) characters = press.text;
    if (characters.isEmpty()) {
        if (const auto keysym = keysymForKeyCode(*keyCode)) characters = keysymText(*keysym);
    }
    // Code 114 (Insert, XK_Insert above 0xff) gets no character from any source and is labelled
    // "Key 114". Code 0 with keysym XK_a is labelled "A".
    key.label = characters.isEmpty() ? QStringLiteral("Key ") + QString::number(*keyCode)
                                     : characters.toUpper();
    return key;
}

// Reads the event and records it in one step; baseKeysym has the same meaning as in readKeyPress.
std::optional<RecordedKey> recordedKey(const QKeyEvent& event, quint32 baseKeysym) {
    return recordedKey(readKeyPress(event, baseKeysym));
}

}  // namespace tw::keycodes
