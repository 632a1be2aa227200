/*
 * Turns the program's arguments into a Request, and carries out the requests that the running copy
 * answers over the session bus. parse uses the first argument alone to pick the kind and then
 * checks the rest for that kind. Failing that, it accepts the line only when every word is one of
 * Qt's own options, so an empty list also starts the application. runAction and runStatus first
 * check that some copy owns the bus name, then make one blocking call with auto-start off, print
 * the reply on one line and return 0 or 1. A reply saying the name vanished in between counts as
 * no copy.
 */
#include "app/CommandLine.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cstdio>
#include <limits>

#include "app/FocusControl.h"
#include "app/SingleInstance.h"

namespace tw::cli {

namespace {

using Kind = Request::Kind;

// Qt's own options, which QApplication reads: those that take a value, and those that do not.
const QStringList kQtOptionsWithValue = {QStringLiteral("platform"),
                                         QStringLiteral("platformpluginpath"),
                                         QStringLiteral("platformtheme"),
                                         QStringLiteral("plugin"),
                                         QStringLiteral("qwindowgeometry"),
                                         QStringLiteral("qwindowicon"),
                                         QStringLiteral("qwindowtitle"),
                                         QStringLiteral("session"),
                                         QStringLiteral("display"),
                                         QStringLiteral("style"),
                                         QStringLiteral("stylesheet"),
                                         QStringLiteral("geometry"),
                                         QStringLiteral("name"),
                                         QStringLiteral("title")};
// Flags take no value, so parse steps past them alone. A name from kQtOptionsWithValue written
// without "=" also uses up the next argument.
const QStringList kQtFlags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                              QStringLiteral("nograb"), QStringLiteral("dograb"),
                              QStringLiteral("sync")};

// Only kind and error are set; every other field keeps its default.
Request usageError(const QString& error) {
    Request r;
    r.kind = Kind::usageError;
    r.error = error;
    return r;
}

// A whole number of minutes, optionally signed. Numbers too large for the bus's integer keep
// their meaning: far too long stays too long, far below zero stays "no length".
std::optional<int> parseMinutes(const QString& text) {
    // Only digits after an optional sign pass, and \z anchors the very end, so " 5", "5.0" and ""
    // fail here and become a usage error in parse.
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+\\z"));
    if (!wholeNumber.match(text).hasMatch()) return std::nullopt;
    const bool negative = text.startsWith(QLatin1Char('-'));
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // The fallback covers text too long for qlonglong, values above INT_MAX and any negative that
    // does parse. A positive text maps to kMaxMinutes + 1, so the running copy refuses it as out
    // of range, and a negative one maps to 0. Example: "99999999999" gives kMaxMinutes + 1, "-3"
    // gives 0, and "-0" passes through as 0.
    if (!ok || value > std::numeric_limits<int>::max() || value < 0) {
        return negative ? 0 : FocusControl::kMaxMinutes + 1;
    }
    return static_cast<int>(value);
}

// The name of a Qt option ("-style" and "--style" alike), or empty.
QString qtOption(const QString& argument) {
    // One or two leading dashes and any "=value" are stripped, so "--style=fusion" and "-style"
    // both give "style". A word without a leading dash, or an unknown name, gives an empty string.
    if (!argument.startsWith(QLatin1Char('-'))) return {};
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    name = name.section(QLatin1Char('='), 0, 0);
    return kQtOptionsWithValue.contains(name) || kQtFlags.contains(name) ? name : QString();
}

// Writes the text as UTF-8 plus a newline and flushes at once, so each line is out before the
// process exits.
void printLine(FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Whether a copy owns the application's name on `bus`.
bool copyRuns(QDBusConnection& bus) {
    // The interface pointer is checked before the name query is made through it.
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QLatin1String(SingleInstance::kBusName)).value();
}

// Calls the running copy; never starts one to answer.
QDBusMessage callCopy(QDBusConnection& bus, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(SingleInstance::kBusName),
                                                       path, interface, method);
    call.setArguments(arguments);
    // Auto-start is off, so the bus does not launch a copy just to answer. The call blocks for at
    // most 10000 ms.
    call.setAutoStartService(false);
    return bus.call(call, QDBus::Block, 10000);
}

// Both errors mean nobody owns the name any more, which callers report as "not running" rather
// than as a failed answer.
bool copyWentAway(const QDBusMessage& reply) {
    const QString error = reply.errorName();
    return error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

int noAnswer(const QDBusMessage& reply) {
    // Prefers the readable error message and falls back to the error name when it is empty; the
    // exit status is always 1.
    printLine(stderr,
              QStringLiteral("tarnwhistle: the running copy did not answer (") +
                  (reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()) +
                  QStringLiteral(")."));
    return 1;
}

}  // namespace

Request parse(const QStringList& arguments) {
    // The default Request has kind runApplication, so an empty list starts the application.
    if (arguments.isEmpty()) return {};
    const QString first = arguments.first();
    if (first == QLatin1String("--version")) {
        // --version must stand alone, while --help and -h ignore whatever follows them.
        if (arguments.size() > 1) return usageError(QStringLiteral("--version takes nothing more"));
        return Request{Kind::version, {}, 0, false, {}};
    }
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        return Request{Kind::help, {}, 0, false, {}};
    }
    if (FocusControl::isAction(first)) {
        Request r;
        r.kind = Kind::action;
        r.action = first;
        // Only start-focus accepts one extra word; every other action must stand alone. Without
        // MINUTES the field stays 0, which FocusControl::answer reads as no length.
        if (first == QLatin1String("start-focus")) {
            if (arguments.size() > 2)
                return usageError(QStringLiteral("usage: start-focus [MINUTES]"));
            if (arguments.size() == 2) {
                // Example: "25" gives 25, "abc" or "2.5" is a usage error, "-5" becomes 0 and so
                // means no length, and "99999999999" becomes one past kMaxMinutes, which the copy
                // refuses.
                const auto minutes = parseMinutes(arguments.at(1));
                if (!minutes) {
                    return usageError(QStringLiteral("MINUTES must be a whole number, not \"") +
                                      arguments.at(1) + QStringLiteral("\""));
                }
                r.minutes = *minutes;
            }
        } else if (arguments.size() > 1) {
            return usageError(QStringLiteral("usage: ") + first);
        }
        return r;
    }
    if (first == QLatin1String("status")) {
        Request r;
        r.kind = Kind::status;
        // A repeated --json is accepted; any other word is a usage error.
        for (const QString& a : arguments.mid(1)) {
            if (a != QLatin1String("--json"))
                return usageError(QStringLiteral("usage: status [--json]"));
            r.json = true;
        }
        return r;
    }
    // Only Qt's own options may start the application.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString name = qtOption(arguments.at(i));
        if (name.isEmpty()) {
            const QString word = arguments.at(i);
            return usageError((word.startsWith(QLatin1Char('-'))
                                   ? QStringLiteral("unknown option ")
                                   : QStringLiteral("unknown command ")) +
                              QLatin1Char('"') + word + QLatin1Char('"'));
        }
        // Without "=", the next word is the value whatever it looks like, so "-platform -h" takes
        // "-h" as the platform name. The extra ++i then skips that word in the loop.
        if (kQtOptionsWithValue.contains(name) && !arguments.at(i).contains(QLatin1Char('='))) {
            if (++i >= arguments.size()) {
                // After the failed ++i, i equals the list size, so i - 1 is the option that lacks
                // its value.
                return usageError(QStringLiteral("option \"") + arguments.at(i - 1) +
                                  QStringLiteral("\" needs a value"));
            }
        }
    }
    // Every word was a Qt option with its value where needed, so the application starts and
    // QApplication reads them.
    return {};
}

QString usage() {
    return QStringLiteral(
        "Usage: tarnwhistle [--version] [--help]\n"
        "       tarnwhistle start-focus [MINUTES] | pause-or-resume | end-focus\n"
        "       tarnwhistle start-or-pause | show-island | switch-style\n"
        "       tarnwhistle status [--json]\n"
        "\n"
        "Tarnwhistle is a focus timer for the desktop: it alternates focus and break phases,\n"
        "keeps a daily history of focused time, and runs as one copy per desktop session.\n"
        "Starting it again while it runs asks the running copy to show its timer.\n"
        "\n"
        "  --version  print the version and exit\n"
        "  --help     print this help and exit\n"
        "\n"
        "The commands act on the running copy and print its answer; they start no copy:\n"
        "  start-focus [MINUTES]  start a focus session, of MINUTES (1-120) when given\n"
        "  pause-or-resume        pause the running session or resume the paused one\n"
        "  end-focus              end the session without completing it\n"
        "  start-or-pause         start, pause or resume, as the Start / pause shortcut does\n"
        "  show-island            open the island, or close it when it is open\n"
        "  switch-style           switch the island between the top edge and the pill\n"
        "  status [--json]        print the mode, the state and the time left\n"
        "\n"
        "Exit status: 0 when the request took effect or the timer already was as asked,\n"
        "1 when it was refused or Tarnwhistle is not running, 2 for an unknown command\n"
        "or option.\n");
}

// The reply is read as (sentence, tookEffect), the two output values of FocusControlService::Run,
// and tookEffect picks exit status 0 or 1.
int runAction(const Request& request, QDBusConnection bus) {
    if (!copyRuns(bus)) {
        printLine(stdout, FocusControl::notRunning());
        return 1;
    }
    const QDBusMessage reply = callCopy(bus, QLatin1String(FocusControlService::kObjectPath),
                                        QLatin1String(FocusControlService::kInterface),
                                        QStringLiteral("Run"), {request.action, request.minutes});
    // A reply of any other shape, an error reply included, falls through to the checks below.
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
        printLine(stdout, reply.arguments().at(0).toString());
        return reply.arguments().at(1).toBool() ? 0 : 1;
    }
    if (copyWentAway(reply)) {
        // It quit between the look-up and the call.
        printLine(stdout, FocusControl::notRunning());
        return 1;
    }
    return noAnswer(reply);
}

// Reads every property of the SingleInstance interface with one Properties.GetAll call. Missing
// keys read as empty strings and zero.
int runStatus(const Request& request, QDBusConnection bus) {
    // In JSON mode even "not running" is a JSON object, so scripts always get parseable output.
    // The exit status is 1 either way.
    const auto notRunning = [&] {
        printLine(stdout, request.json ? QStringLiteral("{\"running\":false}")
                                       : FocusControl::notRunning());
        return 1;
    };
    if (!copyRuns(bus)) return notRunning();
    const QDBusMessage reply =
        callCopy(bus, QLatin1String(SingleInstance::kObjectPath),
                 QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                 {QLatin1String(SingleInstance::kInterface)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return copyWentAway(reply) ? notRunning() : noAnswer(reply);
    }
    // GetAll answers an a{sv} map, which arrives as a QDBusArgument; qdbus_cast unpacks it into a
    // QVariantMap.
    const QVariantMap p = qdbus_cast<QVariantMap>(reply.arguments().first());
    const QString mode = p.value(QStringLiteral("Mode")).toString();
    const QString state = p.value(QStringLiteral("RunState")).toString();
    const int remaining = p.value(QStringLiteral("Remaining")).toInt();
    if (request.json) {
        QJsonObject o;
        o.insert(QStringLiteral("running"), true);
        o.insert(QStringLiteral("mode"), mode);
        o.insert(QStringLiteral("state"), state);
        o.insert(QStringLiteral("remaining"), remaining);
        o.insert(QStringLiteral("endDate"), p.value(QStringLiteral("EndDate")).toDouble());
        o.insert(QStringLiteral("sessionID"), p.value(QStringLiteral("SessionID")).toString());
        printLine(stdout, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        return 0;
    }
    // Remaining is split as seconds into minutes and two-digit seconds: 1453 gives "24:13".
    const QString time = QString::asprintf("%d:%02d", remaining / 60, remaining % 60);
    // Any mode other than "rest", an empty one included, is titled Focus.
    const QString title =
        mode == QLatin1String("rest") ? QStringLiteral("Break") : QStringLiteral("Focus");
    QString line = title + QStringLiteral(" \u00b7 ") + state + QStringLiteral(" \u00b7 ") + time;
    // An idle line ends with the bare time, e.g. "Focus · idle · 25:00"; other states add " left".
    if (state != QLatin1String("idle")) line += QStringLiteral(" left");
    printLine(stdout, line);
    return 0;
}

}  // namespace tw::cli
