// A native Wayland client for the compositor tests, where foot cannot run (foot 1.13 stops with a
// floating-point exception on KWin's virtual output): one window under the app id the test
// chooses, kept until the program is killed. "mapped" is printed once the window is exposed.
//
//   tw-test-wayland-window APP_ID
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <cstdio>

namespace {

class Window final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkCyan);
        if (!told_) {
            told_ = true;
            std::puts("mapped");
            std::fflush(stdout);
        }
    }

private:
    bool told_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tw-test-wayland-window APP_ID\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
    QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(argv[1]));
    QGuiApplication app(argc, argv);
    Window window;
    window.resize(320, 200);
    window.show();
    return app.exec();
}
