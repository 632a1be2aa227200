// Must not build: the pages know nothing of HTTP.
#include "server/http/HttpFront.h"
