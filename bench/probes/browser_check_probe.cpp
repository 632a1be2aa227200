// Measures one browser check as the program makes it, and beside it, in the same run, the cost of
// starting one script interpreter per check (`python3 -c pass`):
// - the program's side: a front-tab request through the real socket to a stand-in host (this
//   program started again with --stand-in-host) that answers at once;
// - the whole chain: the same request through the real tarnwhistle-browser-host, with this
//   process answering at once in the extension's place on the host's pipes.
// Prints the time per check, the CPU time of the processes per check, and the ratios.
// Usage: tw-browser-check-probe [CHECKS] [INTERPRETER RUNS] (default 3000 and 60).
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "browserlink/Frames.h"
#include "browserlink/LinkMessages.h"
#include "platform/linux/browser/ExtensionBrowserAutomation.h"
#include "platform/linux/ProcessScan.h"
#include "platform/linux/QtScheduler.h"

// Passed to posix_spawn so each interpreter runs with this probe's own environment.
extern char** environ;

namespace {

namespace bl = tw::browserlink;
using Clock = std::chrono::steady_clock;

// Adds user and system time in seconds and microseconds. For example, 1 s 300000 us of user time
// and 0 s 200000 us of system time gives 1.5.
double cpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double selfCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpuSeconds(u);
}

// Counts only children that have ended and been waited for, which is why each interpreter run is
// reaped with waitpid.
double childrenCpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return cpuSeconds(u);
}

// User and system time of a running process, from /proc/<pid>/stat (fields 14 and 15).
double processCpu(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that can no longer be read counts as no CPU at all.
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = f.readAll();
    // The command name in field 2 sits in parentheses and may hold spaces, so the split starts two
    // bytes past the last ')'. That makes field 3 index 0, field 14 (user) index 11 and field 15
    // (system) index 12.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    // The fields are in clock ticks. For example, 250 ticks at 100 per second is 2.5 s.
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Takes its vector by value, so sorting leaves the caller's copy alone. For an even count it
// returns the upper middle value (four values give index 2), and it returns 0 for none.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

const QJsonObject kTab{{"window", "1"}, {"tab", "7"}, {"url", "https://example.org/"}};

// The stand-in host: greets the program as a Chromium host and answers every request at once.
int standInHost(const QString& socketPath) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    // Gives up with exit status 1 if the program's socket does not accept within 5 s.
    if (!socket.waitForConnected(5000)) return 1;
    bl::FrameReader frames;
    // A read may hold part of a frame or several frames. Bytes are appended and every whole frame
    // is drained, and frames that do not decode as a request get no answer.
    QObject::connect(&socket, &QLocalSocket::readyRead, [&] {
        frames.append(socket.readAll());
        while (const auto m = frames.next()) {
            if (const auto request = bl::decodeRequest(*m)) {
                socket.write(bl::frame(bl::encode(bl::Answer{request->id, kTab})));
                // Flushed at once so the answer leaves now and not on a later turn of the event
                // loop.
                socket.flush();
            }
        }
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, qApp, &QCoreApplication::quit);
    socket.write(
        bl::frame(bl::encode(bl::Hello{QStringLiteral("chromium"), bl::chromiumOrigin(), true})));
    socket.flush();
    return QCoreApplication::exec();
}

// The wall figures are in seconds per check. meanWall is the total span divided by the count, so
// it includes the loop's own overhead, which the median does not.
struct Figures {
    double medianWall = 0;
    double meanWall = 0;
    double programCpu = 0;  // per check, this process
    double peerCpu = 0;     // per check, the other process
};

// Runs `checks` front-tab requests one after another, after a warm-up.
std::optional<Figures> measure(tw::ExtensionBrowserAutomation& automation, qint64 peer,
                               int checks) {
    QEventLoop loop;
    // Turns the event loop until a host has connected, so the first check is not sent before there
    // is anyone to answer it.
    while (automation.server().hostPids().isEmpty()) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    const tw::BrowserRequest request{tw::FocusBrowser::chromium, tw::BrowserRequest::Kind::frontTab,
                                     std::nullopt};
    // Succeeds only when the reply holds bytes. The callback may run inside execute itself; in
    // that case done is already true and the loop is not entered.
    const auto check = [&] {
        bool done = false;
        bool ok = false;
        automation.execute(request, [&](tw::BrowserReply reply) {
            ok = std::holds_alternative<QByteArray>(reply);
            done = true;
            loop.quit();
        });
        // Entering exec after a quit that already came would leave the loop waiting with nothing
        // left to quit it.
        if (!done) loop.exec();
        return ok;
    };
    // A hundred untimed checks first. Their results are ignored, and the CPU baselines below are
    // taken after them.
    for (int i = 0; i < 100; ++i) check();  // warm up

    std::vector<double> wall;
    wall.reserve(checks);
    const double selfBefore = selfCpu();
    const double peerBefore = processCpu(peer);
    const auto started = Clock::now();
    for (int i = 0; i < checks; ++i) {
        const auto t0 = Clock::now();
        // A single failed check discards the whole measurement.
        if (!check()) return std::nullopt;
        wall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    const double total = std::chrono::duration<double>(Clock::now() - started).count();
    // Each figure is per check. For example, 3000 checks over 0.6 s give a mean of 200 us.
    return Figures{median(wall), total / checks, (selfCpu() - selfBefore) / checks,
                   (processCpu(peer) - peerBefore) / checks};
}

// The socket folder and both manifest locations lie inside the temporary runtime folder. browserOf
// ignores its argument and reports Chromium for every process.
tw::ExtensionBrowserAutomation::Options optionsIn(const QTemporaryDir& runtime,
                                                  const QString& host) {
    tw::ExtensionBrowserAutomation::Options options;
    options.hostExecutable = host;
    options.socketFolder = runtime.filePath(QStringLiteral("tarnwhistle"));
    options.manifests = tw::browserinstalls::Locations{runtime.path(), runtime.path()};
    options.browserOf = [](const QString&) { return std::optional(tw::FocusBrowser::chromium); };
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--stand-in-host") {
        return standInHost(QFile::decodeName(argv[2]));
    }
    // Non-numeric arguments read as 0 and are raised to the floors, 10 checks and 3 interpreter
    // runs.
    const int checks = argc > 1 ? std::max(10, atoi(argv[1])) : 3000;
    const int runs = argc > 2 ? std::max(3, atoi(argv[2])) : 60;
    tw::QtScheduler scheduler;

    // The program's side, with the stand-in host.
    std::optional<Figures> side;
    {
        // Each measurement gets its own runtime folder and automation object, so the two runs
        // share no socket.
        QTemporaryDir runtime;
        tw::ExtensionBrowserAutomation automation(
            scheduler, optionsIn(runtime, QCoreApplication::applicationFilePath()));
        QProcess standIn;
        standIn.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--stand-in-host"), automation.server().socketPath()});
        if (!standIn.waitForStarted(5000)) return 1;
        side = measure(automation, standIn.processId(), checks);
        standIn.kill();
        standIn.waitForFinished(5000);
    }

    // The whole chain, with the real host and this process in the extension's place.
    std::optional<Figures> chain;
    {
        QTemporaryDir runtime;
        // The real host is expected next to this probe's executable.
        const QString hostPath = QCoreApplication::applicationDirPath() + QStringLiteral("/") +
                                 QLatin1String(bl::kHostExecutableName);
        tw::ExtensionBrowserAutomation automation(scheduler, optionsIn(runtime, hostPath));
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The host gets the temporary runtime folder as XDG_RUNTIME_DIR, the same folder whose
        // tarnwhistle subfolder holds the automation's socket.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        host.setProcessEnvironment(env);
        bl::FrameReader frames;
        // This process plays the extension here. It reads frames from the host's standard output
        // and answers each request on the host's standard input.
        QObject::connect(&host, &QProcess::readyReadStandardOutput, [&] {
            frames.append(host.readAllStandardOutput());
            while (const auto m = frames.next()) {
                if (const auto request = bl::decodeRequest(*m)) {
                    host.write(bl::frame(bl::encode(bl::Answer{request->id, kTab})));
                }
            }
        });
        host.start(hostPath, {bl::chromiumOrigin()});
        if (!host.waitForStarted(5000)) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(hostPath));
            return 1;
        }
        chain = measure(automation, host.processId(), checks);
        // Ends the host's standard input, then waits at most 5 s.
        host.closeWriteChannel();
        host.waitForFinished(5000);
    }
    if (!side || !chain) {
        std::fprintf(stderr, "a check failed\n");
        return 1;
    }

    // One interpreter per check.
    QString python = QStringLiteral("/usr/bin/python3");
    // Falls back to a search of PATH. If none is found the path is empty, posix_spawn fails, and
    // the probe exits with status 1.
    if (!QFile::exists(python)) python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    const QByteArray pythonPath = QFile::encodeName(python);
    std::vector<double> spawnWall;
    const double childBefore = childrenCpu();
    for (int i = 0; i < runs; ++i) {
        char* args[] = {const_cast<char*>(pythonPath.constData()), const_cast<char*>("-c"),
                        const_cast<char*>("pass"), nullptr};
        const auto t0 = Clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, pythonPath.constData(), nullptr, nullptr, args, environ) != 0) {
            std::fprintf(stderr, "cannot start %s\n", pythonPath.constData());
            return 1;
        }
        int status = 0;
        // Reaping each interpreter adds its CPU time to RUSAGE_CHILDREN. The wall time covers
        // start, run and exit.
        waitpid(pid, &status, 0);
        spawnWall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    const double spawnCpu = (childrenCpu() - childBefore) / runs;
    const double pythonWall = median(spawnWall);

    std::printf(
        "program side (request to answer, stand-in host answering at once): median %.1f us, "
        "mean %.1f us; CPU %.1f us in the program\n",
        side->medianWall * 1e6, side->meanWall * 1e6, side->programCpu * 1e6);
    std::printf(
        "whole chain (program, tarnwhistle-browser-host, extension stand-in): median "
        "%.1f us; CPU per check %.1f us (program and extension stand-in %.1f us, host "
        "%.1f us)\n",
        chain->medianWall * 1e6, (chain->programCpu + chain->peerCpu) * 1e6,
        chain->programCpu * 1e6, chain->peerCpu * 1e6);
    std::printf("%s -c pass per check: median %.2f ms wall, %.2f ms CPU over %d runs\n",
                pythonPath.constData(), pythonWall * 1e3, spawnCpu * 1e3, runs);
    // Compares against the program's side only. For example, a 20 ms interpreter start against a
    // 100 us check gives 200x, which meets the goal.
    const double ratio = pythonWall / side->medianWall;
    std::printf("ratio, program side: %.0fx cheaper in time (goal: at least 50x): %s\n", ratio,
                ratio >= 50 ? "met" : "NOT MET");
    std::printf("ratio, whole chain: %.0fx cheaper in time, %.0fx in CPU\n",
                pythonWall / chain->medianWall, spawnCpu / (chain->programCpu + chain->peerCpu));
    // A missed goal exits with status 2, apart from status 1 for failures to start or to answer.
    return ratio >= 50 ? 0 : 2;
}
