/*
 * Drives KWin by writing JavaScript into a temporary folder, loading it through KWin's Scripting
 * D-Bus object and waiting until the script calls back an Inbox that this object registers on its
 * own session-bus connection. Listing, minimizing and activating windows each make one such load,
 * start, wait and unload round trip through runScript. Keys go through a helper process and the
 * pointer through a VirtualPointer kept for the object's life. Screenshots arrive as raw pixels
 * through a pipe handed to KWin. Inbox paths and script names come from process-wide counters, so
 * objects and scripts never share a name.
 */
#pragma once

// KWin: its windows read by a KWin script that the test loads over D-Bus and that reports back to
// the test over the session bus, keys and the pointer through KWin's fake input protocol
// (tw-kwin-keys, tw-virtual-pointer), screenshots through KWin's ScreenShot2 interface where KWin
// offers it.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "common/WaylandCompositor.h"
#include "common/WaylandVirtualPointer.h"

namespace tw::test::wayland {

class KWin : public WaylandCompositor {
public:
    // Each object has an inbox of its own, so that two of them may live at once in a test.
    KWin()
        : bus_(QDBusConnection::sessionBus()),
          inbox_(std::make_unique<Inbox>()),
          inboxPath_(QLatin1String(kInboxPath) + QLatin1Char('/') + QString::number(++objects())) {
        // Registered before any script can run, because every script's report() addresses this
        // path on this connection's unique name; the inbox itself stays owned by inbox_.
        bus_.registerVirtualObject(inboxPath_, inbox_.get());
    }
    // The destructor body runs before the members are destroyed, so the path is unregistered while
    // inbox_ still exists and the bus never dispatches to a deleted inbox.
    ~KWin() override { bus_.unregisterObject(inboxPath_); }

    QString name() const override { return QStringLiteral("kwin"); }

    // Runs JavaScript as a KWin script, in which report(text) sends text back; returns the text
    // once the script has reported, nullopt if it failed to load or never reported. The script
    // API differs between Plasma 5 and 6 (clientList/activeClient became windowList/
    // activeWindow).
    std::optional<QString> runScript(const QString& body) {
        if (!dir_.isValid()) return failed(QStringLiteral("no folder for the script"));
        // With pid 4242 and the third script of the process this gives "tw-test-4242-3", which
        // serves as the file name, KWin's plugin name and the key of the report in the inbox.
        const QString plugin = QStringLiteral("tw-test-%1-%2")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(++scripts());
        QFile file(dir_.filePath(plugin + QStringLiteral(".js")));
        // Prepended to every body so report(text) calls Report with exactly two arguments, plugin
        // name and text, which is what Inbox accepts; the plugin name holds only digits, letters
        // and hyphens, so it needs no escaping inside the quotes.
        const QString reporter = QStringLiteral(
                                     "function report(text) { callDBus(\"%1\", \"%2\", "
                                     "\"dev.tarnwhistle.Test\", \"Report\", \"%3\", String(text)); "
                                     "}\n")
                                     .arg(bus_.baseService(), inboxPath_, plugin);
        if (!file.open(QIODevice::WriteOnly) || file.write((reporter + body).toUtf8()) < 0) {
            return failed(QStringLiteral("cannot write the script"));
        }
        file.close();
        // KWin answers with the script's id; a negative id means it refused the script, and an
        // invalid reply means the call itself failed.
        QDBusReply<int> id = scripting(QStringLiteral("loadScript"), {file.fileName(), plugin});
        if (!id.isValid() || id.value() < 0) {
            return failed(QStringLiteral("KWin did not load the script: ") + id.error().message());
        }
        // start() runs every script loaded and not yet running (its object path differs between
        // KWin versions).
        scripting(QStringLiteral("start"), {});
        // The report arrives as an incoming D-Bus call that Inbox stores under the plugin name, so
        // waiting is only a matter of checking the hash.
        const bool reported =
            waitUntil([&] { return inbox_->reports.contains(plugin); }, kEventWaitMs);
        // Unloaded whether or not it reported, so a silent script does not stay loaded with its
        // name still taken.
        scripting(QStringLiteral("unloadScript"), {plugin});
        if (!reported) return failed(QStringLiteral("the KWin script never reported"));
        // take removes the entry, so the inbox never keeps reports of finished scripts.
        return inbox_->reports.take(plugin);
    }

    std::optional<QList<Window>> windows() override {
        const auto json = runScript(QStringLiteral(R"JS(
var list = typeof workspace.windowList === "function" ? workspace.windowList()
                                                      : workspace.clientList();
var active = workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
var out = [];
for (var i = 0; i < list.length; ++i) {
    var w = list[i];
    var g = w.frameGeometry;
    out.push({handle: String(w.internalId), appId: String(w.resourceClass || ""),
              desktopFile: String(w.desktopFileName || ""),
              title: String(w.caption || ""),
              xwayland: w.windowId === undefined ? null : !!w.windowId,
              x: g.x, y: g.y, width: g.width, height: g.height, focused: w === active,
              minimized: !!w.minimized, keepAbove: !!w.keepAbove, skipTaskbar: !!w.skipTaskbar,
              normal: !!(w.normalWindow || w.dialog), stacking: w.stackingOrder});
}
report(JSON.stringify(out));
)JS"));
        if (!json) return std::nullopt;
        // Each window is paired with KWin's stackingOrder, which a missing value turns into 0.
        QList<std::pair<Window, int>> stack;
        // Output that is not a JSON array yields no windows, so the result is an empty list rather
        // than nullopt.
        for (const QJsonValue& v : QJsonDocument::fromJson(json->toUtf8()).array()) {
            const QJsonObject o = v.toObject();
            Window w = windowFromJson(o);
            // Wayland windows: KWin keeps the app id as the desktop file name (and as the class).
            const QString desktopFile = o.value(QStringLiteral("desktopFile")).toString();
            const QJsonValue xwayland = o.value(QStringLiteral("xwayland"));
            // The script sends null when the window has no windowId property, so only a real bool
            // overrides what windowFromJson set.
            if (xwayland.isBool()) w.xwayland = xwayland.toBool();
            // KWin 6 gives X11 windows no desktop file name unless they name one themselves.
            w.appId = w.xwayland != true && !desktopFile.isEmpty()
                          ? desktopFile
                          : o.value(QStringLiteral("appId")).toString();
            stack.append({w, o.value(QStringLiteral("stacking")).toInt()});
        }
        return withOnTop(std::move(stack), false);
    }

    // The handle is pasted into a JavaScript string literal and compared with String(internalId);
    // report(found) turns the boolean into "true" or "false".
    bool minimize(const Window& window) override {
        const auto done = runScript(QStringLiteral(R"JS(
var list = typeof workspace.windowList === "function" ? workspace.windowList()
                                                      : workspace.clientList();
var found = false;
for (var i = 0; i < list.length; ++i) {
    if (String(list[i].internalId) === "%1") { list[i].minimized = true; found = true; }
}
report(found);
)JS")
                                        .arg(window.handle));
        if (!done) return false;
        // A script that ran but found no window with that id reports "false".
        return *done == QLatin1String("true") || fail(QStringLiteral("KWin has no such window"));
    }

    bool activate(const Window& window) override {
        // The "in" test picks activeWindow where the workspace has it and falls back to
        // activeClient, matching the API difference between Plasma versions.
        const auto done = runScript(QStringLiteral(R"JS(
var list = typeof workspace.windowList === "function" ? workspace.windowList()
                                                      : workspace.clientList();
var found = false;
for (var i = 0; i < list.length; ++i) {
    if (String(list[i].internalId) !== "%1") continue;
    if ("activeWindow" in workspace) workspace.activeWindow = list[i];
    else workspace.activeClient = list[i];
    found = true;
}
report(found);
)JS")
                                        .arg(window.handle));
        if (!done) return false;
        return *done == QLatin1String("true") || fail(QStringLiteral("KWin has no such window"));
    }

    // Both key methods hand their text to tw-kwin-keys, differing only in the option that tells
    // the helper whether to press a combination or type text.
    bool pressKeys(const QString& combination) override {
        return keys({QStringLiteral("--keys"), combination});
    }
    bool typeText(const QString& text) override { return keys({QStringLiteral("--text"), text}); }

    bool movePointer(const QPoint& to, bool click = false) override {
        return pointer_.moveTo(to, click, &error_);
    }

    // Introspection returns XML naming the interfaces at the path; an error reply, or XML without
    // ScreenShot2, counts as unavailable.
    bool screenshotsAvailable() override {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
            QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        const QDBusMessage reply = bus_.call(call, QDBus::Block, kEventWaitMs);
        if (reply.type() == QDBusMessage::ReplyMessage &&
            reply.arguments().value(0).toString().contains(
                QLatin1String("org.kde.KWin.ScreenShot2"))) {
            return true;
        }
        return fail(
            QStringLiteral("KWin offers no ScreenShot2 here: its screenshot effect needs "
                           "OpenGL compositing, and KWin composites with QPainter"));
    }

    // KWin's ScreenShot2 writes the raw image into a pipe. KWin offers it only where its
    // screenshot effect runs: KWin 5.27 runs it with OpenGL compositing alone, and a headless
    // KWin without a GPU composites with QPainter.
    bool screenshot(const QString& pngPath) override {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
            QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureActiveScreen"));
        int fds[2];
        // O_CLOEXEC keeps both ends out of the helper processes this class starts.
        if (pipe2(fds, O_CLOEXEC) != 0) return fail(QStringLiteral("no pipe"));
        QVariantMap options{{QStringLiteral("include-cursor"), false},
                            {QStringLiteral("native-resolution"), true}};
        // The write end goes to KWin inside the call; QDBusUnixFileDescriptor holds its own
        // duplicate of the descriptor.
        call << options << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
        const QDBusMessage reply = bus_.call(call, QDBus::Block, kEventWaitMs);
        ::close(fds[1]);
        QByteArray data;
        // Read only after a successful reply, since a failed call means KWin never got the write
        // end.
        if (reply.type() == QDBusMessage::ReplyMessage) data = readAll(fds[0]);
        ::close(fds[0]);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return fail(QStringLiteral("KWin took no screenshot: ") + reply.errorMessage());
        }
        const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().value(0));
        const int width = results.value(QStringLiteral("width")).toInt();
        const int height = results.value(QStringLiteral("height")).toInt();
        const int stride = results.value(QStringLiteral("stride")).toInt();
        // KWin reports the pixel format as a QImage::Format number.
        const auto format = QImage::Format(results.value(QStringLiteral("format")).toInt());
        // For 1920 by 1080 with a stride of 7680 this needs at least 8294400 bytes; a shorter read
        // means the pipe delivered part of the image.
        if (width <= 0 || height <= 0 || data.size() < qsizetype(stride) * height) {
            return fail(QStringLiteral("KWin's screenshot is incomplete"));
        }
        // This QImage constructor wraps data without copying, which works because data outlives
        // the save below.
        const QImage image(reinterpret_cast<const uchar*>(data.constData()), width, height, stride,
                           format);
        return image.save(pngPath, "PNG") || fail(QStringLiteral("cannot write ") + pngPath);
    }

private:
    static constexpr char kInboxPath[] = "/dev/tarnwhistle/Test/KWinScript";

    // Receives the scripts' reports: Report(plugin, text).
    class Inbox : public QDBusVirtualObject {
    public:
        // An empty introspection is enough, since the scripts call Report without asking what the
        // object offers.
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& message,
                           const QDBusConnection& connection) override {
            // Returning false leaves any other call unhandled by this object.
            if (message.member() != QLatin1String("Report") || message.arguments().size() != 2) {
                return false;
            }
            // A second report from the same plugin replaces the first.
            reports.insert(message.arguments().at(0).toString(),
                           message.arguments().at(1).toString());
            // Replying lets the script's callDBus complete instead of waiting for an answer.
            connection.send(message.createReply());
            return true;
        }
        QHash<QString, QString> reports;
    };

    // Every Scripting call blocks for at most kEventWaitMs and returns the reply or error message
    // as it came.
    QDBusMessage scripting(const QString& method, const QVariantList& args) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
            QStringLiteral("org.kde.kwin.Scripting"), method);
        call.setArguments(args);
        return bus_.call(call, QDBus::Block, kEventWaitMs);
    }

    // A helper that cannot start, times out, crashes or exits non-zero fails with whatever it
    // wrote to standard error.
    bool keys(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(TW_BIN_DIR "/tw-kwin-keys"), args);
        if (!p.waitForFinished(kEventWaitMs) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            return fail(QStringLiteral("tw-kwin-keys failed: ") +
                        QString::fromUtf8(p.readAllStandardError()));
        }
        return true;
    }

    // Reads until read returns 0 because all write ends are closed, until an error, or until no
    // data arrives within kEventWaitMs.
    static QByteArray readAll(int fd) {
        QByteArray data;
        char buffer[65536];
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, kEventWaitMs) > 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // Once KWin closes its copy, poll reports a hang-up, read returns 0 and the loop ends.
            if (n <= 0) break;
            data.append(buffer, n);
        }
        return data;
    }

    // Lets methods returning an optional record a reason and return nullopt in one statement.
    std::optional<QString> failed(const QString& why) {
        fail(why);
        return std::nullopt;
    }

    QDBusConnection bus_;
    VirtualPointer pointer_;
    std::unique_ptr<Inbox> inbox_;
    QTemporaryDir dir_;
    QString inboxPath_;
    // Numbered across the process: KWin keeps a script's name until it is unloaded.
    static int& scripts() {
        static int count = 0;
        return count;
    }
    // Numbers the inbox paths, so the second KWin object of the process uses ".../KWinScript/2".
    static int& objects() {
        static int count = 0;
        return count;
    }
};

}  // namespace tw::test::wayland
