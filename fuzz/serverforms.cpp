// Feeds arbitrary bytes to the decoders of what browsers send tarnwhistle-server's pages: form
// bodies, Cookie headers, User-Agent headers and time-zone names. None may crash, and each
// must hold to what it promises.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "server/web/WebForms.h"

using namespace tw::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (decodeForm(bytes, 8).size() > 8) std::abort();
    const QByteArray session = cookieValue(bytes, "__Host-tw_session");
    if (session.contains(';') || session.size() > bytes.size()) std::abort();
    const PhoneIdentity phone = phoneFromUserAgent(bytes);
    if (phone.platform != QLatin1String("ios") && phone.platform != QLatin1String("android"))
        std::abort();
    if (phone.name.isEmpty() || phone.name.size() > 40) std::abort();
    const QByteArray zone = checkedTimeZone(bytes);
    if (!zone.isEmpty() && zone != bytes) std::abort();
    return 0;
}
