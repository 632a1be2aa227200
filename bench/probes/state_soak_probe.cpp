// Memory under many changes of state: the real timer model, its preferences and the desktop
// widget's snapshot over real defaults files, driven through start, pause and end cycles on the
// real clock. Prints the resident memory and the heap in use after a warm-up and after the soak,
// and the growth per cycle; flat memory shows as a growth near zero.
// Usage: tw-state-soak-probe [CYCLES] [FOLDER] (default 10000 cycles in a temporary folder in
// memory, /dev/shm where there is one: on a disk the flush of each write makes the soak take many
// minutes without changing what it measures).
#include <malloc.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "platform/UserDefaults.h"
#include "platform/linux/QtScheduler.h"
#include "preferences/AppPreferences.h"
#include "timer/TimerModel.h"
#include "widget/FocusWidgetBridge.h"

namespace {

struct Memory {
    long residentKb = 0;
    long heapKb = 0;
};

Memory measure() {
    QCoreApplication::processEvents();
    Memory m;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                m.residentKb = line.mid(6).trimmed().split(' ')[0].toLong();
        }
    }
    m.heapKb = long(mallinfo2().uordblks / 1024);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const QString memory = QStringLiteral("/dev/shm");
    QTemporaryDir temporary((QDir(memory).exists() ? memory : QDir::tempPath()) +
                            QStringLiteral("/tw-soak-XXXXXX"));
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path();

    tw::UserDefaults standard(folder + QStringLiteral("/dev.tarnwhistle.app.json"));
    tw::UserDefaults group(folder + QStringLiteral("/group.dev.tarnwhistle.app.json"));
    tw::AppPreferences preferences(standard);
    tw::QtScheduler scheduler;
    tw::TimerModel model(preferences, standard, scheduler, nullptr);
    tw::FocusWidgetBridge bridge(model, group);

    // One cycle as a user makes it: start focus, pause, end the session.
    const auto cycle = [&] {
        model.toggle();
        QCoreApplication::processEvents();
        model.toggle();
        QCoreApplication::processEvents();
        model.finishPhase(false, true);
        if (model.mode() != tw::TimerModel::Mode::focus) {
            model.selectMode(tw::TimerModel::Mode::focus);
        }
        QCoreApplication::processEvents();
    };

    const int warmUp = std::min(1000, cycles);
    for (int i = 0; i < warmUp; ++i) cycle();
    const Memory before = measure();
    for (int i = 0; i < cycles; ++i) cycle();
    const Memory after = measure();

    std::printf(
        "cycles=%d resident_before_kb=%ld resident_after_kb=%ld heap_before_kb=%ld "
        "heap_after_kb=%ld heap_growth_bytes_per_cycle=%.1f file_bytes=%lld\n",
        cycles, before.residentKb, after.residentKb, before.heapKb, after.heapKb,
        double(after.heapKb - before.heapKb) * 1024.0 / cycles,
        static_cast<long long>(QFile(standard.filePath()).size()));
    return 0;
}
