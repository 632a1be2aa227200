#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include "platform/SystemDescription.h"

namespace tw {

// The description of a Linux system, read below `root` ("/" on a real system; a folder that
// imitates one in the tests):
// - the operating system from etc/os-release (else usr/lib/os-release): NAME and VERSION_ID,
//   NAME alone without a version, PRETTY_NAME without a NAME;
// - the architecture from the running kernel (uname), which is what the machine runs, not what
//   the program was built for;
// - the hardware model from the firmware's DMI tables (sys/class/dmi/id: sys_vendor and
//   product_name), else the device tree's model (boards without DMI).
// Values are cut to one line of at most 100 characters.
class LinuxSystemDescriber final : public SystemDescriber {
public:
    explicit LinuxSystemDescriber(QString root = QStringLiteral("/"));

    SystemDescription describe() const override;

    // The variables of an os-release file: KEY=value lines, values unquoted and unescaped as a
    // shell would read them; comments, blank lines and malformed lines are skipped.
    static QMap<QString, QString> parseOsRelease(const QByteArray& text);
    // The operating system's text from those variables; empty when they name none.
    static QString operatingSystem(const QMap<QString, QString>& osRelease);

    static constexpr int kMaxLength = 100;

private:
    QString path(const char* relative) const;

    QString root_;
};

}  // namespace tw
