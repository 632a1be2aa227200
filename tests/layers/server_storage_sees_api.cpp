// Must not build: storage is below the API.
#include "server/api/Api.h"
