#pragma once

#include "platform/InstalledApplications.h"

namespace tw {

class DesktopEntries;

// The installed applications as the desktop entries index them.
class DesktopApplications final : public InstalledApplications {
    Q_OBJECT
public:
    explicit DesktopApplications(DesktopEntries& entries, QObject* parent = nullptr);

    QList<InstalledApplication> shown() const override;
    std::optional<InstalledApplication> application(const QString& id) const override;

private:
    DesktopEntries& entries_;
};

}  // namespace tw
