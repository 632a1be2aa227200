/*
 * Builds a SystemDescription of the operating system, the architecture and the hardware model.
 * Files are read below root_, and the architecture comes from uname. os-release text goes through
 * parseOsRelease into a key/value map, and operatingSystem then builds the display string from
 * that map. Every value passes through oneLine, so it is one line of at most kMaxLength
 * characters. orUnknown then substitutes SystemDescription::unknown() for an empty result. File
 * reads stop at kMaxFileSize bytes, and a missing or unreadable file counts as empty.
 */
#include "platform/linux/LinuxSystemDescriber.h"

#include <sys/utsname.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <optional>

namespace tw {

namespace {

// Firmware and release files are short; anything longer is not what it claims to be.
constexpr qint64 kMaxFileSize = 16 * 1024;

// Gives an empty array when the file cannot be opened. A longer file is cut to its first
// kMaxFileSize (16384) bytes rather than rejected.
QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(kMaxFileSize);
}

// One line of plain text: control characters (line breaks, tabs, NULs) become spaces, runs of
// white space one space, and the text is cut to the limit.
QString oneLine(QString text) {
    // Control characters become spaces before simplified(). A trailing NUL, or an embedded line
    // break, then collapses into ordinary spacing.
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    text = text.simplified();
    // The trim after the cut removes a space that may end up at position 100, so the result can be
    // shorter than the limit.
    if (text.size() > LinuxSystemDescriber::kMaxLength) {
        text.truncate(LinuxSystemDescriber::kMaxLength);
        text = text.trimmed();
    }
    return text;
}

QString orUnknown(const QString& text) {
    return text.isEmpty() ? SystemDescription::unknown() : text;
}

// Only upper-case ASCII letters, digits and '_' pass. A line such as "name=x" is skipped as
// malformed.
bool isKeyCharacter(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
}

// A value as the shell reads it: unquoted, in double quotes (where \ escapes $ " ` and \) or in
// single quotes (taken literally). None for an unterminated quote.
std::optional<QString> unquote(QStringView value) {
    // Quoted and unquoted pieces join up as in the shell: a'b c'd gives "ab cd", and "x \"y\""
    // gives x "y".
    QString out;
    qsizetype i = 0;
    while (i < value.size()) {
        const QChar c = value[i];
        if (c == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < value.size()) {
                const QChar d = value[i];
                if (d == QLatin1Char('"')) {
                    closed = true;
                    ++i;
                    break;
                }
                // Inside double quotes a backslash escapes only $ " ` and \. In "a\nb" the
                // backslash is kept along with the n.
                if (d == QLatin1Char('\\') && i + 1 < value.size() &&
                    QStringLiteral("$\"`\\").contains(value[i + 1])) {
                    out += value[i + 1];
                    i += 2;
                    continue;
                }
                out += d;
                ++i;
            }
            if (!closed) return std::nullopt;
        } else if (c == QLatin1Char('\'')) {
            const qsizetype end = value.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0) return std::nullopt;
            out += value.mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            out += value[i + 1];
            i += 2;
        } else if (c.isSpace()) {
            // Whatever follows unquoted white space is dropped: NAME=Foo bar gives "Foo".
            break;  // an unquoted value ends at white space
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace

LinuxSystemDescriber::LinuxSystemDescriber(QString root) : root_(std::move(root)) {}

QString LinuxSystemDescriber::path(const char* relative) const {
    return QDir(root_).filePath(QString::fromLatin1(relative));
}

// The text is read as UTF-8. QMap::insert replaces an earlier value, so for a key that appears
// twice the last valid line wins.
QMap<QString, QString> LinuxSystemDescriber::parseOsRelease(const QByteArray& text) {
    QMap<QString, QString> values;
    const QString decoded = QString::fromUtf8(text);
    for (QStringView line : QStringView(decoded).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A result of -1 means the line has no '=', and 0 means the key is empty; both lines are
        // skipped.
        if (equals <= 0) continue;
        const QStringView key = line.left(equals);
        if (!std::all_of(key.begin(), key.end(), isKeyCharacter)) continue;
        // A line whose value has an unterminated quote is skipped entirely, not stored as empty.
        if (const auto value = unquote(line.mid(equals + 1))) values.insert(key.toString(), *value);
    }
    return values;
}

// NAME=Example with VERSION_ID=2 gives "Example 2", and NAME alone gives "Example". PRETTY_NAME is
// used only when NAME is empty or missing. The joined text goes through oneLine again because the
// joining can pass 100 characters.
QString LinuxSystemDescriber::operatingSystem(const QMap<QString, QString>& osRelease) {
    const QString name = oneLine(osRelease.value(QStringLiteral("NAME")));
    const QString version = oneLine(osRelease.value(QStringLiteral("VERSION_ID")));
    if (!name.isEmpty())
        return oneLine(version.isEmpty() ? name : name + QLatin1Char(' ') + version);
    return oneLine(osRelease.value(QStringLiteral("PRETTY_NAME")));
}

SystemDescription LinuxSystemDescriber::describe() const {
    SystemDescription d;

    // The usr/lib copy is read only when the etc file is missing, unreadable or empty.
    QByteArray release = readSmallFile(path("etc/os-release"));
    if (release.isEmpty()) release = readSmallFile(path("usr/lib/os-release"));
    d.operatingSystem = orUnknown(operatingSystem(parseOsRelease(release)));

    struct utsname names {};
    // When uname fails, architecture keeps whatever SystemDescription sets by default.
    if (::uname(&names) == 0)
        d.architecture = orUnknown(oneLine(QString::fromLatin1(names.machine)));

    const QString vendor =
        oneLine(QString::fromUtf8(readSmallFile(path("sys/class/dmi/id/sys_vendor"))));
    const QString product =
        oneLine(QString::fromUtf8(readSmallFile(path("sys/class/dmi/id/product_name"))));
    // A space is placed only between two non-empty parts. When one part is empty, the other stands
    // alone.
    QString model = vendor.isEmpty() || product.isEmpty() ? vendor + product
                                                          : vendor + QLatin1Char(' ') + product;
    if (model.isEmpty()) {
        // The device tree's model is used only when both DMI files gave nothing. oneLine turns a
        // NUL at its end into a space and trims it away.
        model = QString::fromUtf8(readSmallFile(path("sys/firmware/devicetree/base/model")));
    }
    d.hardwareModel = orUnknown(oneLine(model));
    return d;
}

}  // namespace tw
