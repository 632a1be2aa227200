// The pieces the browser host and the program share: frames, messages, the extension's identity,
// the private socket folder; and where the host manifests go.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "browserlink/Frames.h"
#include "browserlink/LinkMessages.h"
#include "browserlink/LocalPeers.h"
#include "platform/linux/browser/BrowserInstalls.h"

namespace tw::test {
namespace {

namespace bl = browserlink;
namespace bi = browserinstalls;

QByteArray lengthOf(quint32 n) {
    return QByteArray(reinterpret_cast<const char*>(&n), 4);
}

// Each cut position from 0 to the full size is tried, with a fresh reader each time. The positions
// include an empty first chunk, an empty second chunk and cuts inside a length header, so a
// message split across chunks must surface only after the second append.
TEST(BrowserLinkFrames, CutsAStreamIntoMessagesWhateverTheChunks) {
    const QByteArray stream = bl::frame("{\"a\":1}") + bl::frame("") + bl::frame("[\"\u00e9\"]");
    // Every way of cutting the stream in two gives the same three messages.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        bl::FrameReader reader;
        QList<QByteArray> out;
        reader.append(stream.left(cut));
        while (auto m = reader.next()) out.append(*m);
        reader.append(stream.mid(cut));
        while (auto m = reader.next()) out.append(*m);
        ASSERT_EQ(out.size(), 3) << cut;
        EXPECT_EQ(out[0], "{\"a\":1}");
        EXPECT_EQ(out[1], "");
        EXPECT_EQ(out[2], "[\"\u00e9\"]");
        // Once all three messages are taken out, no bytes of the stream may be left over.
        EXPECT_EQ(reader.pendingBytes(), 0);
    }
}

// A header one byte over kMaxMessageBytes yields no message and marks the reader broken. A
// well-formed frame appended afterwards still yields nothing, so the broken state is permanent for
// that reader.
TEST(BrowserLinkFrames, ALengthOverTheLimitBreaksTheStreamForGood) {
    bl::FrameReader reader;
    reader.append(lengthOf(bl::kMaxMessageBytes + 1) + QByteArray("xx"));
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.broken());
    reader.append(bl::frame("{}"));
    EXPECT_FALSE(reader.next()) << "nothing after a broken length is trusted";

    // A header of exactly kMaxMessageBytes with no body yet only waits for more bytes. The limit
    // is inclusive.
    bl::FrameReader atLimit;
    atLimit.append(lengthOf(bl::kMaxMessageBytes));
    EXPECT_FALSE(atLimit.next());
    EXPECT_FALSE(atLimit.broken()) << "the limit itself is allowed";
    // frame() refuses a payload over the limit by returning an empty byte array rather than a
    // frame.
    EXPECT_TRUE(bl::frame(QByteArray(bl::kMaxMessageBytes + 1, 'x')).isEmpty());
}

// Each JSON text from the extension is decoded, then re-encoded for relay. The expected texts list
// keys alphabetically and omit fields the decoder drops, such as "x" inside a tab. An answer needs
// an integer id and either a value (null, a bool or a tab of three strings) or an error. A focus
// message needs a boolean "focused", and string window and tab ids, which are kept only while
// focused. Hello and request messages from the extension are dropped.
TEST(BrowserLinkMessages, TheExtensionMaySendFocusAndAnswersOnly) {
    struct Case {
        const char* json;
        const char* decoded;  // the message as relayed, or nullptr when dropped
    } cases[] = {
        {R"({"type":"focus","focused":true})", R"({"focused":true,"type":"focus"})"},
        {R"({"type":"answer","id":3,"value":null})", R"({"id":3,"type":"answer","value":null})"},
        {R"({"type":"answer","id":4,"value":false})", R"({"id":4,"type":"answer","value":false})"},
        {R"({"type":"answer","id":5,"value":{"window":"1","tab":"2","url":"u","x":1}})",
         R"({"id":5,"type":"answer","value":{"tab":"2","url":"u","window":"1"}})"},
        {R"({"type":"answer","id":6,"error":"no"})", R"({"error":"no","id":6,"type":"answer"})"},
        {R"({"type":"answer","id":7})", nullptr},
        {R"({"type":"answer","id":"7","value":true})", nullptr},
        {R"({"type":"answer","id":1.5,"value":true})", nullptr},
        {R"({"type":"answer","id":8,"value":"page text"})", nullptr},
        {R"({"type":"answer","id":9,"value":{"window":1,"tab":"2","url":"u"}})", nullptr},
        {R"({"type":"focus","focused":"yes"})", nullptr},
        // The focused window and its active tab: text, and only while focused.
        {R"({"type":"focus","focused":true,"window":"3","tab":"9"})",
         R"({"focused":true,"tab":"9","type":"focus","window":"3"})"},
        {R"({"type":"focus","focused":true,"window":"3"})",
         R"({"focused":true,"type":"focus","window":"3"})"},
        {R"({"type":"focus","focused":false,"window":"3","tab":"9"})",
         R"({"focused":false,"type":"focus"})"},
        {R"({"type":"focus","focused":true,"window":3,"tab":"9"})", nullptr},
        {R"({"type":"focus","focused":true,"window":"3","tab":null})", nullptr},
        {R"({"type":"focus","focused":false,"tab":["9"]})", nullptr},
        {R"({"type":"hello","protocol":1,"browser":"b","extension":"e","focused":true})", nullptr},
        {R"({"type":"request","id":1,"expected":null})", nullptr},
        {R"([1,2])", nullptr},
        {R"(not json)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto m = bl::decodeFromExtension(c.json);
        ASSERT_EQ(m.has_value(), c.decoded != nullptr);
        if (!m) continue;
        // std::visit calls the encode overload for whichever message type the variant holds.
        const QByteArray relayed = std::visit([](const auto& x) { return bl::encode(x); }, *m);
        EXPECT_EQ(relayed, c.decoded);
    }
}

TEST(BrowserLinkMessages, RequestsAndGreetingsRoundTrip) {
    // The URL carries quotes and a query so that JSON escaping is checked through the round trip.
    const bl::Request withTab{12, bl::Tab{QStringLiteral("1"), QStringLiteral("7"),
                                          QStringLiteral("https://example.org/a?b=\"c\"")}};
    const auto back = bl::decodeRequest(bl::encode(withTab));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, 12);
    EXPECT_EQ(back->expected, withTab.expected);
    // A request with no expected tab decodes back with an empty optional; the table below shows it
    // encodes as "expected":null.
    const auto bare = bl::decodeRequest(bl::encode(bl::Request{13, std::nullopt}));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->expected);
    // A tab with only a window, an answer, and a focus request are all refused by decodeRequest.
    EXPECT_FALSE(bl::decodeRequest(R"({"type":"request","id":1,"expected":{"window":"1"}})"));
    EXPECT_FALSE(bl::decodeRequest(R"({"type":"answer","id":1,"value":true})"));
    EXPECT_FALSE(bl::decodeRequest(bl::encode(bl::FocusRequest{})));

    // The Hello braces give no protocol, yet the decoded greeting carries kProtocol.
    const auto hello = bl::decodeFromHost(bl::encode(
        bl::Hello{QStringLiteral("/usr/lib/chromium/chromium"), bl::chromiumOrigin(), true}));
    ASSERT_TRUE(hello);
    const auto* h = std::get_if<bl::Hello>(&*hello);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->browser, QStringLiteral("/usr/lib/chromium/chromium"));
    EXPECT_TRUE(h->focused);
    EXPECT_EQ(h->protocol, bl::kProtocol);
}

// The host passes on only what the program may ask, in the form it was encoded.
TEST(BrowserLinkMessages, TheProgramMayAskForTheFrontTabAndTheFocusOnly) {
    // The program may send a focus request, relayed with any extra fields stripped, or a request
    // with a non-negative id. A misspelled or non-string type, messages meant to come from the
    // extension, and any top-level value that is not an object are dropped.
    struct Case {
        const char* json;
        const char* relayed;  // or nullptr when dropped
    } cases[] = {
        {R"({"type":"focus-request"})", R"({"type":"focus-request"})"},
        {R"({"type":"focus-request","id":3,"expected":{"window":"1"}})",
         R"({"type":"focus-request"})"},
        {R"({"type":"request","id":2,"expected":null})",
         R"({"expected":null,"id":2,"type":"request"})"},
        {R"({"type":"request","id":-1,"expected":null})", nullptr},
        {R"({"type":"focus_request"})", nullptr},
        {R"({"type":["focus-request"]})", nullptr},
        {R"({"type":"focus","focused":true})", nullptr},
        {R"({"type":"answer","id":1,"value":true})", nullptr},
        {R"(["focus-request"])", nullptr},
        {R"("focus-request")", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto m = bl::decodeFromProgram(c.json);
        ASSERT_EQ(m.has_value(), c.relayed != nullptr);
        if (!m) continue;
        EXPECT_EQ(std::visit([](const auto& x) { return bl::encode(x); }, *m), c.relayed);
    }
}

// Accepted argument lists are the Chromium origin alone, the origin followed by --parent-window=0,
// and a manifest path followed by the Firefox id. A different or truncated origin, an id with an
// extra character, another Firefox id, an extra argument, the Firefox id alone and no arguments
// all give no extension.
TEST(BrowserLinkIdentity, TheHostServesOurExtensionOnly) {
    const QString origin = bl::chromiumOrigin();
    const QString gecko = QLatin1String(bl::kFirefoxExtensionId);
    const QString manifest = QStringLiteral("/home/u/.mozilla/native-messaging-hosts/h.json");
    struct Case {
        QStringList arguments;
        std::optional<QString> extension;
    } cases[] = {
        {{origin}, origin},
        {{origin, QStringLiteral("--parent-window=0")}, origin},
        {{manifest, gecko}, gecko},
        {{QStringLiteral("chrome-extension://abcdefghijklmnopabcdefghijklmnop/")}, std::nullopt},
        {{origin.chopped(1)}, std::nullopt},
        {{QStringLiteral("chrome-extension://") + QLatin1String(bl::kChromiumExtensionId) +
          QStringLiteral("x/")},
         std::nullopt},
        {{manifest, QStringLiteral("other@example.org")}, std::nullopt},
        {{manifest, gecko, QStringLiteral("extra")}, std::nullopt},
        {{gecko}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bl::extensionFromArguments(c.arguments), c.extension)
            << c.arguments.join(' ').toStdString();
    }
}

// The ids the host and the manifests name are the ones the extension's manifest gives it.
TEST(BrowserLinkIdentity, TheIdsMatchTheExtensionsManifest) {
    // TW_SOURCE_DIR is a compile-time definition pointing at the source tree.
    QFile file(QStringLiteral(TW_SOURCE_DIR "/browser-extension/manifest.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject m = QJsonDocument::fromJson(file.readAll()).object();
    // The manifest's "key" is base64; an empty result would mean the key is missing or unreadable.
    const QByteArray key = QByteArray::fromBase64(m.value("key").toString().toLatin1());
    ASSERT_FALSE(key.isEmpty());
    // The id is derived from the first 32 hex digits of the key's SHA-256. Each digit value 0–15
    // becomes a letter from 'a' to 'p', for example '0' to 'a' and 'f' to 'p'.
    QByteArray id = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    for (char& c : id) c = static_cast<char>('a' + QByteArray(1, c).toInt(nullptr, 16));
    EXPECT_EQ(id, QByteArray(bl::kChromiumExtensionId));
    EXPECT_EQ(m.value("browser_specific_settings").toObject().value("gecko").toObject().value("id"),
              QLatin1String(bl::kFirefoxExtensionId));
    const QJsonArray permissions = m.value("permissions").toArray();
    // The permissions must match this list exactly, in this order.
    EXPECT_EQ(permissions, (QJsonArray{"tabs", "nativeMessaging", "alarms"})) << "nothing else";
    EXPECT_FALSE(m.contains("host_permissions"));
    EXPECT_FALSE(m.contains("content_scripts"));
}

// The folder's parent "run" does not exist yet, so preparing it must also create the missing
// parent.
TEST(BrowserLinkSocketFolder, IsMadePrivateOrRefused) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("run/tarnwhistle"));
    ASSERT_TRUE(bl::preparePrivateFolder(folder));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Masking with 07777 keeps the setuid, setgid and sticky bits as well, so the mode must be
    // exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // After the folder is widened to 0755, preparing it again must narrow it back to 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_TRUE(bl::preparePrivateFolder(folder)) << "an open folder of ours is closed again";
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A regular file at the path is refused, and the reason is filled in.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QString why;
    EXPECT_FALSE(bl::preparePrivateFolder(plain.fileName(), &why));
    EXPECT_FALSE(why.isEmpty());
    // QFile::link makes a symbolic link on this platform; preparing through the link is refused
    // even though its target is a valid folder.
    ASSERT_TRUE(QFile::link(folder, dir.filePath(QStringLiteral("link"))));
    EXPECT_FALSE(bl::preparePrivateFolder(dir.filePath(QStringLiteral("link"))))
        << "a link is not a folder of ours";
    // Only root can hand a folder to another owner, so the foreign-owner case runs only as root.
    if (::getuid() == 0) {
        const QString theirs = dir.filePath(QStringLiteral("theirs"));
        ASSERT_TRUE(QDir().mkpath(theirs));
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        EXPECT_FALSE(bl::preparePrivateFolder(theirs, &why));
        EXPECT_TRUE(why.contains(QStringLiteral("another user")));
    }
}

// The Chromium manifest names the extension by origin under "allowed_origins". The Firefox one
// names it by id under "allowed_extensions". Neither carries the other's key.
TEST(BrowserInstalls, ManifestsNameTheHostAndOurExtensionAlone) {
    const QString host = QStringLiteral("/opt/tarnwhistle/bin/tarnwhistle-browser-host");
    const QJsonObject chromium =
        QJsonDocument::fromJson(bi::manifest(FocusBrowser::chromium, host)).object();
    EXPECT_EQ(chromium.value("name"), QLatin1String(bl::kHostName));
    EXPECT_EQ(chromium.value("path"), host);
    EXPECT_EQ(chromium.value("type"), QStringLiteral("stdio"));
    EXPECT_EQ(chromium.value("allowed_origins"), QJsonArray{bl::chromiumOrigin()});
    EXPECT_FALSE(chromium.contains("allowed_extensions"));
    const QJsonObject firefox =
        QJsonDocument::fromJson(bi::manifest(FocusBrowser::firefox, host)).object();
    EXPECT_EQ(firefox.value("allowed_extensions"),
              QJsonArray{QLatin1String(bl::kFirefoxExtensionId)});
    EXPECT_FALSE(firefox.contains("allowed_origins"));

    // Locations gives a home folder and a config folder. The Firefox folder sits under the home,
    // and each Chromium-family browser's folder sits under the config folder.
    const bi::Locations at{QStringLiteral("/h"), QStringLiteral("/h/.config")};
    struct Case {
        FocusBrowser browser;
        const char* folder;
    } cases[] = {
        {FocusBrowser::firefox, "/h/.mozilla/native-messaging-hosts"},
        {FocusBrowser::chrome, "/h/.config/google-chrome/NativeMessagingHosts"},
        {FocusBrowser::chromium, "/h/.config/chromium/NativeMessagingHosts"},
        {FocusBrowser::brave, "/h/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts"},
        {FocusBrowser::edge, "/h/.config/microsoft-edge/NativeMessagingHosts"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bi::manifestFolders(c.browser, at), QStringList{QLatin1String(c.folder)});
    }
}

// For every browser, installing writes manifest() byte for byte into the first manifest folder,
// under manifestFileName(). Missing folders under the temporary home are created along the way.
TEST(BrowserInstalls, InstallWritesEachBrowsersFolder) {
    QTemporaryDir dir;
    const bi::Locations at{dir.filePath("home"), dir.filePath("home/.config")};
    const QString host = QStringLiteral("/usr/bin/tarnwhistle-browser-host");
    for (FocusBrowser b : kAllFocusBrowsers) {
        ASSERT_TRUE(bi::installManifests(b, host, at));
        QFile f(bi::manifestFolders(b, at).first() + QLatin1Char('/') + bi::manifestFileName());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << rawValue(b).toStdString();
        EXPECT_EQ(f.readAll(), bi::manifest(b, host));
    }
    // A folder that cannot be made is reported.
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString why;
    // The home here is a regular file, so no folder can be made below it and installing fails with
    // a reason.
    EXPECT_FALSE(bi::installManifests(FocusBrowser::firefox, host,
                                      {dir.filePath("blocked"), dir.filePath("x")}, &why));
    EXPECT_FALSE(why.isEmpty());
}

TEST(BrowserInstalls, FindsBrowsersByDesktopEntryAndExecutable) {
    QTemporaryDir dir;
    const QString apps = dir.filePath("applications");
    const QString bin = dir.filePath("bin");
    QDir().mkpath(apps);
    QDir().mkpath(bin);
    // The helper creates an empty file; when asked, it makes the file executable by its owner
    // alone.
    const auto touch = [](const QString& path, bool executable) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.close();
        if (executable) f.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    };
    touch(apps + "/brave-browser.desktop", false);
    touch(apps + "/firefox-esr.desktop", false);
    touch(apps + "/org.gnome.TextEditor.desktop", false);
    touch(bin + "/google-chrome-stable", true);
    touch(bin + "/chromium", false);  // not executable: not a browser
    // Desktop entries count by file name, while executables count only with the execute bit. This
    // is why the unrelated desktop entry and the non-executable chromium add nothing.
    EXPECT_EQ(
        bi::installedBrowsers({apps}, {bin}),
        (QList<FocusBrowser>{FocusBrowser::firefox, FocusBrowser::chrome, FocusBrowser::brave}));
    // With no folders to search, no browser is found.
    EXPECT_TRUE(bi::installedBrowsers({}, {}).isEmpty());
}

}  // namespace
}  // namespace tw::test
