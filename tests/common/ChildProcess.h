#pragma once

// A program a test starts and that ends with the test: asked to stop (SIGTERM) when the object
// goes, killed if it does not.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include "common/TestSupport.h"

namespace tw::test {

class ChildProcess {
public:
    ChildProcess(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
        process_.setProcessEnvironment(env);
        process_.start(program, args);
    }
    ~ChildProcess() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(kEventWaitMs)) {
            process_.kill();
            process_.waitForFinished(kEventWaitMs);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    QProcess& get() { return process_; }

private:
    QProcess process_;
};

}  // namespace tw::test
