#include "settings/FirstRunTourWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "settings/FirstRunTour.h"
#include "settings/FirstRunTourView.h"

namespace tw {

FirstRunTourWindow::FirstRunTourWindow(FirstRunTourProgress& progress)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(tourtext::windowTitle());
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    view_ = new FirstRunTourView(progress, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFixedSize(FirstRunTourView::kWidth, FirstRunTourView::kHeight);
}

FirstRunTourWindow::~FirstRunTourWindow() = default;

void FirstRunTourWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    Q_EMIT closing();
}

}  // namespace tw
