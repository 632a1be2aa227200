// The tarnwhistle-server program: its configuration file, serving over HTTPS, keeping what it
// was sent across a restart, and ending cleanly on SIGTERM.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>

#include "HttpFetch.h"
#include "ServerTestSupport.h"
#include "SseClient.h"
#include "server/main/ServerConfig.h"

namespace tw::test {
namespace {

// A new file each time: QSettings keeps what it read of a file and reads it again only when its
// size or time changed, which two texts of one length written within a moment do not show.
QString writeConfig(const QTemporaryDir& dir, const QByteArray& text) {
    // The counter is shared by every test in the process, so each call within a run gets a file
    // name not used before.
    static int written = 0;
    const QString path = dir.filePath(QStringLiteral("server-%1.ini").arg(++written));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    return path;
}

// Each case is a whole config file: an empty problem means it must be accepted, otherwise the
// message must contain that word.
TEST(ServerConfig, ReadsWhatAnOperatorWritesAndRefusesWhatIsUnsafe) {
    QTemporaryDir dir;
    const QByteArray database = "[database]\npath = /var/lib/tw/server.sqlite\n";
    const QByteArray tls = "[tls]\ncertificate = /etc/tw/cert.pem\nkey = /etc/tw/key.pem\n";
    struct Case {
        const char* what;
        QByteArray text;
        const char* problem;  // a piece of the message; empty: accepted
    };
    // Cases 0, 1 and 9 are read again after the loop by index, so their positions in this array
    // matter.
    const Case cases[] = {
        {"plain on loopback",
         "[server]\nlisten = 127.0.0.1\nport = 8080\nbehind_proxy = true\npublic_address = "
         "https://focus.example.org\n" +
             database,
         ""},
        {"TLS on every address",
         "[server]\nlisten = ::\nport = 443\npublic_address = https://focus.example.org/tw/\n" +
             tls + database,
         ""},
        {"plain on every address",
         "[server]\nlisten = 0.0.0.0\nport = 8080\npublic_address = https://focus.example.org/\n" +
             database,
         "loopback"},
        {"half of TLS",
         "[server]\nport = 443\npublic_address = https://focus.example.org/\n[tls]\ncertificate = "
         "/c.pem\n" +
             database,
         "both"},
        {"an http public address",
         "[server]\nport = 8080\npublic_address = http://focus.example.org/\n" + database,
         "public_address"},
        {"a public address with a query",
         "[server]\nport = 8080\npublic_address = https://focus.example.org/?a=b\n" + database,
         "public_address"},
        {"no port", "[server]\npublic_address = https://focus.example.org/\n" + database, "port"},
        {"a name for an address",
         "[server]\nlisten = localhost\nport = 8080\npublic_address = "
         "https://focus.example.org/\n" +
             database,
         "listen"},
        {"no database", "[server]\nport = 8080\npublic_address = https://focus.example.org/\n",
         "path"},
        {"private push addresses allowed",
         "[server]\nport = 8080\npublic_address = https://focus.example.org/\n" + database +
             "[push]\nallow_private_addresses = true\n",
         ""},
        {"a push setting that is no flag",
         "[server]\nport = 8080\npublic_address = https://focus.example.org/\n" + database +
             "[push]\nallow_private_addresses = sometimes\n",
         "allow_private_addresses"},
        {"an unknown driver",
         "[server]\nport = 8080\npublic_address = https://focus.example.org/\n[database]\ndriver = "
         "oracle\n",
         "oracle"},
    };
    // A fresh file for each case, so no cached read of an earlier text can answer.
    for (const Case& c : cases) {
        const auto read = server::readServerConfig(writeConfig(dir, c.text));
        if (QByteArray(c.problem).isEmpty()) {
            ASSERT_TRUE(read.config) << c.what << ": " << read.problem.toStdString();
            // Case 0's public address has no path, yet the accepted config's path still ends in
            // '/'.
            EXPECT_TRUE(read.config->publicAddress.path().endsWith('/')) << c.what;
        } else {
            EXPECT_FALSE(read.config) << c.what;
            EXPECT_TRUE(read.problem.contains(c.problem))
                << c.what << ": " << read.problem.toStdString();
        }
    }
    // Case 0 sets behind_proxy and no [push] section, so private push addresses stay off by
    // default.
    EXPECT_TRUE(server::readServerConfig(writeConfig(dir, cases[0].text)).config->behindProxy);
    EXPECT_FALSE(server::readServerConfig(writeConfig(dir, cases[0].text))
                     .config->allowPrivatePushAddresses);
    EXPECT_TRUE(server::readServerConfig(writeConfig(dir, cases[9].text))
                    .config->allowPrivatePushAddresses);
    // The TLS case keeps the address's path /tw/ and reads the certificate and database paths as
    // written. behindProxy is false because the case does not set it.
    const auto tlsConfig = server::readServerConfig(writeConfig(dir, cases[1].text));
    EXPECT_EQ(tlsConfig.config->publicAddress, QUrl("https://focus.example.org/tw/"));
    EXPECT_EQ(tlsConfig.config->certificateFile, "/etc/tw/cert.pem");
    EXPECT_FALSE(tlsConfig.config->behindProxy);
    EXPECT_EQ(tlsConfig.config->databasePath, "/var/lib/tw/server.sqlite");
    // A file that does not exist gives no config.
    EXPECT_FALSE(server::readServerConfig(dir.filePath("missing.ini")).config);
}

// Each test gets new certificates, a free port and a config file for a TLS-serving program with
// its own SQLite file.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(makeTestCertificates(dir.path()));
        QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
        // The test CA is added to the process-wide default SSL configuration, so clients in this
        // process made afterwards accept the program's certificate.
        trusted.addCaCertificates(QSslCertificate::fromPath(dir.filePath("ca.pem")));
        QSslConfiguration::setDefaultConfiguration(trusted);
        QTcpServer finder;
        // Port 0 lets the OS pick a free loopback port. finder is destroyed when SetUp returns,
        // which frees the port for the program to bind.
        ASSERT_TRUE(finder.listen(QHostAddress::LocalHost, 0));
        port = finder.serverPort();
        website = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port));
        // The public address is the same URL the tests fetch, and the certificate, key and
        // database files all live in the fixture's folder.
        config = writeConfig(
            dir, QStringLiteral("[server]\nlisten = 127.0.0.1\nport = %1\npublic_address = %2\n"
                                "[tls]\ncertificate = %3\nkey = %4\n[database]\npath = %5\n")
                     .arg(port)
                     .arg(website.toString(), dir.filePath("server.pem"),
                          dir.filePath("server.key"), dir.filePath("server.sqlite"))
                     .toUtf8());
    }
    void TearDown() override {
        // Kills a program a failed test left running, so no process outlives its test.
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }
    // Starts the program and waits until it says it listens.
    bool start() {
        // TW_BIN_DIR is supplied at build time as the directory holding the built program.
        program.start(QStringLiteral(TW_BIN_DIR "/tarnwhistle-server"), {"--config", config});
        QByteArray out;
        // Standard output is collected until it contains listening. Each wait allows 60 s, and
        // start fails if output stops or the program exits first.
        while (!out.contains("listening")) {
            if (!program.waitForReadyRead(60000)) return false;
            out += program.readAllStandardOutput();
        }
        return true;
    }
    // Sends SIGTERM and gives the exit code, -1 when it did not end normally.
    int terminate() {
        // On Unix, QProcess::terminate sends SIGTERM.
        program.terminate();
        // A timeout or an abnormal exit, such as a crash or being killed, both give -1.
        if (!program.waitForFinished(60000) || program.exitStatus() != QProcess::NormalExit)
            return -1;
        return program.exitCode();
    }

    QTemporaryDir dir;
    quint16 port = 0;
    QUrl website;
    QString config;
    QProcess program;
};

// After the restart the registration's token still works and one device is listed, so the SQLite
// file kept the data.
TEST_F(ProgramTest, ServesHttpsKeepsItsDataAcrossARestartAndEndsOnSigterm) {
    ASSERT_TRUE(start()) << program.readAllStandardError().toStdString();
    const Fetched registered = fetch(
        "POST", website.resolved(QUrl("v1/devices/register")),
        R"({"platform":"linux","name":"Desk","ledgerID":"0B3C5A7E-1111-4222-8333-944455556666"})");
    ASSERT_EQ(registered.status, 200) << registered.body.toStdString();
    // Header names are checked in lower case, so the response is expected to carry a date header.
    EXPECT_TRUE(registered.headers.contains("date"));
    EXPECT_EQ(terminate(), 0);

    ASSERT_TRUE(start()) << program.readAllStandardError().toStdString();
    const Fetched devices = fetch("GET", website.resolved(QUrl("v1/devices")), {},
                                  registered.json().value("token").toString());
    EXPECT_EQ(devices.status, 200);
    EXPECT_EQ(devices.json().value("devices").toArray().size(), 1);
    EXPECT_EQ(terminate(), 0);
}

TEST_F(ProgramTest, APhonesLiveStreamGetsTheDesktopsEvents) {
    ASSERT_TRUE(start()) << program.readAllStandardError().toStdString();
    const Fetched desk = fetch(
        "POST", website.resolved(QUrl("v1/devices/register")),
        R"({"platform":"linux","name":"Desk","ledgerID":"0B3C5A7E-1111-4222-8333-944455556666"})");
    ASSERT_EQ(desk.status, 200);
    const QString deskToken = desk.json().value("token").toString();
    const Fetched code = fetch("POST", website.resolved(QUrl("v1/pairing-codes")), "{}", deskToken);
    const Fetched phone = fetch("POST", website.resolved(QUrl("v1/pairing/redeem")),
                                R"({"code":")" + code.json().value("code").toString().toLatin1() +
                                    R"(","platform":"android","name":"Phone"})");
    ASSERT_EQ(phone.status, 200);
    // The stream connects straight to the program's port with the phone's token.
    SseClient stream(port, true, phone.json().value("token").toString().toLatin1());
    ASSERT_TRUE(stream.waitForHead());
    ASSERT_EQ(stream.status(), 200);
    const QByteArray event =
        R"({"id":"5C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C","type":"focus_started","mode":"focus",)"
        R"("startedAt":"2026-03-01T09:30:00Z","endsAt":"2026-03-01T09:55:00Z",)"
        R"("durationSec":1500,"sentAt":"2026-03-01T09:30:01Z"})";
    ASSERT_EQ(fetch("POST", website.resolved(QUrl("v1/events")), event, deskToken).status, 200);
    ASSERT_TRUE(stream.waitForEvents(1));
    EXPECT_EQ(stream.events()[0].name, "focus");
    // The program must still end with exit code 0 while a live stream is held open.
    EXPECT_EQ(terminate(), 0) << "ends on SIGTERM with a stream open";
}

TEST_F(ProgramTest, ABadConfigurationIsSaidInOneLineAndEndsWithStatus1) {
    // Plain HTTP on every address, which the config check refuses and reports with the word
    // loopback.
    config =
        writeConfig(dir,
                    "[server]\nlisten = 0.0.0.0\nport = 8080\npublic_address = https://x.example/\n"
                    "[database]\npath = /tmp/x.sqlite\n");
    program.start(QStringLiteral(TW_BIN_DIR "/tarnwhistle-server"), {"--config", config});
    // The program is expected to exit on its own, without any signal.
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 1);
    const QByteArray said = program.readAllStandardError();
    // The error is written to standard error as one line, prefixed with the program's name.
    EXPECT_TRUE(said.startsWith("tarnwhistle-server: ")) << said.toStdString();
    EXPECT_TRUE(said.contains("loopback")) << said.toStdString();
}

}  // namespace
}  // namespace tw::test
