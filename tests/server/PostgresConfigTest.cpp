// The [database] section of tarnwhistle-server's configuration for PostgreSQL.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "server/main/ServerConfig.h"

namespace tw::test {
namespace {

// A [server] section that readServerConfig accepts, as the first test shows, so in these tests the
// [database] lines written after it decide what is read or refused.
const char kServer[] =
    "[server]\nlisten = 127.0.0.1\nport = 8080\npublic_address = https://focus.example.org/\n";

// Writes the [server] section, a [database] header with driver = postgresql, then the caller's
// lines, into one server.conf in the folder, truncating whatever an earlier call left there.
// Returns an empty path when the file cannot be opened; that empty path then goes straight to
// readServerConfig.
QString writeConfig(const QTemporaryDir& folder, const QByteArray& database) {
    const QString path = folder.filePath(QStringLiteral("server.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    // The driver line comes before the caller's lines, so each config read here is for PostgreSQL
    // and the tests need only set the connection keys.
    file.write(QByteArray(kServer) + "[database]\ndriver = postgresql\n" + database);
    return path;
}

// Sets every connection key explicitly, then sets only the name to check the defaults.
TEST(PostgresConfig, ReadsWhereTheDatabaseIsAndWhoConnects) {
    QTemporaryDir folder;
    QFile password(folder.filePath(QStringLiteral("db-password")));
    ASSERT_TRUE(password.open(QIODevice::WriteOnly));
    password.write("s3cret, with a comma\n");
    // Closed before the config is read, so the written bytes are on disk when password_file is
    // opened.
    password.close();
    const auto read = server::readServerConfig(
        writeConfig(folder,
                    "host = db.internal\nport = 6432\nname = tarnwhistle\nuser = tw\n"
                    "password_file = " +
                        password.fileName().toUtf8() +
                        "\noptions = sslmode=verify-full application_name=a,b\n"));
    ASSERT_TRUE(read.config) << read.problem.toStdString();
    EXPECT_EQ(read.config->databaseDriver, QStringLiteral("postgresql"));
    EXPECT_EQ(read.config->databaseHost, QStringLiteral("db.internal"));
    EXPECT_EQ(read.config->databasePort, 6432);
    EXPECT_EQ(read.config->databaseName, QStringLiteral("tarnwhistle"));
    EXPECT_EQ(read.config->databaseUser, QStringLiteral("tw"));
    EXPECT_EQ(read.config->databasePassword, QStringLiteral("s3cret, with a comma"));
    EXPECT_EQ(read.config->databaseOptions,
              QStringLiteral("sslmode=verify-full application_name=a,b"));

    // The defaults: the local server's socket, libpq's own ways to a password.
    const auto local = server::readServerConfig(writeConfig(folder, "name = tarnwhistle\n"));
    // Only name is given here; host, port and password fall back to their defaults.
    ASSERT_TRUE(local.config) << local.problem.toStdString();
    // The default host is a directory path, which libpq takes as the place of a Unix socket rather
    // than a network name.
    EXPECT_EQ(local.config->databaseHost, QStringLiteral("/var/run/postgresql"));
    EXPECT_EQ(local.config->databasePort, 5432);
    EXPECT_TRUE(local.config->databasePassword.isEmpty());
}

// Each case must yield no config and a problem text containing the given phrase; the phrase is
// matched as a substring, so the full message may say more.
TEST(PostgresConfig, SaysWhatIsWrong) {
    QTemporaryDir folder;
    struct Case {
        QByteArray database;
        const char* said;
    };
    // One folder and one server.conf serve every case, each writeConfig call replacing the
    // previous text.
    for (const Case& c :
         {Case{"host = db\n", "name names the database"},
          Case{"name = tw\nport = 0\n", "port must be 1 to 65535"},
          Case{"name = tw\nport = many\n", "port must be 1 to 65535"},
          Case{"name = tw\npassword_file = /nonexistent/pw\n", "password_file cannot be read"}}) {
        const auto read = server::readServerConfig(writeConfig(folder, c.database));
        EXPECT_FALSE(read.config) << c.database.toStdString();
        EXPECT_TRUE(read.problem.contains(QString::fromLatin1(c.said)))
            << read.problem.toStdString();
    }
}

}  // namespace
}  // namespace tw::test
