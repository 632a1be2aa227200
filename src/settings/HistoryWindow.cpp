#include "settings/HistoryWindow.h"

#include <QCloseEvent>
#include <QIcon>
#include <QVBoxLayout>

#include "settings/SettingsWidgets.h"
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
    settingsui::centreOnPointerScreen(this);
}

void HistoryWindow::present() {
    settingsui::present(this);
}

void HistoryWindow::closeEvent(QCloseEvent* event) {
    Q_EMIT willClose();
    QWidget::closeEvent(event);
}

}  // namespace tw
