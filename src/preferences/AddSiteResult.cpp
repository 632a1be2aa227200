/*
 * Turns the outcome of adding a blocked site or a hidden app into the text shown to the user, or
 * no text when the entry was added.
 */
#include "preferences/AddSiteResult.h"

#include "support/Plural.h"

namespace tw {

std::optional<QString> blockedSiteMessage(const AddSiteResult& result) {
    switch (result.kind) {
        case AddSiteResult::Kind::added:
            return std::nullopt;
        case AddSiteResult::Kind::duplicate:
            return QStringLiteral("That site is already in the list.");
        case AddSiteResult::Kind::invalid:
            return QStringLiteral(
                "Enter a domain or path, such as example.com or youtube.com/shorts.");
        case AddSiteResult::Kind::limit:
            // The wording is chosen by result.limitCount, which is also passed for the %n in both
            // texts.
            return plural(result.limitCount,
                          u"The limit is %n blocked site. Remove it to add another.",
                          u"The limit is %n blocked sites. Remove one to add another.");
    }
    // Reached only for a kind outside the listed enum values, which gets no message.
    return std::nullopt;
}

std::optional<QString> hiddenAppMessage(const AddSiteResult& result, const QString& name) {
    switch (result.kind) {
        case AddSiteResult::Kind::added:
            return std::nullopt;
        case AddSiteResult::Kind::duplicate:
            // The app is named by the display name the caller passes in.
            return name + QStringLiteral(" is already in the list.");
        case AddSiteResult::Kind::invalid:
            return QStringLiteral("That doesn't look like an app.");
        case AddSiteResult::Kind::limit:
            return plural(result.limitCount,
                          u"The limit is %n hidden app. Remove it to add another.",
                          u"The limit is %n hidden apps. Remove one to add another.");
    }
    return std::nullopt;
}

}  // namespace tw
