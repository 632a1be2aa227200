/*
 * A local socket server for browser host processes. accept admits only peers of the same user that
 * run options_.hostExecutable, and each admitted peer gets a Connection under a fresh id. read
 * collects bytes into the connection's frame buffer and passes each whole message to handle. A
 * connection counts only after a Hello that names a served browser and the expected protocol.
 * After that, Focus messages update its focus and Answer messages are forwarded with the
 * connection id. Handlers may drop connections, so code that emits re-finds its connection by id
 * instead of keeping references.
 */
#include "platform/linux/browser/BrowserHostServer.h"

#include <unistd.h>

#include <QFileInfo>
#include <QLocalSocket>

#include "browserlink/LocalPeers.h"
#include "platform/RunningApplications.h"

namespace tw {

namespace bl = browserlink;

// Failures are kept in error_ instead of thrown: a folder that cannot be prepared leaves the
// server not listening, with the reason stored.
BrowserHostServer::BrowserHostServer(Options options, QObject* parent)
    : BrowserFocus(parent), options_(std::move(options)) {
    if (options_.socketFolder.isEmpty()) options_.socketFolder = bl::socketFolder();
    if (!options_.browserOf) {
        options_.browserOf = [](const QString& executable) {
            RunningApplication app;
            app.executable = executable;
            return focusBrowserOf(app);
        };
    }
    // The connection is made before listen, so no pending connection can arrive unhandled.
    connect(&server_, &QLocalServer::newConnection, this, &BrowserHostServer::accept);
    QString why;
    if (!bl::preparePrivateFolder(options_.socketFolder, &why)) {
        error_ = why;
        return;
    }
    // One program per desktop session listens here; a socket left by one that ended goes.
    QLocalServer::removeServer(socketPath());
    // UserAccessOption restricts the socket file to the current user, in addition to the uid check
    // in accept.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath())) error_ = server_.errorString();
}

BrowserHostServer::~BrowserHostServer() {
    for (Connection& c : connections_) {
        if (c.socket) c.socket->disconnect(this);
    }
    server_.close();
}

QString BrowserHostServer::socketPath() const {
    return options_.socketFolder + QLatin1Char('/') + QLatin1String(bl::kSocketName);
}

// Drains every pending connection. The checks run in order: readable credentials, same uid, then
// the host executable. Each failure aborts the socket and emits peerRefused with the reason.
void BrowserHostServer::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        const auto peer = bl::peerCredentials(static_cast<int>(socket->socketDescriptor()));
        if (!peer) {
            refuse(socket, QStringLiteral("the peer's credentials cannot be read"));
            continue;
        }
        if (peer->uid != ::getuid()) {
            refuse(socket, QStringLiteral("the peer belongs to user %1").arg(peer->uid));
            continue;
        }
        if (!bl::runsExecutable(peer->pid, options_.hostExecutable)) {
            refuse(socket, QStringLiteral("the peer (%1) is not the browser host")
                               .arg(bl::executableOf(peer->pid)));
            continue;
        }
        // Ids come from a counter that only increases, so a dropped connection's id is not handed
        // out again.
        const quint64 id = nextId_++;
        Connection& c = connections_[id];
        c.socket = socket;
        c.pid = peer->pid;
        connect(socket, &QLocalSocket::readyRead, this, [this, id] { read(id); });
        connect(socket, &QLocalSocket::disconnected, this, [this, id] { drop(id); });
        // The peer may have written before the readyRead connection existed, and those bytes would
        // otherwise wait for the next data.
        if (socket->bytesAvailable() > 0) read(id);
    }
}

void BrowserHostServer::refuse(QLocalSocket* socket, const QString& reason) {
    socket->abort();
    socket->deleteLater();
    Q_EMIT peerRefused(reason);
}

// The iterator is looked up again on each pass because handle may call drop, which erases the
// entry and invalidates it.
void BrowserHostServer::read(quint64 id) {
    auto it = connections_.find(id);
    if (it == connections_.end() || !it->socket) return;
    it->frames.append(it->socket->readAll());
    while (true) {
        it = connections_.find(id);  // a handler may have dropped it
        if (it == connections_.end()) return;
        const auto message = it->frames.next();
        if (!message) break;
        handle(id, *it, *message);
    }
    // The loop left through break, so the iterator here still points at a live entry.
    if (it->frames.broken()) {
        Q_EMIT peerRefused(QStringLiteral("the host sent a message that is too long"));
        drop(id);
    }
}

// Messages that do not decode are ignored without dropping the connection. A second Hello or a
// Hello for an unserved browser or protocol drops the connection.
void BrowserHostServer::handle(quint64 id, Connection& c, const QByteArray& message) {
    const auto decoded = bl::decodeFromHost(message);
    if (!decoded) return;  // not understood: ignored
    if (const auto* hello = std::get_if<bl::Hello>(&*decoded)) {
        if (c.browser) {
            Q_EMIT peerRefused(QStringLiteral("the host greeted twice"));
            drop(id);
            return;
        }
        const auto browser = options_.browserOf(hello->browser);
        if (!browser || hello->protocol != bl::kProtocol) {
            Q_EMIT peerRefused(QStringLiteral("the host serves a browser we do not"));
            drop(id);
            return;
        }
        c.browser = browser;
        // The greeting gives only whether the browser is focused. Window and tab stay empty until
        // a Focus message arrives.
        setFocus(c, bl::Focus{hello->focused, {}, {}});
        Q_EMIT connectionsChanged();
        Q_EMIT focusChanged();
        return;
    }
    if (!c.browser) return;  // nothing counts before the greeting
    if (const auto* focus = std::get_if<bl::Focus>(&*decoded)) {
        // Answers to focus requests mostly repeat what is known: only a change is announced.
        const bool changed = setFocus(c, *focus);
        // focusReported is emitted even when nothing changed. Its slots may drop the connection,
        // hence the check of contains before the change signals.
        Q_EMIT focusReported(id);
        if (!connections_.contains(id) || !changed) return;
        Q_EMIT connectionsChanged();
        Q_EMIT focusChanged();
        return;
    }
    // Reached for a decoded message that is neither Hello nor Focus; it is taken as an Answer.
    Q_EMIT answered(id, std::get<bl::Answer>(*decoded));
}

// An unfocused state always stores an empty window and tab. The serial rises only when a
// connection goes from unfocused to focused, so the latest one to gain focus has the highest
// serial. For example, A focused at serial 1 and B focused afterwards at serial 2 make focused()
// pick B.
bool BrowserHostServer::setFocus(Connection& c, const bl::Focus& focus) {
    const QString window = focus.focused ? focus.window : QString();
    const QString tab = focus.focused ? focus.tab : QString();
    if (focus.focused == c.focused && window == c.window && tab == c.tab) return false;
    if (focus.focused && !c.focused) c.focusSerial = ++focusSerial_;
    c.focused = focus.focused;
    c.window = window;
    c.tab = tab;
    return true;
}

// The entry is erased before the socket is disconnected and aborted, and disconnect(this) stops
// the abort from calling drop again. Connections that never greeted go without any signal.
void BrowserHostServer::drop(quint64 id) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) return;
    const bool greeted = it->browser.has_value();
    QLocalSocket* socket = it->socket;
    connections_.erase(it);
    if (socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (greeted) {
        Q_EMIT closed(id);
        Q_EMIT connectionsChanged();
        Q_EMIT focusChanged();
    }
}

// The ranking compares focus first, then the latest focus serial, then the larger id. A focused
// connection beats an unfocused one, and between two unfocused ones the one focused most recently
// wins.
std::optional<quint64> BrowserHostServer::connectionFor(FocusBrowser browser) const {
    std::optional<quint64> best;
    const Connection* bestConnection = nullptr;
    for (auto it = connections_.cbegin(); it != connections_.cend(); ++it) {
        const Connection& c = it.value();
        if (c.browser != browser) continue;
        const auto rank = [](const Connection& x, quint64 id) {
            return std::tuple(x.focused, x.focusSerial, id);
        };
        if (!best || rank(c, it.key()) > rank(*bestConnection, *best)) {
            best = it.key();
            bestConnection = &c;
        }
    }
    return best;
}

// Of the greeted, focused connections, the one with the highest serial wins. Gives nothing when
// none is focused.
std::optional<BrowserFocus::Focused> BrowserHostServer::focused() const {
    const Connection* best = nullptr;
    for (const Connection& c : connections_) {
        if (!c.browser || !c.focused) continue;
        if (!best || c.focusSerial > best->focusSerial) best = &c;
    }
    if (!best) return std::nullopt;
    return Focused{*best->browser, best->window, best->tab};
}

QList<FocusBrowser> BrowserHostServer::connectedBrowsers() const {
    QList<FocusBrowser> out;
    for (FocusBrowser b : kAllFocusBrowsers) {
        if (connectionFor(b)) out.append(b);
    }
    return out;
}

// Gives 0 for an unknown id.
qint64 BrowserHostServer::hostPid(quint64 connection) const {
    const auto it = connections_.find(connection);
    return it == connections_.end() ? 0 : it->pid;
}

QList<qint64> BrowserHostServer::hostPids() const {
    QList<qint64> out;
    for (const Connection& c : connections_) {
        if (c.browser) out.append(c.pid);
    }
    return out;
}

// The same framed request goes to every greeted connection.
void BrowserHostServer::askFocus() {
    const QByteArray message = bl::frame(bl::encode(bl::FocusRequest{}));
    // A failed write may drop its connection at once: the sockets are listed first.
    QList<QPointer<QLocalSocket>> sockets;
    for (const Connection& c : std::as_const(connections_)) {
        if (c.browser && c.socket) sockets.append(c.socket);
    }
    for (const QPointer<QLocalSocket>& socket : std::as_const(sockets)) {
        // The pointer is checked again after write, since the write may have dropped and deleted
        // the socket.
        if (socket && socket->write(message) > 0 && socket) socket->flush();
    }
}

// Gives false for an unknown, socketless or ungreeted connection, or when nothing was written.
bool BrowserHostServer::send(quint64 connection, const bl::Request& request) {
    const auto it = connections_.find(connection);
    if (it == connections_.end() || !it->socket || !it->browser) return false;
    if (it->socket->write(bl::frame(bl::encode(request))) <= 0) return false;
    it->socket->flush();  // now, not at the next turn of the event loop
    return true;
}

}  // namespace tw
