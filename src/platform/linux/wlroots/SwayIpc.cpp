/*
 * Speaks sway's IPC over a QLocalSocket with blocking calls. connect() waits for the socket;
 * request() frames one message, writes it, then reads a fixed header and a body of the length the
 * header gives, each through readExactly under the timeout. A bad magic, a mismatched type or an
 * oversized length aborts the socket, so every later request fails at its state check.
 */
#include "platform/linux/wlroots/SwayIpc.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <cstring>

namespace tw {

namespace {

constexpr char kMagic[] = "i3-ipc";
constexpr qint64 kMagicSize = 6;
// Fourteen bytes: the magic, then two 32-bit fields, payload length and type.
constexpr qint64 kHeaderSize = kMagicSize + 8;
// Far more than any tree; a larger length means the stream is not what it should be.
constexpr quint32 kMaxPayload = 64 * 1024 * 1024;

}  // namespace

QString SwayIpc::sessionSocket() {
    return qEnvironmentVariable("SWAYSOCK");
}

std::unique_ptr<SwayIpc> SwayIpc::connect(const QString& socketPath, int timeoutMs) {
    if (socketPath.isEmpty()) return nullptr;
    std::unique_ptr<SwayIpc> ipc(new SwayIpc(timeoutMs));
    ipc->socket_.connectToServer(socketPath);
    if (!ipc->socket_.waitForConnected(timeoutMs)) return nullptr;
    return ipc;
}

QByteArray SwayIpc::frame(quint32 type, const QByteArray& payload) {
    QByteArray out(kMagic, kMagicSize);
    // Length first, then type, in native byte order; a 5-byte payload of type 0 makes 14 + 5 = 19
    // bytes in all.
    const quint32 header[2] = {quint32(payload.size()), type};
    out.append(reinterpret_cast<const char*>(header), sizeof header);
    out.append(payload);
    return out;
}

// Loops because data may arrive in pieces; one deadline covers the whole call, so a slow trickle
// still ends after timeoutMs_ in total, and a dropped connection returns false.
bool SwayIpc::readExactly(char* data, qint64 size) {
    const QDeadlineTimer deadline(timeoutMs_);
    qint64 got = 0;
    while (got < size) {
        const qint64 n = socket_.read(data + got, size - got);
        if (n < 0) return false;
        got += n;
        if (got == size) break;
        if (socket_.state() != QLocalSocket::ConnectedState) return false;
        if (!socket_.waitForReadyRead(int(deadline.remainingTime()))) return false;
    }
    return true;
}

std::optional<QJsonValue> SwayIpc::request(Type type, const QByteArray& payload) {
    if (socket_.state() != QLocalSocket::ConnectedState) return std::nullopt;
    const QByteArray message = frame(quint32(type), payload);
    if (socket_.write(message) != message.size()) return std::nullopt;
    if (!socket_.waitForBytesWritten(timeoutMs_) && socket_.bytesToWrite() > 0) {
        return std::nullopt;
    }
    // Answers come in the order of the requests; this client sends one at a time and has
    // subscribed to nothing, so the next message is this answer.
    char header[kHeaderSize];
    if (!readExactly(header, kHeaderSize) || std::memcmp(header, kMagic, kMagicSize) != 0) {
        socket_.abort();
        return std::nullopt;
    }
    quint32 fields[2];
    std::memcpy(fields, header + kMagicSize, sizeof fields);
    // A length over the cap is refused before the body is allocated.
    if (fields[1] != quint32(type) || fields[0] > kMaxPayload) {
        socket_.abort();
        return std::nullopt;
    }
    QByteArray body(qsizetype(fields[0]), Qt::Uninitialized);
    if (!readExactly(body.data(), body.size())) {
        socket_.abort();
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A parse failure leaves the socket open: the whole body was read, so the stream is still at a
    // message boundary.
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    if (document.isArray()) return QJsonValue(document.array());
    return QJsonValue(document.object());
}

bool SwayIpc::runCommand(const QString& commands) {
    const auto answer = request(Type::runCommand, commands.toUtf8());
    if (!answer || !answer->isArray()) return false;
    const QJsonArray results = answer->toArray();
    // An empty result list counts as failure, as does any entry without success true.
    if (results.isEmpty()) return false;
    for (const QJsonValue& result : results) {
        if (!result.toObject().value(QLatin1String("success")).toBool()) return false;
    }
    return true;
}

}  // namespace tw
