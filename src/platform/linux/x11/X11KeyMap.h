#pragma once

#include <QtGlobal>

namespace tw {

// The keysym of an X key code without modifiers (the first column of the key map), so that the
// shortcut recorder reads Shift+1 as the 1 key; 0 when Qt does not run on X or the key has none.
quint32 x11BaseKeysym(quint32 keycode);

}  // namespace tw
