/*
 * Manages a desktop-entry file in the autostart folder that starts the program at login.
 * registerItem() builds the text with entryText() and writes it atomically, and unregisterItem()
 * deletes the file. status() reads at most 64 KiB of the file and lets statusOf() decide from the
 * parsed keys whether the desktop switched it off. execWord() quotes the program path for the
 * Exec= line.
 */
#include "platform/linux/AutostartLoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/linux/DesktopEntry.h"
#include "support/AtomicFile.h"
#include "support/Paths.h"

namespace tw {

namespace {

QString entryName() {
    return QLatin1String(paths::kAppId) + QStringLiteral(".desktop");
}

}  // namespace

AutostartLoginItem::AutostartLoginItem(QString autostartFolder, QString program)
    : folder_(std::move(autostartFolder)), program_(std::move(program)) {}

AutostartLoginItem::AutostartLoginItem()
    : AutostartLoginItem(defaultFolder(), QCoreApplication::applicationFilePath()) {}

QString AutostartLoginItem::defaultFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // When the standard location is unknown, ~/.config is used.
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

QString AutostartLoginItem::entryFile() const {
    return folder_ + QLatin1Char('/') + entryName();
}

LoginItem::Status AutostartLoginItem::status() const {
    QFile file(entryFile());
    if (!file.open(QIODevice::ReadOnly)) return Status::notRegistered;
    // A file that cannot be opened, including one that does not exist, reads as not registered.
    return statusOf(file.read(64 * 1024));
}

LoginItem::Status AutostartLoginItem::statusOf(const QByteArray& text) {
    const QHash<QString, QString> keys = desktopEntryKeys(text);
    // Values are compared ignoring case, so "TRUE" also counts. A missing key gives an empty
    // string, which matches neither value.
    const auto is = [&keys](const char* key, const char* value) {
        return keys.value(QLatin1String(key)).compare(QLatin1String(value), Qt::CaseInsensitive) ==
               0;
    };
    if (is("Hidden", "true") || is("X-GNOME-Autostart-enabled", "false"))
        return Status::notRegistered;
    return Status::enabled;
}

bool AutostartLoginItem::runsFromInstalledCopy() const {
    const QFileInfo program(program_);
    // For example, /usr/bin/prog is installed only when /usr/share/applications holds the entry
    // file. An empty or relative path is never taken as installed.
    if (program_.isEmpty() || !program.isAbsolute()) return false;
    return QFileInfo::exists(QDir::cleanPath(
        program.absolutePath() + QStringLiteral("/../share/applications/") + entryName()));
}

std::optional<QString> AutostartLoginItem::registerItem() {
    const auto text = entryText(program_);
    if (!text || !writeFileAtomically(entryFile(), *text)) {
        return QStringLiteral("Could not write the startup entry %1.").arg(entryFile());
    }
    return std::nullopt;
}

std::optional<QString> AutostartLoginItem::unregisterItem() {
    QFile file(entryFile());
    // An entry that is already gone counts as unregistered, so calling this twice succeeds.
    if (!file.exists() || file.remove()) return std::nullopt;
    return QStringLiteral("Could not remove the startup entry %1.").arg(entryFile());
}

// Example: the argument a\b needs quotes because a backslash is reserved. The loop escapes it to
// a\\b, and the final replace doubles both backslashes, giving "a\\\\b".
QString AutostartLoginItem::execWord(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted so that it still forms a word.
    bool quote = argument.isEmpty();
    for (const QChar c : argument) quote = quote || reserved.contains(c) || c.isSpace() || c < u' ';
    QString word;
    if (quote) word += QLatin1Char('"');
    for (const QChar c : argument) {
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                      c == QLatin1Char('\\')))
            word += QLatin1Char('\\');
        if (c == QLatin1Char('%')) word += QLatin1Char('%');  // not a field code
        word += c;
    }
    if (quote) word += QLatin1Char('"');
    // The value is a string of the format, whose own escape is the backslash.
    word.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return word;
}

std::optional<QByteArray> AutostartLoginItem::entryText(const QString& program) {
    // A line break would end the Exec= line and start another key, so such a path gives no entry
    // and registerItem() reports a failure.
    if (program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r')))
        return std::nullopt;
    QString text = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Tarnwhistle\n"
        "Comment=Focus timer at the top of the screen\n");
    text += QStringLiteral("Exec=") + execWord(program) + QLatin1Char('\n');
    text += QStringLiteral("Icon=") + QLatin1String(paths::kAppId) + QLatin1Char('\n');
    text += QStringLiteral(
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

}  // namespace tw
