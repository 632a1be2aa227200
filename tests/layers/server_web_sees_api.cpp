// Builds: the pages use the API and storage.
#include "server/api/Api.h"
#include "server/storage/Storage.h"
