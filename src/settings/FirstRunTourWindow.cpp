/*
 * Wraps the tour view in a stay-on-top window whose frameless scroll area lets a short screen
 * scroll the view instead of clipping it. Closing neither quits the application nor deletes the
 * window: closeEvent accepts and emits closing for whoever owns the window.
 */
#include "settings/FirstRunTourWindow.h"

#include <QCloseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "settings/FirstRunTour.h"
#include "settings/FirstRunTourView.h"
#include "settings/WindowPlacement.h"

namespace tw {

FirstRunTourWindow::FirstRunTourWindow(FirstRunTourProgress& progress)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(tourtext::windowTitle());
    // Closing the tour does not end the application, even when it is the last window open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    view_ = new FirstRunTourView(progress, this);
    // On a small screen the window is shorter: the view gives up its empty room first and
    // scrolls only below what its rows need.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("tourScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // widgetResizable fits the view to the width, so only the height may ever need to scroll.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(view_);
    QPalette black = scroll->palette();
    black.setColor(QPalette::Window, Qt::black);
    scroll->setPalette(black);
    // The area and its viewport are both black, so no light edge shows around or below the view.
    scroll->viewport()->setPalette(black);
    scroll->viewport()->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(FirstRunTourView::kWidth, FirstRunTourView::kHeight);
    settingsui::closeWithKeys(this);
}

FirstRunTourWindow::~FirstRunTourWindow() = default;

void FirstRunTourWindow::closeEvent(QCloseEvent* event) {
    // Accepted, so the window hides; with WA_DeleteOnClose off it survives for the next showing.
    event->accept();
    Q_EMIT closing();
}

}  // namespace tw
