#include "support/SaveRetry.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <algorithm>

namespace tw {

SaveRetry::SaveRetry(QString what, Save save, QObject* parent)
    : QObject(parent), what_(std::move(what)), save_(std::move(save)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SaveRetry::attempt);
}

bool SaveRetry::save() {
    const FileWrite written = save_();
    if (written) {
        timer_.stop();
        setPending(false);
        return true;
    }
    if (!pending_) {
        qWarning().noquote() << QStringLiteral("Cannot write %1: %2. Kept in memory; trying again.")
                                    .arg(what_, written.message());
        delayMs_ = firstMs_;
        setPending(true);
    }
    // A save that fails while one already waits keeps the waiting one's turn and pause. Without
    // an event loop (the last try as the program ends) there is no later.
    if (!timer_.isActive() && QAbstractEventDispatcher::instance(thread())) {
        timer_.start(delayMs_);
    }
    return false;
}

bool SaveRetry::flush() {
    if (pending_) {
        timer_.stop();
        save();
    }
    return !pending_;
}

void SaveRetry::cancel() {
    timer_.stop();
    setPending(false);
}

void SaveRetry::setDelays(int firstMs, int longestMs) {
    firstMs_ = std::max(firstMs, 1);
    longestMs_ = std::max(longestMs, firstMs_);
    delayMs_ = std::clamp(delayMs_, firstMs_, longestMs_);
}

void SaveRetry::attempt() {
    // Each failed try waits twice as long before the next.
    delayMs_ = std::min(longestMs_, delayMs_ * 2);
    save();
}

void SaveRetry::setPending(bool pending) {
    if (pending_ == pending) return;
    pending_ = pending;
    if (!pending) qInfo().noquote() << QStringLiteral("%1 is written again.").arg(what_);
    Q_EMIT pendingChanged(pending);
}

}  // namespace tw
