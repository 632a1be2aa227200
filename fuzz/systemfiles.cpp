// Feeds arbitrary bytes to the readers of the files of the system and the desktop that the
// settings read: os-release (the diagnostics' System line) and the autostart entry (launch at
// login). A value read from os-release is one line; an entry written for any program path is
// read back by the desktop entry parser as that path; nothing may crash.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/LinuxSystemDescriber.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const auto release = tw::LinuxSystemDescriber::parseOsRelease(bytes);
    for (const QString& value : release) check(!value.contains(QLatin1Char('\n')));
    const QString system = tw::LinuxSystemDescriber::operatingSystem(release);
    check(!system.contains(QLatin1Char('\n')) && !system.contains(QLatin1Char('\r')));

    (void)tw::AutostartLoginItem::statusOf(bytes);

    const QString program = QString::fromUtf8(bytes);
    if (const auto entry = tw::AutostartLoginItem::entryText(program)) {
        check(!program.contains(QLatin1Char('\n')) && !program.contains(QLatin1Char('\r')));
        check(tw::AutostartLoginItem::statusOf(*entry) == tw::LoginItem::Status::enabled);
        // An absolute path (not env's, whose words the reader skips; field codes aside, which
        // the launcher expands) reads back as itself.
        if (program.startsWith(QLatin1Char('/')) && !program.contains(QLatin1Char('%')) &&
            !program.endsWith(QLatin1String("/env"))) {
            const auto parsed = tw::parseDesktopEntry(*entry, QStringLiteral("x"), QString());
            check(parsed.entry.program == program);
        }
    }
    return 0;
}
