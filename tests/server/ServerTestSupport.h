#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>
#include <memory>

#include "server/storage/Storage.h"
#include "sync/SyncTestSupport.h"  // readable texts in failure messages

namespace tw::test {

inline QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

inline QByteArray hashOf(const char* text) {
    return QByteArray(text).leftJustified(32, '.');  // any 32 bytes stand for a hash here
}

// A desktop device of `account` holding `ledger`, its token hash made from `token`.
inline server::Device desktop(const QString& id, const QString& account, const QString& ledger,
                              const char* token, const QDateTime& at) {
    server::Device d;
    d.id = id;
    d.accountID = account;
    d.platform = QStringLiteral("linux");
    d.name = QStringLiteral("Desk ") + id;
    d.appVersion = QStringLiteral("0.1.0");
    d.ledgerID = ledger;
    d.tokenHash = hashOf(token);
    d.createdAt = at;
    d.lastSeenAt = at;
    return d;
}

// A phone (no ledger) named `name`, its token hash made from `token`; redeeming a pairing code
// gives it its account.
inline server::Device phoneDevice(const QString& id, const QString& platform, const QString& name,
                                  const char* token, const QDateTime& at) {
    server::Device d;
    d.id = id;
    d.platform = platform;
    d.name = name;
    d.tokenHash = hashOf(token);
    d.createdAt = at;
    return d;
}

// A certificate authority and a server certificate for 127.0.0.1 in `folder` (ca.pem,
// server.pem, server.key), made with the openssl program; false when it failed.
inline bool makeTestCertificates(const QString& folder) {
    auto run = [&](const QStringList& args) {
        QProcess openssl;
        openssl.setWorkingDirectory(folder);
        openssl.start(QStringLiteral("openssl"), args);
        return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit &&
               openssl.exitCode() == 0;
    };
    QFile ext(folder + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly)) return false;
    ext.write(
        "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n");
    ext.close();
    const QString ec = QStringLiteral("ec_paramgen_curve:prime256v1");
    return run({"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", "ca.key",
                "-out", "ca.pem", "-days", "2", "-subj", "/CN=Tarnwhistle server test authority",
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"}) &&
           run({"req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", "server.key", "-out",
                "server.csr", "-subj", "/CN=127.0.0.1"}) &&
           run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
}

// The test certificates of a test suite, made in its SetUpTestSuite and dropped in its
// TearDownTestSuite; while they last, every Qt client of the process trusts their authority.
class SuiteCertificates {
public:
    static bool make() {
        folder_ = std::make_unique<QTemporaryDir>();
        if (!folder_->isValid() || !makeTestCertificates(folder_->path())) return false;
        QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
        trusted.addCaCertificates(QSslCertificate::fromPath(file("ca.pem")));
        QSslConfiguration::setDefaultConfiguration(trusted);
        return true;
    }
    static void drop() { folder_.reset(); }
    // One of the files: "ca.pem", "server.pem", "server.key".
    static QString file(const char* name) { return folder_->filePath(QLatin1String(name)); }
    // The server's side of TLS with the test certificate.
    static QSslConfiguration serverTls() {
        QFile key(file("server.key"));
        if (!key.open(QIODevice::ReadOnly)) return {};
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(QSslCertificate::fromPath(file("server.pem")));
        tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        return tls;
    }

private:
    static inline std::unique_ptr<QTemporaryDir> folder_;
};

// The user agent of Safari on an iPhone, as a phone's browser sends it.
inline const QString kIPhoneAgent = QStringLiteral(
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Version/17.5 Mobile/15E148 Safari/604.1");

// The base64 SHA-256 of a certificate's public key, as Chromium's SPKI list takes it.
inline QString spkiHash(const QString& certificate) {
    QProcess shell;
    shell.start(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("openssl x509 -in '%1' -pubkey -noout | openssl pkey -pubin "
                                "-outform der | openssl dgst -sha256 -binary | base64")
                     .arg(certificate)});
    if (!shell.waitForFinished(60000) || shell.exitCode() != 0) return {};
    return QString::fromLatin1(shell.readAllStandardOutput().trimmed());
}

}  // namespace tw::test
