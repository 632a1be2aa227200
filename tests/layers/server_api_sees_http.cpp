// Must not build: the API knows nothing of HTTP.
#include "server/http/HttpFront.h"
