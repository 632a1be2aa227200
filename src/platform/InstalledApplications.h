#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace tw {

// An application installed for this user, as a picker offers it.
struct InstalledApplication {
    QString id;               // its identifier (on Linux the desktop entry id)
    QString name;             // the name shown for it; may be empty
    QString iconName;         // a theme icon name or an absolute path; may be empty
    bool launchable = false;  // it says which program it runs
    friend bool operator==(const InstalledApplication&, const InstalledApplication&) = default;
};

// The applications installed for this user.
class InstalledApplications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~InstalledApplications() override = default;

    // The applications a picker offers, by name.
    virtual QList<InstalledApplication> shown() const = 0;
    // Any installed application by its identifier, those a picker leaves out included.
    virtual std::optional<InstalledApplication> application(const QString& id) const = 0;

Q_SIGNALS:
    // Applications were installed or removed.
    void changed();
};

}  // namespace tw
