// The desktop widget's entry: shows the running focus session in a small window on the desktop,
// or as text for status bars. It reads the snapshot that Tarnwhistle publishes in the app-group
// suite and nothing else.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/linux/x11/DisplayProbe.h"
#include "platform/linux/x11/X11CompositorWatch.h"
#include "platform/linux/x11/X11WindowHints.h"
#include "widget/app/FocusWidgetHost.h"
#include "widget/app/FocusWidgetProvider.h"
#include "widget/app/FocusWidgetView.h"
#include "widget/app/FocusWidgetWindow.h"
#include "widget/app/WidgetPosition.h"

namespace {

const char kUsage[] =
    "Usage: tarnwhistle-widget [--print | --waybar] [--size small|medium]\n"
    "\n"
    "Your running focus session, right on the desktop: a small window below your other\n"
    "windows, on every workspace, showing the phase, the countdown and a status line of\n"
    "the running Tarnwhistle. Drag it to move it; it stays where you leave it.\n"
    "\n"
    "  --print    print the current phase, countdown and status as one line and exit\n"
    "  --waybar   keep running and print one JSON object per update for waybar\n"
    "             (text, tooltip, class focus/break/paused/idle, percentage)\n"
    "  --size     the window's size: small (the default) or medium\n"
    "  --version  print the version and exit\n"
    "  --help     print this help and exit\n";

// The window mode falls through to the display code after the switch; the other three modes return
// inside it.
enum class Mode { window, print, waybar, render };

struct Options {
    Mode mode = Mode::window;
    tw::FocusWidgetView::Family family = tw::FocusWidgetView::Family::systemSmall;
    QString pngFile;
    // Device pixels per point for the picture; at 2 the small size gives 316 by 316 pixels.
    double scale = 2.0;
};

void writeLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    // Each line is flushed at once so that a reader such as waybar sees every update immediately,
    // not when the buffer fills.
    std::fflush(stdout);
}

int usageError(const char* message) {
    std::fprintf(stderr, "tarnwhistle-widget: %s\n\n%s", message, kUsage);
    // Status 2 marks a command-line error, apart from status 1 for failures at run time.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Options are read left to right, so a later mode flag overrides an earlier one, and --help or
    // --version exits as soon as it is reached.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("tarnwhistle-widget %s\n", TW_VERSION);
            return 0;
        }
        if (std::strcmp(arg, "--print") == 0) {
            options.mode = Mode::print;
        } else if (std::strcmp(arg, "--waybar") == 0) {
            options.mode = Mode::waybar;
        } else if (std::strcmp(arg, "--size") == 0 && i + 1 < argc) {
            const char* size = argv[++i];
            if (std::strcmp(size, "small") == 0) {
                options.family = tw::FocusWidgetView::Family::systemSmall;
            } else if (std::strcmp(size, "medium") == 0) {
                options.family = tw::FocusWidgetView::Family::systemMedium;
            } else {
                return usageError("the size is small or medium");
            }
        } else if (std::strcmp(arg, "--render-png") == 0 && i + 1 < argc) {
            // Draws the current entry into a picture file, without a display (screenshots).
            options.mode = Mode::render;
            options.pngFile = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(arg, "--scale") == 0 && i + 1 < argc) {
            // atof gives 0 for text that is not a number, and the range test below then rejects
            // it.
            options.scale = std::atof(argv[++i]);
            if (!(options.scale >= 0.5 && options.scale <= 8)) {
                return usageError("the scale lies between 0.5 and 8");
            }
        } else {
            // The temporary string lives until the end of the full expression, so c_str stays
            // valid during the call.
            return usageError((std::string("unknown option ") + arg).c_str());
        }
    }

    const tw::FocusWidgetProvider provider;

    switch (options.mode) {
        case Mode::print: {
            // A core application needs no display, so --print works without one.
            QCoreApplication app(argc, argv);
            const auto timeline = provider.timeline();
            // Prints the timeline's entry for the provider's current time as one plain line.
            writeLine(tw::widget_text::plainLine(*timeline.entryAt(provider.now())).toUtf8());
            return 0;
        }
        case Mode::waybar: {
            QCoreApplication app(argc, argv);
            tw::FocusWidgetHost host(provider);
            host.onEntry = [](const tw::FocusWidgetEntry& entry) {
                writeLine(tw::widget_text::waybarJson(entry));
            };
            host.start();
            // Runs until stopped; each entry the host delivers becomes one flushed JSON line.
            return app.exec();
        }
        case Mode::render: {
            // This must be set before the QGuiApplication is built, which then draws offscreen
            // with no display.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            QGuiApplication app(argc, argv);
            const auto timeline = provider.timeline();
            const tw::FocusWidgetView view(*timeline.entryAt(provider.now()), options.family);
            const QImage image =
                view.render(tw::FocusWidgetView::sizeFor(options.family), options.scale);
            if (!image.save(options.pngFile, "PNG")) {
                std::fprintf(stderr, "tarnwhistle-widget: could not write %s\n",
                             options.pngFile.toLocal8Bit().constData());
                return 1;
            }
            return 0;
        }
        case Mode::window:
            break;
    }

    // The display is probed before the QGuiApplication is built, so a missing display gets this
    // message and status 1.
    tw::DisplayProbe display{QStringList()};
    if (!display.reachable()) {
        std::fputs("tarnwhistle-widget: cannot open the display (try --print or --waybar)\n",
                   stderr);
        return 1;
    }
    QGuiApplication app(argc, argv);
    display.release();  // the application is connected now
    QGuiApplication::setApplicationName(QStringLiteral("tarnwhistle-widget"));
    QGuiApplication::setApplicationDisplayName(QLatin1String(tw::TarnwhistleWidget::displayName));
    QGuiApplication::setDesktopFileName(QStringLiteral("dev.tarnwhistle.app"));

    tw::X11WindowHints hints;
    const auto compositor = tw::X11CompositorWatch::create();
    // compositor.get() may be null, and the window then cuts itself to its outline.
    tw::FocusWidgetWindow window(options.family, tw::widget_position::defaultFile(), &hints,
                                 compositor.get());
    tw::FocusWidgetHost host(provider);
    // The window is captured by reference; it is declared before the host, so it is destroyed
    // after it.
    host.onEntry = [&window](const tw::FocusWidgetEntry& entry) { window.setEntry(entry); };
    host.start();
    // Until the host hands over an entry, the window paints the default snapshot.
    window.present();
    return app.exec();
}
