#pragma once

// The one widget application of the benchmark program, offscreen unless QT_QPA_PLATFORM says
// otherwise; every benchmark that draws widgets asks for it first.

#include <QApplication>
#include <memory>

namespace tw::bench {

inline QApplication& application() {
    static int argc = 1;
    static char name[] = "tarnwhistle_bench";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

}  // namespace tw::bench
