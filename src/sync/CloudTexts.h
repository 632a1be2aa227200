/*
 * Each function returns one fixed user-facing sentence, built at compile time with QStringLiteral.
 * None of them takes arguments or keeps state, so the caller picks the sentence that fits its
 * situation. The situations covered include a build with no website, a keyring that cannot be read
 * or written, a revoked connection, an unreadable reply and a timeout. One sentence is a fragment
 * meant to follow another message, and a few label the field where a custom address is entered.
 */
#pragma once

#include <QString>

// The sentences the website client shows under the sync switch.
namespace tw::cloudtexts {

// A build made without a website address: nothing here can connect.
inline QString noWebsite() {
    return QStringLiteral(
        "This build of Tarnwhistle has no website, so history sync is unavailable. Your history "
        "stays on this computer.");
}
// This is the phone-pairing counterpart of noWebsite. It points to phone alerts as still usable,
// because they need no website.
inline QString noWebsiteForPhones() {
    return QStringLiteral(
        "This build of Tarnwhistle has no website, so phones cannot be connected here. Phone "
        "alerts through ntfy work without one.");
}
inline QString connectPrompt() {
    return QStringLiteral("Connect your computer to view history on the website.");
}
// Reading and writing the keyring fail with separate sentences, so the user can tell whether to
// reconnect or simply try again.
inline QString unreadableKeyring() {
    return QStringLiteral(
        "Could not read sync credentials from the keyring. Unlock your keyring and reconnect.");
}
inline QString unwritableKeyring() {
    return QStringLiteral(
        "Could not save sync credentials in the keyring. Unlock your keyring and try again.");
}
inline QString connectedAtStart() {
    return QStringLiteral("Connected. History syncs automatically.");
}
inline QString stillWorking() {
    return QStringLiteral("Still working on the last request. Try again in a moment.");
}
inline QString newIdentity() {
    return QStringLiteral("This computer got a new sync identity. Connecting…");
}
inline QString preparingHistory() {
    return QStringLiteral("Connected. Preparing your history…");
}
inline QString syncStopped() {
    return QStringLiteral("Sync stopped on this computer. Synced history is kept.");
}
inline QString syncOffKeyringKept() {
    // This is used when turning sync off could not delete the stored credential, so the website
    // still has to revoke this computer.
    return QStringLiteral(
        "Sync is off. Could not remove the old keyring credential; revoke this computer on the "
        "website.");
}
inline QString revoked() {
    return QStringLiteral(
        "This computer's connection expired or was revoked. Turn sync on again to reconnect.");
}
inline QString unreadableReply() {
    return QStringLiteral("The website sent an answer this computer could not read.");
}
inline QString noBrowser() {
    return QStringLiteral("Could not open the website in your browser.");
}
inline QString timedOut() {
    return QStringLiteral("The request timed out.");
}
inline QString firstDayPrompt() {
    return QStringLiteral("Connected. Start a focus session to sync your first day.");
}
// Follows the failure's own description.
inline QString historyKept() {
    // The leading space lets the caller append this directly after another sentence without adding
    // a separator.
    return QStringLiteral(" History stays on this computer and retries in a moment.");
}
inline QString scanPairingCode() {
    return QStringLiteral("Scan the code on your phone, or type it in.");
}
// The field where the user names their own website.
inline QString websiteAddressLabel() {
    return QStringLiteral("Website address");
}
inline QString websiteAddressCaption() {
    return QStringLiteral(
        "To sync with your own Tarnwhistle server, enter its address. Leave it empty to use the "
        "website this build came with, if it has one.");
}
inline QString websiteAddressError() {
    // The example shows the accepted form: the https scheme and a host, with nothing after the
    // host.
    return QStringLiteral(
        "Enter an https address without a path, such as https://tarnwhistle.example.org.");
}
inline QString deviceNotRemovable() {
    return QStringLiteral("This device cannot be removed from here; remove it on the website.");
}

}  // namespace tw::cloudtexts
