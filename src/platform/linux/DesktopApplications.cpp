/*
 * Adapts the parsed desktop entries into the InstalledApplication list and forwards the entries'
 * changed signal as its own.
 */
#include "platform/linux/DesktopApplications.h"

#include "platform/linux/DesktopEntries.h"

namespace tw {

namespace {

InstalledApplication applicationOf(const DesktopEntry& entry) {
    // The fourth field is true only when the entry names a program.
    return {entry.id, entry.name, entry.icon, !entry.program.isEmpty()};
}

}  // namespace

DesktopApplications::DesktopApplications(DesktopEntries& entries, QObject* parent)
    : InstalledApplications(parent), entries_(entries) {
    connect(&entries_, &DesktopEntries::changed, this, &InstalledApplications::changed);
}

QList<InstalledApplication> DesktopApplications::shown() const {
    QList<InstalledApplication> out;
    for (const DesktopEntry& entry : entries_.shown()) out << applicationOf(entry);
    return out;
}

std::optional<InstalledApplication> DesktopApplications::application(const QString& id) const {
    const auto entry = entries_.entry(id);
    if (!entry) return std::nullopt;
    return applicationOf(*entry);
}

}  // namespace tw
