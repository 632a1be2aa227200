#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "support/AtomicFile.h"

namespace tw {

// Saves a component's data to its file, and saves it again later while that fails (a full disk,
// a quota, a folder that went away): the component keeps what it has in memory and goes on, and
// the save is tried again after one second, then after twice as long each time, up to once a
// minute, until one succeeds. A save that succeeds meanwhile (after a later change) ends the
// retries. The first failure and the recovery are logged with the file's name.
//
// The save function writes the component's current data, so a retry always writes the latest.
// Owners that go away should call flush() first: the save function may use their members.
class SaveRetry : public QObject {
    Q_OBJECT
public:
    using Save = std::function<FileWrite()>;

    SaveRetry(QString what, Save save, QObject* parent = nullptr);

    // Saves now; on failure, tries again later. Returns whether this save succeeded.
    bool save();
    // Tries a waiting save now, without waiting for its turn. True when nothing is left unsaved.
    bool flush();
    // Gives up a waiting save (the data in memory was replaced from the file).
    void cancel();
    // Whether the file is behind the data in memory.
    bool pending() const { return pending_; }
    // The pause before the next try, in milliseconds (0 when nothing waits).
    int retryDelayMs() const { return pending_ ? delayMs_ : 0; }
    // The pauses: the first after a failure, and the longest that the doubling reaches.
    void setDelays(int firstMs, int longestMs);

Q_SIGNALS:
    // The file has caught up (false) or fell behind (true).
    void pendingChanged(bool pending);

private:
    void attempt();
    void setPending(bool pending);

    QString what_;
    Save save_;
    QTimer timer_;
    bool pending_ = false;
    int firstMs_ = 1000;
    int longestMs_ = 60000;
    int delayMs_ = 0;
};

}  // namespace tw
