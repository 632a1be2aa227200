// Writes the system-wide native messaging host manifests an installed Tarnwhistle ships, with the
// same text the program writes into a user's browser folders:
//   tw-manifestgen HOST-EXECUTABLE OUTPUT-DIR
// writes OUTPUT-DIR/chromium/<host>.json (read by every browser of the Chromium family) and
// OUTPUT-DIR/firefox/<host>.json.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

#include "platform/linux/browser/BrowserInstalls.h"

namespace {

bool write(const QString& folder, const QByteArray& text) {
    const QString path = folder + QLatin1Char('/') + tw::browserinstalls::manifestFileName();
    QFile file(path);
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text) != text.size()) {
        std::fprintf(stderr, "tw-manifestgen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || !QDir::isAbsolutePath(args.at(1))) {
        std::fprintf(stderr, "usage: tw-manifestgen /ABSOLUTE/HOST-EXECUTABLE OUTPUT-DIR\n");
        return 2;
    }
    using tw::FocusBrowser;
    namespace bi = tw::browserinstalls;
    const QString host = args.at(1);
    const QString out = args.at(2);
    return write(out + QStringLiteral("/chromium"), bi::manifest(FocusBrowser::chromium, host)) &&
                   write(out + QStringLiteral("/firefox"),
                         bi::manifest(FocusBrowser::firefox, host))
               ? 0
               : 1;
}
