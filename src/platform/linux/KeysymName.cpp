// Apart from KeyCodes.cpp: Xlib's macros (KeyPress, None, Bool) clash with the names there.
#include <QString>

#include "platform/linux/KeyCodes.h"

#include <X11/Xlib.h>

namespace tw::keycodes {

QString keysymName(quint32 keyCode) {
    const auto keysym = keysymForKeyCode(keyCode);
    if (!keysym) return {};
    const char* name = XKeysymToString(KeySym(*keysym));
    return name ? QString::fromLatin1(name) : QString();
}

}  // namespace tw::keycodes
