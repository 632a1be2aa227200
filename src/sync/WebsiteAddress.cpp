/*
 * Decides the address in use from the user's preference and the build's packaged address, and
 * repeats that decision whenever the preference changes. update writes url_ and source_ together.
 * The constructor runs update once, then reruns it on each preference change and emits changed
 * only when the resulting URL differs.
 */
#include "sync/WebsiteAddress.h"

#include "preferences/AppPreferences.h"
#include "sync/CloudConfiguration.h"

namespace tw {

WebsiteAddress::WebsiteAddress(std::optional<QUrl> packaged, AppPreferences& preferences,
                               QObject* parent)
    : QObject(parent), preferences_(preferences) {
    if (packaged) packaged_ = cloudconfig::websiteURL(packaged->toString());
    update();
    connect(&preferences_, &AppPreferences::websiteAddressChanged, this, [this] {
        const std::optional<QUrl> before = url_;
        update();
        // A preference edit that leaves the resolved URL the same stays silent.
        if (url_ != before) Q_EMIT changed();
    });
}

QString WebsiteAddress::sourceName(Source source) {
    switch (source) {
        case Source::packaged:
            return QStringLiteral("packaged");
        case Source::user:
            return QStringLiteral("set by the user");
        case Source::none:
            break;
    }
    return QStringLiteral("none");
}

void WebsiteAddress::update() {
    if (const auto own = cloudconfig::websiteURL(preferences_.websiteAddress())) {
        url_ = own;
        source_ = Source::user;
    } else if (packaged_) {
        url_ = packaged_;
        source_ = Source::packaged;
    } else {
        url_.reset();
        source_ = Source::none;
    }
}

}  // namespace tw
