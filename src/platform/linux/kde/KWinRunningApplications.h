#pragma once

// The running applications of a KDE Plasma session, as KWin tells them. A KWin script, loaded
// through KWin's scripting service on the session bus while this object lives, reports every
// top-level window (its desktop file name, resource class and name, process and minimised state)
// and the active one to an object this program exports, whenever one of them changes; hiding
// loads a short script that minimises the application's windows and unloads it once it is done.
// KWin's list holds native Wayland windows and XWayland ones alike. Windows of this process are
// never touched. When KWin restarts (its name on the bus goes and comes back, or passes to a new
// process), the new KWin knows no script of ours: the reporting script is loaded into it again,
// and minimising scripts the old one had not finished are given up.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "platform/linux/WindowListApplications.h"

class QDBusServiceWatcher;

namespace tw {

class DesktopEntries;

class KWinRunningApplications final : public WindowListApplications {
    Q_OBJECT
public:
    // Loads and starts the reporting script; null when KWin is not on the bus, or its scripting
    // service refuses the script. A KWin that owns its name before its scripting service is
    // there (one starting with the session) gets the script once the service answers, as a
    // restarted one does. The first report arrives after the event loop runs.
    static std::unique_ptr<KWinRunningApplications> create(
        DesktopEntries& entries, QDBusConnection bus = QDBusConnection::sessionBus(),
        QObject* parent = nullptr);
    ~KWinRunningApplications() override;

    void hide(const RunningApplication& application) override;

    // The name the reporting script is loaded under.
    QString pluginName() const { return plugin_; }
    // Minimising scripts loaded and not yet done.
    int pendingHides() const { return int(pending_.size()); }

    // Called by the receiver the scripts talk to.
    void received(const QString& json);
    void done(const QString& plugin);
    QString kwinOwner() const { return kwinOwner_; }

Q_SIGNALS:
    // A minimising script finished (or failed) and was unloaded.
    void hideFinished();

private:
    KWinRunningApplications(DesktopEntries& entries, QDBusConnection bus, QObject* parent);

    bool start();
    // KWin's name passed to another owner (empty: none).
    void kwinOwnerChanged(const QString& owner);
    // Loads the reporting script into a KWin that has just come up, without waiting; a load that
    // finds no scripting service yet is tried again a bounded number of times.
    void reloadReporter();
    // `retry`: under another name if this one is refused; `attempt`: loads tried before this one
    // while KWin's scripting service was not there yet.
    void reloadReporterAs(const QString& plugin, bool retry, int attempt);
    // The same once KWin's scripting service may be there; gives up after the last attempt.
    void reloadReporterLater(const QString& plugin, bool retry, int attempt);
    // Writes a script with its placeholders filled in; empty on failure.
    QString writeScript(const QString& resource, const QString& fileName,
                        const QHash<QString, QString>& fill) const;
    static QDBusMessage loadMessage(const QString& file, const QString& plugin);
    static QDBusMessage startMessage();
    enum class Load { ran, refused, notThereYet };
    // Loads a script under a name and runs it, waiting for KWin's answers. `notThereYet`: KWin
    // owns its name but its scripting service is not there yet.
    Load loadAndRun(const QString& file, const QString& plugin);
    // The same without waiting; a refused script is unloaded and its file removed.
    void loadAndRunLater(const QString& file, const QString& plugin);
    void unload(const QString& plugin, bool wait);
    void forget(const QString& plugin);
    // Gives up every minimising script (the KWin that ran them is gone).
    void forgetPending();

    DesktopEntries& entries_;
    QDBusConnection bus_;
    QString kwinOwner_;
    QString plugin_;
    QString reporterFile_;
    QDBusServiceWatcher* kwinWatcher_ = nullptr;
    QTemporaryDir scripts_;
    QObject* receiver_ = nullptr;
    int nextHide_ = 0;
    QHash<QString, QString> pending_;  // minimising scripts' names → their files
};

}  // namespace tw
