// A native Wayland window of a chosen identity for the Wayland session tests: it shows one colour
// and reports on standard output, one line each, what it receives:
//
//   key Ctrl+Shift+K       a key press, with the modifiers held (as QKeySequence writes it)
//   text h                 the text a key press produced (for typing)
//   focus in | focus out   the keyboard focus arriving or leaving
//   pointer in | pointer out  the pointer arriving or leaving
//
//   tw-wayland-window [--app-id ID] [--title TITLE] [--color #RRGGBB] [--maximized]
//
// It always runs on Qt's Wayland platform, whatever the session prefers.
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QRasterWindow>
#include <cstdio>

namespace {

void report(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

class Window : public QRasterWindow {
public:
    explicit Window(const QColor& color) : color_(color) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), color_);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        const bool modifierOnly = key == Qt::Key_Control || key == Qt::Key_Shift ||
                                  key == Qt::Key_Alt || key == Qt::Key_Meta ||
                                  key == Qt::Key_AltGr || key == Qt::Key_Super_L;
        if (!modifierOnly) {
            const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
            report(QStringLiteral("key ") + QKeySequence(QKeyCombination(modifiers, Qt::Key(key)))
                                                .toString(QKeySequence::PortableText));
        }
        if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
            report(QStringLiteral("text ") + event->text());
        }
    }
    void focusInEvent(QFocusEvent*) override { report(QStringLiteral("focus in")); }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Enter) report(QStringLiteral("pointer in"));
        if (event->type() == QEvent::Leave) report(QStringLiteral("pointer out"));
        return QRasterWindow::event(event);
    }
    void focusOutEvent(QFocusEvent*) override { report(QStringLiteral("focus out")); }

private:
    QColor color_;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "wayland");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption appId(QStringLiteral("app-id"), QStringLiteral("Wayland app id"),
                                   QStringLiteral("id"), QStringLiteral("tw-wayland-window"));
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("window title"),
                                   QStringLiteral("title"), QStringLiteral("Tarnwhistle test"));
    const QCommandLineOption color(QStringLiteral("color"), QStringLiteral("fill colour"),
                                   QStringLiteral("color"), QStringLiteral("#e07a1f"));
    const QCommandLineOption maximized(QStringLiteral("maximized"),
                                       QStringLiteral("maximised, as large as the desktop lets"));
    parser.addOptions({appId, title, color, maximized});
    parser.process(app);
    // Qt gives the window the application's desktop file name as its app id.
    QGuiApplication::setDesktopFileName(parser.value(appId));

    Window window{QColor(parser.value(color))};
    window.setTitle(parser.value(title));
    window.resize(640, 400);
    if (parser.isSet(maximized)) {
        window.showMaximized();
    } else {
        window.show();
    }
    return app.exec();
}
