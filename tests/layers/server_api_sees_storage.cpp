// Must build: the API stands on the storage interface.
#include "server/storage/Storage.h"
