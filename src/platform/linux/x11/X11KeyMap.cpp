/*
 * Looks up the unmodified keysym of an X key code through Qt's XCB connection, building a fresh
 * key-symbol table on each call.
 */
#include "platform/linux/x11/X11KeyMap.h"

#include <xcb/xcb_keysyms.h>

#include "platform/linux/x11/QtXcb.h"

namespace tw {

quint32 x11BaseKeysym(quint32 keycode) {
    xcb_connection_t* connection = qtXcbConnection();
    // X key codes are 8-bit, so 0 and anything above 255 return 0 without touching the server.
    if (!connection || keycode == 0 || keycode > 255) return 0;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    if (!symbols) return 0;
    // Column 0 holds the keysym with no modifiers.
    const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols, xcb_keycode_t(keycode), 0);
    xcb_key_symbols_free(symbols);
    return keysym;
}

}  // namespace tw
