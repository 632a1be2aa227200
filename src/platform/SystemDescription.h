#pragma once

#include <QString>

namespace tw {

// What the diagnostics report says about the computer: the operating system with its version,
// the processor architecture and the hardware model. Each field is one line of plain text;
// "unknown" where the system does not tell. Nothing here identifies the machine or its user (no
// host name, serial number or machine id).
struct SystemDescription {
    QString operatingSystem = unknown();  // "Debian GNU/Linux 12"
    QString architecture = unknown();     // the running kernel's machine: "x86_64", "aarch64"
    QString hardwareModel = unknown();    // the maker and product name: "LENOVO 20XW0055GE"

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
