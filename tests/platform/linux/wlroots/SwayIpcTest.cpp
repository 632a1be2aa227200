// sway's IPC framing against a stand-in socket: requests as sway reads them, answers in pieces,
// and a stream that is not sway's.
#include <gtest/gtest.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>

#include "common/TestSupport.h"
#include "platform/linux/wlroots/SwayIpc.h"

namespace tw::test {
namespace {

// Answers every request with `answer` written in two parts, from a thread of its own because the
// client waits for its answer.
class StandInSway final : public QThread {
public:
    StandInSway(QString path, QByteArray answer)
        : path_(std::move(path)), answer_(std::move(answer)) {}
    // The request bytes as read, header included; the test reads them only after wait() has joined
    // the thread.
    QByteArray received;
    bool listening = false;

    void run() override {
        QLocalServer server;
        listening = server.listen(path_);
        // Released even when listen() fails, so waitListening() cannot block forever, and
        // listening is already set when the test reads it.
        ready_.release();
        if (!listening || !server.waitForNewConnection(kEventWaitMs)) return;
        QLocalSocket* peer = server.nextPendingConnection();
        // The i3-ipc header is 14 bytes: 6 of magic, a 4-byte payload length and a 4-byte type.
        while (received.size() < 14 && peer->waitForReadyRead(kEventWaitMs))
            received += peer->readAll();
        quint32 length = 0;
        std::memcpy(&length, received.constData() + 6, 4);
        // Then reads until the payload is in as well: 14 + 54 bytes for the two-command request of
        // the first test.
        while (received.size() < 14 + qsizetype(length) && peer->waitForReadyRead(kEventWaitMs))
            received += peer->readAll();
        // Two writes, each flushed before the next, so the client must join an answer that arrives
        // in pieces.
        const qsizetype half = answer_.size() / 2;
        peer->write(answer_.left(half));
        peer->waitForBytesWritten(kEventWaitMs);
        peer->write(answer_.mid(half));
        peer->waitForBytesWritten(kEventWaitMs);
        // Waits for the client to close, which is why each test destroys its SwayIpc before
        // sway.wait().
        peer->waitForDisconnected(kEventWaitMs);
    }
    void waitListening() { ready_.acquire(); }

private:
    QString path_;
    QByteArray answer_;
    QSemaphore ready_;
};

TEST(SwayIpcTest, FramesRequestsAndReadsAnswers) {
    QTemporaryDir dir;
    const QString path = dir.filePath("sway.sock");
    StandInSway sway(path, SwayIpc::frame(0, R"([{"success":true},{"success":true}])"));
    sway.start();
    sway.waitListening();
    ASSERT_TRUE(sway.listening);
    {
        auto ipc = SwayIpc::connect(path);
        ASSERT_TRUE(ipc);
        EXPECT_TRUE(ipc->runCommand("[con_id=7] move scratchpad; [con_id=9] move scratchpad"));
    }
    sway.wait();
    const QByteArray payload = "[con_id=7] move scratchpad; [con_id=9] move scratchpad";
    // The request went out as one frame of type 0 with the command string as its payload.
    EXPECT_EQ(sway.received, SwayIpc::frame(0, payload));
    EXPECT_EQ(sway.received.left(6), "i3-ipc");
}

TEST(SwayIpcTest, FailuresAreNoSuccess) {
    struct Case {
        const char* name;
        QByteArray answer;
    };
    // Each answer, framed or not, must make runCommand return false; one failed command among
    // successes is enough.
    const QList<Case> cases = {
        {"a command failed", SwayIpc::frame(0, R"([{"success":true},{"success":false}])")},
        {"no JSON", SwayIpc::frame(0, "not json")},
        {"another type", SwayIpc::frame(4, R"([{"success":true}])")},
        {"not sway's stream", QByteArray("HTTP/1.1 200 OK\r\n\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("sway.sock");
        StandInSway sway(path, c.answer);
        sway.start();
        sway.waitListening();
        {
            auto ipc = SwayIpc::connect(path, 2000);
            ASSERT_TRUE(ipc);
            EXPECT_FALSE(ipc->runCommand("nop"));
        }
        sway.wait();
    }
    // An empty socket path yields no connection at all.
    EXPECT_FALSE(SwayIpc::connect(QString()));
}

}  // namespace
}  // namespace tw::test
