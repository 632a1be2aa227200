#include "settings/HistoryWindow.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QVBoxLayout>

#include "support/Paths.h"

namespace tw {

HistoryWindow::HistoryWindow(QWidget* content, QWidget* parent)
    : QWidget(parent, Qt::Window), content_(content) {
    setObjectName(QStringLiteral("historyWindow"));
    setWindowTitle(windowTitle());
    setWindowIcon(QIcon::fromTheme(QLatin1String(paths::kAppId)));
    resize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
}

void HistoryWindow::centre() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void HistoryWindow::present() {
    show();
    raise();
    activateWindow();
}

void HistoryWindow::closeEvent(QCloseEvent* event) {
    Q_EMIT willClose();
    QWidget::closeEvent(event);
}

}  // namespace tw
