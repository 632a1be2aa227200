#pragma once

#include <QList>
#include <QString>

namespace tw {

// Which backend serves a facility of the desktop ("Shortcuts", "GlobalShortcuts portal").
struct BackendChoice {
    QString facility;
    QString backend;
    friend bool operator==(const BackendChoice&, const BackendChoice&) = default;
};

// What the diagnostics report says about the computer: the operating system with its version,
// the processor architecture and the hardware model. Each field is one line of plain text;
// "unknown" where the system does not tell. Nothing here identifies the machine or its user (no
// host name, serial number or machine id).
struct SystemDescription {
    QString operatingSystem = unknown();  // "Debian GNU/Linux 12"
    QString architecture = unknown();     // the running kernel's machine: "x86_64", "aarch64"
    QString hardwareModel = unknown();    // the maker and product name: "LENOVO 20XW0055GE"
    // The desktop session ("Wayland (KDE)") and the backends the program chose for it; empty
    // where nobody told (the line is then left out of the report).
    QString desktop;
    QList<BackendChoice> backends;

    static QString unknown() { return QStringLiteral("unknown"); }
    friend bool operator==(const SystemDescription&, const SystemDescription&) = default;
};

// Reads the description afresh at each request (a system upgraded while the program runs is
// reported with its new version).
class SystemDescriber {
public:
    virtual ~SystemDescriber() = default;
    virtual SystemDescription describe() const = 0;
};

}  // namespace tw
