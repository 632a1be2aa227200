// Must not build: the island receives the Linux objects through interfaces.
#include "platform/linux/x11/X11HotKeys.h"
