/*
 * Keeps a KWin script running that reports windows to an object exported on the bus, and feeds
 * each report into the window-list base. start registers the receiver, writes the reporting script
 * into a temporary folder and loads and starts it while waiting for KWin's answers. Later KWin
 * restarts, seen by the service watcher, reload it without waiting, retrying while scripting is
 * not there yet. Hiding writes one minimising script per call and keeps it in pending_ until Done
 * arrives or loading fails; then it is unloaded and its file removed. kwinOwner_ is shared by
 * every step: calls from other senders are ignored, and callbacks started under an earlier owner
 * drop their result.
 */
#include "platform/linux/kde/KWinRunningApplications.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <utility>

#include <unistd.h>

#include "platform/linux/DesktopEntries.h"
#include "platform/linux/ProcessScan.h"

namespace tw {

namespace {

const QString kKWin = QStringLiteral("org.kde.KWin");
const QString kScripting = QStringLiteral("org.kde.kwin.Scripting");
const QString kScript = QStringLiteral("org.kde.kwin.Script");
// Path the receiver is exported under in start and unregistered from in the destructor.
const QString kPath = QStringLiteral("/dev/tarnwhistle/KWinWindows");
// KWin takes its name on the bus before its scripting service is there: a load that finds no
// service is tried again, every quarter of a second for ten seconds.
constexpr int kScriptingWaitMs = 250;
constexpr int kScriptingWaits = 40;

// These three errors mean KWin owns its name but its /Scripting object or methods are not exported
// yet; every other error counts as a refusal.
bool scriptingNotThereYet(const QDBusError& error) {
    return error.type() == QDBusError::UnknownObject || error.type() == QDBusError::UnknownMethod ||
           error.type() == QDBusError::UnknownInterface;
}

// QTemporaryDir replaces the XXXXXX tail with a unique suffix; with no runtime folder the
// temporary folder is used.
QString runtimeFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    return dir + QStringLiteral("/tarnwhistle-kwin-XXXXXX");
}

// chop(8) removes exactly ".desktop": "org.kde.dolphin.desktop" becomes "org.kde.dolphin", and
// other names pass unchanged.
QString withoutDesktopSuffix(QString name) {
    if (name.endsWith(QLatin1String(".desktop"))) name.chop(8);
    return name;
}

}  // namespace

// The object the scripts call. Only KWin's own connection is listened to.
class KWinWindowsReceiver final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "dev.tarnwhistle.KWinWindows")
public:
    // Parented to the owner, so it is deleted with it; the raw owner_ pointer relies on that.
    explicit KWinWindowsReceiver(KWinRunningApplications* owner) : QObject(owner), owner_(owner) {}

public Q_SLOTS:
    Q_SCRIPTABLE void Report(const QString& json) {
        if (fromKWin()) owner_->received(json);
    }
    Q_SCRIPTABLE void Done(const QString& plugin) {
        if (fromKWin()) owner_->done(plugin);
    }

private:
    // The caller's unique bus name must equal kwinOwner_, so calls from a KWin that has since been
    // replaced, or from any other client, are dropped.
    bool fromKWin() const { return calledFromDBus() && message().service() == owner_->kwinOwner(); }
    KWinRunningApplications* owner_;
};

std::unique_ptr<KWinRunningApplications> KWinRunningApplications::create(DesktopEntries& entries,
                                                                         QDBusConnection bus,
                                                                         QObject* parent) {
    // start needs the bus interface to ask who owns KWin's name.
    if (!bus.isConnected() || !bus.interface()) return nullptr;
    std::unique_ptr<KWinRunningApplications> apps(
        new KWinRunningApplications(entries, bus, parent));
    // On failure the unique_ptr deletes the half-started object; its destructor unloads a plugin_
    // still set and unregisters the receiver.
    if (!apps->start()) return nullptr;
    return apps;
}

KWinRunningApplications::KWinRunningApplications(DesktopEntries& entries, QDBusConnection bus,
                                                 QObject* parent)
    : WindowListApplications(::getpid(), parent),
      entries_(entries),
      bus_(std::move(bus)),
      scripts_(runtimeFolder()) {}

KWinRunningApplications::~KWinRunningApplications() {
    // Blocking unloads, so no script of ours stays in KWin after this object; the script files go
    // with scripts_, which removes its folder when destroyed.
    if (!plugin_.isEmpty()) unload(plugin_, true);
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) unload(it.key(), true);
    if (receiver_) bus_.unregisterObject(kPath);
}

bool KWinRunningApplications::start() {
    // Watched before KWin is first asked, so that no restart from then on is missed.
    kwinWatcher_ =
        new QDBusServiceWatcher(kKWin, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(
        kwinWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString&, const QString&, const QString& owner) { kwinOwnerChanged(owner); });
    // With no owner of KWin's name the reply is invalid and create returns null.
    const QDBusReply<QString> owner = bus_.interface()->serviceOwner(kKWin);
    if (!owner.isValid() || !scripts_.isValid()) return false;
    kwinOwner_ = owner.value();
    receiver_ = new KWinWindowsReceiver(this);
    // ExportScriptableSlots exposes only the Q_SCRIPTABLE slots, Report and Done.
    if (!bus_.registerObject(kPath, receiver_, QDBusConnection::ExportScriptableSlots)) {
        return false;
    }
    // One name per user and program: a copy that ended without unloading leaves its script
    // under it, which would refuse this one.
    plugin_ = QStringLiteral("dev.tarnwhistle.windows");
    reporterFile_ = writeScript(QStringLiteral(":/kwin/windows.js"), QStringLiteral("windows.js"),
                                {{QStringLiteral("@SERVICE@"), bus_.baseService()}});
    if (reporterFile_.isEmpty()) return false;
    // A leftover under the same name is unloaded first, waiting, so the load below may be
    // accepted.
    unload(plugin_, true);
    switch (loadAndRun(reporterFile_, plugin_)) {
        case Load::ran:
            return true;
        case Load::notThereYet:
            // Started with the session, KWin may own its name before its scripting service is
            // there; a KWin that has just come up holds no script of an earlier copy: loaded as
            // into a KWin that restarted, once the service answers.
            reloadReporterLater(plugin_, true, 0);
            return true;
        case Load::refused:
            break;
    }
    // KWin forgets an unloaded script only once it is back in its event loop.
    plugin_ += QStringLiteral(".%1").arg(QCoreApplication::applicationPid());
    if (loadAndRun(reporterFile_, plugin_) == Load::ran) return true;
    // Refused under both names: plugin_ is cleared, so the destructor unloads nothing and create
    // returns null.
    plugin_.clear();
    return false;
}

void KWinRunningApplications::kwinOwnerChanged(const QString& owner) {
    // A repeated signal for the same owner does nothing; an empty owner means KWin left, so
    // pending scripts are given up and no load is tried until a new owner appears.
    if (owner == kwinOwner_) return;
    // Whatever the old KWin was running for us ended with it; its calls are no longer heard.
    kwinOwner_ = owner;
    forgetPending();
    if (!owner.isEmpty()) reloadReporter();
}

void KWinRunningApplications::reloadReporter() {
    reloadReporterAs(QStringLiteral("dev.tarnwhistle.windows"), true, 0);
}

void KWinRunningApplications::reloadReporterAs(const QString& plugin, bool retry, int attempt) {
    // Set before the answer comes, so pluginName shows the name being tried; it is cleared when
    // loading gives up.
    plugin_ = plugin;
    const QString owner = kwinOwner_;
    auto* loading =
        new QDBusPendingCallWatcher(bus_.asyncCall(loadMessage(reporterFile_, plugin)), this);
    connect(loading, &QDBusPendingCallWatcher::finished, this,
            [this, plugin, owner, retry, attempt](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                // KWin went again meanwhile: the next one gets its own load.
                if (owner != kwinOwner_) return;
                const QDBusPendingReply<int> id = *call;
                if (id.isError() && scriptingNotThereYet(id.error())) {
                    reloadReporterLater(plugin, retry, attempt);
                    return;
                }
                if (id.isError() || id.value() < 0) {
                    // Refused under that name (one of ours left over): the name of this process.
                    if (retry) {
                        // The second name is tried with retry false, so its refusal clears plugin_
                        // instead of trying yet another name.
                        reloadReporterAs(QStringLiteral("dev.tarnwhistle.windows.%1")
                                             .arg(QCoreApplication::applicationPid()),
                                         false, 0);
                    } else {
                        plugin_.clear();
                    }
                    return;
                }
                // The answer to start is not checked; its callback only frees the watcher.
                auto* running = new QDBusPendingCallWatcher(bus_.asyncCall(startMessage()), this);
                connect(running, &QDBusPendingCallWatcher::finished, this,
                        [](QDBusPendingCallWatcher* ran) { ran->deleteLater(); });
            });
}

void KWinRunningApplications::reloadReporterLater(const QString& plugin, bool retry, int attempt) {
    // From attempt 0, loads run for attempts 0 to 39; a failure at 39 gives 40 >= 40 and stops,
    // which is 40 loads about ten seconds apart in all.
    if (attempt + 1 >= kScriptingWaits) {
        // The service never came: not a refusal that another name would get past.
        plugin_.clear();
        return;
    }
    const QString owner = kwinOwner_;
    // The timer is bound to this object, so it is dropped if the object is deleted; the owner
    // check drops it if KWin changed again.
    QTimer::singleShot(kScriptingWaitMs, this, [this, plugin, owner, retry, attempt] {
        if (owner == kwinOwner_) reloadReporterAs(plugin, retry, attempt + 1);
    });
}

// Placeholders are replaced as plain text in hash order; failing to read the resource, to open the
// file, to write every byte or to flush all give an empty path.
QString KWinRunningApplications::writeScript(const QString& resource, const QString& fileName,
                                             const QHash<QString, QString>& fill) const {
    QFile in(resource);
    if (!in.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(in.readAll());
    for (auto it = fill.cbegin(); it != fill.cend(); ++it) text.replace(it.key(), it.value());
    const QString path = scripts_.filePath(fileName);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    const QByteArray bytes = text.toUtf8();
    if (out.write(bytes) != bytes.size() || !out.flush()) return {};
    return path;
}

QDBusMessage KWinRunningApplications::loadMessage(const QString& file, const QString& plugin) {
    QDBusMessage load = QDBusMessage::createMethodCall(kKWin, QStringLiteral("/Scripting"),
                                                       kScripting, QStringLiteral("loadScript"));
    load << file << plugin;
    return load;
}

QDBusMessage KWinRunningApplications::startMessage() {
    // KWin numbers a loaded script after the count of scripts loaded, so once one was unloaded a
    // new script may share its number, and its own object, with another: the scripting service's
    // start, which runs every loaded script not yet running, is the one sure way to run it.
    return QDBusMessage::createMethodCall(kKWin, QStringLiteral("/Scripting"), kScripting,
                                          QStringLiteral("start"));
}

KWinRunningApplications::Load KWinRunningApplications::loadAndRun(const QString& file,
                                                                  const QString& plugin) {
    // Waits for KWin's answer, with the default call timeout.
    const QDBusReply<int> id = bus_.call(loadMessage(file, plugin));
    if (!id.isValid() && scriptingNotThereYet(id.error())) return Load::notThereYet;
    if (!id.isValid() || id.value() < 0) return Load::refused;
    // Loaded but not started: the script is unloaded so its name is free again.
    if (bus_.call(startMessage()).type() == QDBusMessage::ReplyMessage) return Load::ran;
    unload(plugin, true);
    return Load::refused;
}

void KWinRunningApplications::loadAndRunLater(const QString& file, const QString& plugin) {
    auto* loading = new QDBusPendingCallWatcher(bus_.asyncCall(loadMessage(file, plugin)), this);
    connect(loading, &QDBusPendingCallWatcher::finished, this,
            [this, plugin](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<int> id = *call;
                // An error or a negative id is a refusal; forget unloads it, removes the file and
                // emits hideFinished.
                if (id.isError() || id.value() < 0) {
                    forget(plugin);
                    return;
                }
                auto* running = new QDBusPendingCallWatcher(bus_.asyncCall(startMessage()), this);
                connect(running, &QDBusPendingCallWatcher::finished, this,
                        [this, plugin](QDBusPendingCallWatcher* ran) {
                            ran->deleteLater();
                            // A script that ran calls Done itself.
                            if (ran->isError()) forget(plugin);
                        });
            });
}

// wait blocks up to five seconds (start, destructor); otherwise the answer is not awaited.
void KWinRunningApplications::unload(const QString& plugin, bool wait) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        kKWin, QStringLiteral("/Scripting"), kScripting, QStringLiteral("unloadScript"));
    message << plugin;
    if (wait) {
        bus_.call(message, QDBus::Block, 5000);
    } else {
        bus_.asyncCall(message);
    }
}

void KWinRunningApplications::forget(const QString& plugin) {
    const auto it = pending_.constFind(plugin);
    // Only names still in pending_ are acted on, so a second Done for the same script, or one for
    // the reporter, does nothing.
    if (it == pending_.constEnd()) return;
    unload(plugin, false);
    QFile::remove(it.value());
    pending_.erase(it);
    Q_EMIT hideFinished();
}

void KWinRunningApplications::forgetPending() {
    // pending_ is emptied before any signal, so slots already see zero pendingHides; nothing is
    // unloaded, as the KWin that held these scripts is gone.
    const QHash<QString, QString> pending = std::exchange(pending_, {});
    for (const QString& file : pending) QFile::remove(file);
    const QPointer<KWinRunningApplications> self(this);
    // One hideFinished per given-up script; the QPointer ends the loop if a slot deletes this
    // object.
    for (qsizetype i = 0; i < pending.size() && self; ++i) Q_EMIT hideFinished();
}

void KWinRunningApplications::done(const QString& plugin) {
    forget(plugin);
}

void KWinRunningApplications::received(const QString& json) {
    // Text that is not a JSON object gives an empty object, and the report is ignored, leaving the
    // previous list in place.
    const QJsonObject report = QJsonDocument::fromJson(json.toUtf8()).object();
    if (report.isEmpty()) return;
    QList<ListedWindow> windows;
    for (const QJsonValue& value : report.value(QLatin1String("windows")).toArray()) {
        const QJsonObject o = value.toObject();
        ListedWindow w;
        w.id = o.value(QLatin1String("id")).toString();
        // Windows without an id are skipped, as hide names windows to the minimising script by id.
        if (w.id.isEmpty()) continue;
        w.minimized = o.value(QLatin1String("minimized")).toBool();
        WindowIdentity identity;
        identity.kdeDesktopFile =
            withoutDesktopSuffix(o.value(QLatin1String("desktopFileName")).toString());
        identity.wmClass = o.value(QLatin1String("resourceClass")).toString();
        identity.wmInstance = o.value(QLatin1String("resourceName")).toString();
        // A missing pid reads as 0, so no executable is looked up and the application's pid stays
        // 0.
        const qint64 pid = o.value(QLatin1String("pid")).toInteger();
        if (pid > 0) identity.executable = procscan::executable(qint32(pid));
        w.application.desktopId = entries_.desktopIdFor(identity);
        w.application.wmClass = identity.wmClass;
        w.application.pid = pid > 0 ? pid : 0;
        w.application.executable = identity.executable;
        windows << w;
    }
    // The id of the active window goes with the list.
    setWindows(std::move(windows), report.value(QLatin1String("active")).toString());
}

void KWinRunningApplications::hide(const RunningApplication& application) {
    QJsonArray ids;
    // Only windows not already minimised are named; hidingApplication is called even when there
    // are none.
    for (const ListedWindow& w : windowsToHide(application)) {
        if (!w.minimized) ids << w.id;
    }
    hidingApplication(application);
    if (ids.isEmpty()) return;
    // For process 4242 the second hide is named "dev.tarnwhistle.minimize.4242.2"; the counter
    // keeps names unique within the process.
    const QString plugin = QStringLiteral("dev.tarnwhistle.minimize.%1.%2")
                               .arg(QCoreApplication::applicationPid())
                               .arg(++nextHide_);
    const QString file =
        writeScript(QStringLiteral(":/kwin/minimize.js"), plugin + QStringLiteral(".js"),
                    {{QStringLiteral("@SERVICE@"), bus_.baseService()},
                     {QStringLiteral("@IDS@"),
                      QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact))},
                     {QStringLiteral("@PLUGIN@"), plugin}});
    if (file.isEmpty()) return;
    // Recorded before loading, so a load that fails later can find it and forget it.
    pending_.insert(plugin, file);
    loadAndRunLater(file, plugin);
}

}  // namespace tw

#include "KWinRunningApplications.moc"
