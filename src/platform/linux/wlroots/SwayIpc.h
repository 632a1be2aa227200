#pragma once

// A client of sway's IPC (the Unix socket named by SWAYSOCK): framed JSON messages, "i3-ipc",
// the payload's length and the message type in native byte order, then the payload. Requests
// wait for their answer, as a round trip to the compositor does, bounded by a deadline.

#include <QJsonValue>
#include <QLocalSocket>
#include <QString>
#include <memory>
#include <optional>

namespace tw {

class SwayIpc final {
public:
    enum class Type : quint32 { runCommand = 0, getTree = 4, getVersion = 7 };

    // Connected to the socket; null when it does not answer.
    static std::unique_ptr<SwayIpc> connect(const QString& socketPath, int timeoutMs = 5000);
    // The socket of this session's sway (SWAYSOCK); empty when none.
    static QString sessionSocket();

    // The answer's JSON; nothing when the socket failed or the answer was not JSON.
    std::optional<QJsonValue> request(Type type, const QByteArray& payload = {});
    // Runs a command list; true when sway ran every command.
    bool runCommand(const QString& commands);
    // The container tree.
    std::optional<QJsonValue> tree() { return request(Type::getTree); }

    // One message as sent on the socket.
    static QByteArray frame(quint32 type, const QByteArray& payload);

private:
    explicit SwayIpc(int timeoutMs) : timeoutMs_(timeoutMs) {}
    bool readExactly(char* data, qint64 size);

    QLocalSocket socket_;
    int timeoutMs_;
};

}  // namespace tw
