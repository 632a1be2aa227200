/*
 * Relays framed messages between a browser extension, which speaks on two raw file descriptors,
 * and the running program on a local socket. Each frame from the extension is decoded and
 * re-encoded before it goes to the socket. Each frame from the socket is decoded as a program
 * request and written back to the output descriptor in full. The socket is dialled at start, again
 * after each loss with a doubling delay, and at once when the socket's folder changes. Nothing
 * reaches the program until connected() has checked the peer's user and sent the greeting.
 */
#include "browserhost/BrowserHost.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>

#include "browserlink/LinkMessages.h"
#include "browserlink/LocalPeers.h"

namespace tw::browserhost {

namespace bl = browserlink;

namespace {

// The delay doubles after each failed dial: 250, 500, 1000 … 16000, then 32000 is capped to 30000.
// connected() resets it to 0, so the next loss starts again at 250.
constexpr int kFirstRedialMs = 250;
// The folder watch brings the program's start at once; the timer is only the fallback.
constexpr int kLastRedialMs = 30000;

void say(const char* text) {
    std::fprintf(stderr, "tarnwhistle-browser-host: %s\n", text);
}

}  // namespace

BrowserHost::BrowserHost(QString extension, QString browser, QString socketPath, int input,
                         int output, QObject* parent)
    : QObject(parent),
      extension_(std::move(extension)),
      browser_(std::move(browser)),
      socketPath_(std::move(socketPath)),
      output_(output),
      input_(input, QSocketNotifier::Read) {
    // Nothing is read until start() also begins watching for the program and dialling it.
    input_.setEnabled(false);
    connect(&input_, &QSocketNotifier::activated, this, &BrowserHost::readInput);
    redial_.setSingleShot(true);
    connect(&redial_, &QTimer::timeout, this, &BrowserHost::dial);
    // A folder change may mean the socket appeared, or that the next missing folder down now
    // exists. Re-watching first moves the watch deeper before the dial.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        watchForProgram();
        if (program_.state() == QLocalSocket::UnconnectedState) dial();
    });
    connect(&program_, &QLocalSocket::connected, this, &BrowserHost::connected);
    connect(&program_, &QLocalSocket::readyRead, this, &BrowserHost::readProgram);
    connect(&program_, &QLocalSocket::disconnected, this, &BrowserHost::lost);
    // Errors on an open connection are left to the disconnected signal. Only a socket already
    // unconnected, as after a failed connectToServer, schedules a redial here.
    connect(&program_, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        if (program_.state() == QLocalSocket::UnconnectedState) lost();
    });
}

void BrowserHost::start() {
    input_.setEnabled(true);
    watchForProgram();
    dial();
}

void BrowserHost::readInput() {
    char buffer[64 * 1024];
    // A message longer than the buffer arrives over several reads, and the frame reader joins
    // them.
    const ssize_t n = ::read(static_cast<int>(input_.socket()), buffer, sizeof buffer);
    if (n == 0) return quit(0);  // the browser closed the connection
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return;
        return quit(1);
    }
    extensionFrames_.append(QByteArray(buffer, static_cast<int>(n)));
    while (const auto message = extensionFrames_.next()) fromExtension(*message);
    // Checked after draining, so the complete messages before an oversized one are still relayed.
    if (extensionFrames_.broken()) {
        say("the browser sent a message longer than any the extension sends; stopping.");
        quit(1);
    }
}

void BrowserHost::fromExtension(const QByteArray& message) {
    const auto decoded = bl::decodeFromExtension(message);
    if (!decoded) return;  // not one of ours: dropped
    QByteArray relay;
    // Focus is remembered even while no program is connected, so connected() can report the latest
    // state when one comes. Answers arriving then are dropped.
    if (const auto* focus = std::get_if<bl::Focus>(&*decoded)) {
        focus_ = *focus;
        relay = bl::encode(*focus);
    } else {
        relay = bl::encode(std::get<bl::Answer>(*decoded));
    }
    if (!ready_) return;
    program_.write(bl::frame(relay));
    program_.flush();  // now, not at the next turn of the event loop
}

// Retries after signals and short writes. A failed or zero-byte write quits with status 1 and
// returns false, so the caller stops relaying.
bool BrowserHost::toExtension(const QByteArray& message) {
    const QByteArray bytes = bl::frame(message);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(output_, bytes.constData() + written,
                                  static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            quit(1);
            return false;
        }
        written += n;
    }
    return true;
}

void BrowserHost::dial() {
    // A dial from the folder watch cancels any pending redial. The state check keeps a dial in
    // progress or an open connection from being restarted.
    redial_.stop();
    if (program_.state() != QLocalSocket::UnconnectedState) return;
    program_.connectToServer(socketPath_);
}

void BrowserHost::dialLater() {
    if (redial_.isActive()) return;
    redialMs_ = redialMs_ == 0 ? kFirstRedialMs : std::min(redialMs_ * 2, kLastRedialMs);
    redial_.start(redialMs_);
}

// Watches the socket's folder, or the nearest folder above it that exists, so that the program's
// socket appearing wakes the host at once.
void BrowserHost::watchForProgram() {
    QString folder = QFileInfo(socketPath_).absolutePath();
    // size() > 1 stops the climb at "/". For /run/user/1000/tarnwhistle/s where only
    // /run/user/1000 exists, that folder is watched.
    while (!QFileInfo(folder).isDir() && folder.size() > 1) {
        folder = QFileInfo(folder).absolutePath();
    }
    const QStringList watched = watcher_.directories();
    if (watched.size() == 1 && watched.first() == folder) return;
    if (!watched.isEmpty()) watcher_.removePaths(watched);
    watcher_.addPath(folder);
}

void BrowserHost::connected() {
    // Only a program of this user may learn what this browser shows.
    const auto peer = bl::peerCredentials(static_cast<int>(program_.socketDescriptor()));
    if (!peer || peer->uid != ::getuid()) {
        say("the socket's owner is another user; not talking to it.");
        program_.abort();
        return;
    }
    // Only a connection from this user resets the backoff.
    redialMs_ = 0;
    ready_ = true;
    program_.write(bl::frame(bl::encode(bl::Hello{browser_, extension_, focus_.focused})));
    // Then which window and tab have the focus, when the extension said.
    if (focus_.focused && !focus_.window.isEmpty()) program_.write(bl::frame(bl::encode(focus_)));
    program_.flush();
}

void BrowserHost::readProgram() {
    programFrames_.append(program_.readAll());
    while (const auto message = programFrames_.next()) {
        // Only what the program may ask is passed on, in the form the extension knows.
        const auto request = bl::decodeFromProgram(*message);
        if (!request) continue;
        const QByteArray relay = std::visit([](const auto& m) { return bl::encode(m); }, *request);
        if (!toExtension(relay)) return;
    }
    // A malformed stream from the program drops that connection, while the host keeps serving the
    // browser.
    if (programFrames_.broken()) program_.abort();
}

void BrowserHost::lost() {
    ready_ = false;
    // Any half-received frame is discarded, so the next connection starts at a frame boundary.
    programFrames_ = {};
    dialLater();
}

void BrowserHost::quit(int status) {
    input_.setEnabled(false);
    QCoreApplication::exit(status);
}

}  // namespace tw::browserhost
