#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <functional>

#include "support/Instant.h"

namespace tw::test {

// Builds an Instant from local calendar fields in the given zone ("Europe/Berlin", "UTC").
inline Instant at(const char* zone, int y, int mo, int d, int h = 0, int mi = 0, double s = 0) {
    const QDateTime dt(QDate(y, mo, d), QTime(h, mi, 0), QTimeZone(QByteArray(zone)));
    return Instant::fromDateTime(dt) + s;
}

// Sets an environment variable for the life of the object and restores it after.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedVariable() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Sets TZ for the scope of a test and restores it after.
class ScopedTimeZone : public ScopedVariable {
public:
    explicit ScopedTimeZone(const char* zone) : ScopedVariable("TZ", zone) {}
};

// How long a test waits for another process (the X server, the window manager, a program on the
// bus) before it calls the event missing: long enough for a heavily loaded machine; a test that
// passes never waits it out.
inline constexpr int kEventWaitMs = 30000;

// Processes real events until `done` holds or the wall-clock deadline passes. For tests that
// talk to real processes and buses, never to wait for timer time to pass.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Waits until `idle` has held on three passes of the event loop in a row: a client's replies
// handled, and whatever they started handled too. False when that did not happen in time.
inline bool waitUntilSettled(const std::function<bool()>& idle, int timeoutMs = 10000) {
    int quiet = 0;
    return waitUntil(
        [&] {
            QCoreApplication::processEvents();
            quiet = idle() ? quiet + 1 : 0;
            return quiet >= 3;
        },
        timeoutMs);
}

}  // namespace tw::test
