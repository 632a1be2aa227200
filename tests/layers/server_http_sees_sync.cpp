// Must not build: the server shares no code with the desktop program.
#include "sync/CloudClient.h"
