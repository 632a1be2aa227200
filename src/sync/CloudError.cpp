/*
 * Turns a CloudError into the sentence shown to the user: one fixed text for each kind, except
 * two. An HTTP failure shows the server's own message when one came with it. A transport failure
 * shows the text captured when it was made.
 */
#include "sync/CloudError.h"

#include "sync/CloudTexts.h"

namespace tw {

QString CloudError::description() const {
    switch (kind) {
        case Kind::http:
            if (failure.message) return *failure.message;
            return QStringLiteral("The Tarnwhistle website is temporarily unavailable.");
        case Kind::notConfigured:
            return cloudtexts::noWebsite();
        case Kind::notConnected:
            return QStringLiteral("This computer is not connected to the website.");
        case Kind::unreachable:
            return QStringLiteral("Could not reach the Tarnwhistle website.");
        case Kind::unauthorized:
            return QStringLiteral(
                "This computer's connection expired or was revoked. Disconnect and connect it "
                "again.");
        case Kind::insecureLink:
            return QStringLiteral("The website returned an address that is not secure.");
        case Kind::transport:
            return transportText;
    }
    // Reached only when `kind` holds a value outside the enumerators; the caller then gets an
    // empty text.
    return {};
}

}  // namespace tw
