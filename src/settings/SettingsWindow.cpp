#include "settings/SettingsWindow.h"

#include <QCloseEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <iterator>

#include "platform/ReducedMotion.h"
#include "settings/FocusTab.h"
#include "settings/GeneralTab.h"
#include "settings/SettingsController.h"
#include "settings/ShortcutsTab.h"
#include "settings/WindowPlacement.h"
#include "support/ModeColors.h"
#include "support/Paths.h"
#include "timer/TimerModel.h"

namespace tw {

namespace {

struct TabSymbol {
    const char* themeName;
    const char* symbol;  // the compiled-in picture where the icon theme has none
};
const TabSymbol kTabSymbols[] = {{"preferences-system", "gearshape"},
                                 {"input-keyboard", "keyboard"},
                                 {"view-hidden", "eye.slash"}};

// The theme's icon; else our symbol in `ink`, so that it shows on a dark palette as on a light
// one (the pictures are drawn in black).
QIcon tabIcon(const TabSymbol& tab, const QColor& ink) {
    const QString name = QLatin1String(tab.themeName);
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    const QIcon symbol(QStringLiteral(":/icons/") + QLatin1String(tab.symbol) +
                       QStringLiteral(".svg"));
    QIcon icon;
    for (const int side : {16, 24, 32, 48}) {
        QPixmap pixmap = symbol.pixmap(side, side);
        if (pixmap.isNull()) continue;
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), ink);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QColor modeAccent(TimerModel::Mode mode) {
    return mode == TimerModel::Mode::focus ? modecolors::focus() : modecolors::rest();
}

}  // namespace

SettingsWindow::SettingsWindow(SettingsController& controller, QWidget* parent)
    : QWidget(parent, Qt::Window), controller_(controller) {
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(windowTitle());
    setWindowIcon(QIcon::fromTheme(QLatin1String(paths::kAppId)));
    // Smaller where the screen is: every tab scrolls.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kWidth, kHeight);
    settingsui::closeWithKeys(this);

    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    tabs_->addTab(new GeneralTab(controller, *this), title(SettingsTab::general));
    tabs_->addTab(new ShortcutsTab(controller, *this), title(SettingsTab::shortcuts));
    tabs_->addTab(new FocusTab(controller, *this), title(SettingsTab::focus));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->addWidget(tabs_);

    // The open tab is the controller's, both ways.
    tabs_->setCurrentIndex(int(controller_.selectedTab()));
    connect(tabs_, &QTabWidget::currentChanged, &controller_, [this](int index) {
        if (index >= 0) controller_.setSelectedTab(SettingsTab(index));
    });
    connect(&controller_, &SettingsController::selectedTabChanged, tabs_,
            [this](SettingsTab tab) { tabs_->setCurrentIndex(int(tab)); });

    setAccent(modeAccent(controller_.model().mode()));
    connect(&controller_.model(), &TimerModel::modeChanged, this, &SettingsWindow::followMode);
}

void SettingsWindow::followMode() {
    const QColor accent = modeAccent(controller_.model().mode());
    if (accent == accent_) return;
    const QColor from = palette().color(QPalette::Highlight);
    setAccent(accent);
    // The new tint eases in over 0.3 s; at once when the desktop asks for less motion or the
    // window is not on screen.
    ReducedMotion* reduced = controller_.reducedMotion();
    if ((reduced && reduced->isReduced()) || !isVisible()) return;
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(from);
    fade->setEndValue(accent);
    fade->setDuration(300);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { tint(value.value<QColor>()); });
    connect(this, &SettingsWindow::accentChanged, fade, &QVariantAnimation::stop);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void SettingsWindow::setAccent(const QColor& accent) {
    accent_ = accent;
    tint(accent);
    Q_EMIT accentChanged(accent);
}

QColor SettingsWindow::textAccent() const {
    return settingsui::textAccent(palette(), accent_);
}

void SettingsWindow::tint(const QColor& color) {
    // Switches, sliders, selections and focus rings take the accent; captions and links take
    // shades that read on this palette.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, color);
    tinted.setColor(QPalette::HighlightedText, Qt::black);
    settingsui::makeTextReadable(tinted, color);
    tinting_ = true;
    setPalette(tinted);
    tinting_ = false;
    const QColor ink = tinted.color(QPalette::Active, QPalette::WindowText);
    if (ink != tabInk_) {
        tabInk_ = ink;
        for (int i = 0; i < tabs_->count() && i < int(std::size(kTabSymbols)); ++i)
            tabs_->setTabIcon(i, tabIcon(kTabSymbols[i], ink));
    }
}

void SettingsWindow::centre(const settingsui::KeepClear& keepClear) {
    settingsui::centreOnPointerScreen(this, QSize(kWidth, kHeight), keepClear);
}

void SettingsWindow::present() {
    settingsui::present(this);
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    Q_EMIT willClose();
    QWidget::closeEvent(event);
}

void SettingsWindow::changeEvent(QEvent* event) {
    // The desktop's palette changed (light to dark, or back): the text shades follow it, and
    // what colours its text with the accent is told.
    if (event->type() == QEvent::PaletteChange && !tinting_ && accent_.isValid())
        setAccent(accent_);
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            Q_EMIT becameKey();
        else
            Q_EMIT resignedKey();
    }
    QWidget::changeEvent(event);
}

}  // namespace tw
