/*
 * Wraps a content widget in its own top-level window with a fixed title, icon and sizes; placement
 * and presenting go through settingsui helpers, and a close emits willClose before the base
 * handling.
 */
#include "settings/HistoryWindow.h"

#include <QCloseEvent>
#include <QIcon>
#include <QVBoxLayout>

#include "settings/WindowPlacement.h"
#include "support/Paths.h"

namespace tw {

HistoryWindow::HistoryWindow(QWidget* content, QWidget* parent)
    : QWidget(parent, Qt::Window), content_(content) {
    setObjectName(QStringLiteral("historyWindow"));
    // Calls the static HistoryWindow::windowTitle, which hides QWidget's getter of the same name.
    setWindowTitle(windowTitle());
    setWindowIcon(QIcon::fromTheme(QLatin1String(paths::kAppId)));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kWidth, kHeight);
    settingsui::closeWithKeys(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
}

void HistoryWindow::centre(const settingsui::KeepClear& keepClear) {
    settingsui::centreOnPointerScreen(this, QSize(kWidth, kHeight), keepClear);
}

void HistoryWindow::present() {
    settingsui::present(this);
}

void HistoryWindow::closeEvent(QCloseEvent* event) {
    Q_EMIT willClose();
    QWidget::closeEvent(event);
}

}  // namespace tw
