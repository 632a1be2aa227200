/*
 * Builds the tour's content as a single column and keeps it in step with a FirstRunTourProgress
 * that it only reads. stateChanged fills the dots, counter, symbol, title, text and buttons from
 * the current step, and fractionChanged hands the progress's fraction and duration to the bar.
 * Clicks and keys reach the public std::function callbacks through call(), which skips unset ones.
 * refreshAccess asks accessGranted again on each step change, on showing, on reactivation and
 * after a request. The mouse handlers let a drag on the background move the whole window.
 */
#include "settings/FirstRunTourView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "island/IslandViewStyle.h"
#include "settings/FirstRunTour.h"
#include "settings/FirstRunTourParts.h"
#include "support/ModeColors.h"

namespace tw {

namespace {

using tourparts::white;

// Writes the channels and alpha as 0–255 integers, e.g. white(0.6) becomes rgba(255, 255, 255,
// 153).
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// Plain text, so step strings are never read as rich text; the colour goes through the palette
// rather than a style sheet.
QLabel* label(const QString& text, const QFont& font, const QColor& ink, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, ink);
    l->setPalette(p);
    return l;
}

enum class Look { plain, bordered, prominent };

// Each look is a style sheet with its own focus ring. Where the focus rule adds border width it
// takes the same amount off the padding, so a focused button keeps its size: the bordered 1px
// border with 6px padding becomes a 2px border with 5px padding.
QPushButton* button(const QString& text, Look look, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    const QString focus = rgba(white(0.7));
    QString sheet;
    switch (look) {
        case Look::plain:
            b->setFont(islandstyle::font(12, QFont::Medium));
            sheet = QStringLiteral(
                        "QPushButton { color: %1; background: transparent; border: none;"
                        " padding: 2px 4px; }"
                        "QPushButton:hover { color: %2; }"
                        "QPushButton:focus { border: 1px solid %3; border-radius: 5px; }")
                        .arg(rgba(white(0.6)), rgba(white(0.92)), focus);
            break;
        case Look::bordered:
            b->setFont(islandstyle::font(13, QFont::Medium));
            sheet = QStringLiteral(
                        "QPushButton { color: %1; background: %2; border: 1px solid %3;"
                        " border-radius: 8px; padding: 6px 14px; }"
                        "QPushButton:hover { background: %4; }"
                        "QPushButton:focus { border: 2px solid %5; padding: 5px 13px; }")
                        .arg(rgba(white(0.92)), rgba(white(0.06)), rgba(white(0.22)),
                             rgba(white(0.12)), focus);
            break;
        case Look::prominent:
            b->setFont(islandstyle::font(13, QFont::DemiBold));
            // Dark text on the focus colour, lightened by ten percent on hover, and a dim grey
            // when disabled.
            sheet = QStringLiteral(
                        "QPushButton { color: #141414; background: %1; border: none;"
                        " border-radius: 8px; padding: 7px 16px; }"
                        "QPushButton:hover { background: %2; }"
                        "QPushButton:disabled { color: %3; background: %4; }"
                        "QPushButton:focus { border: 2px solid %5; padding: 5px 14px; }")
                        .arg(modecolors::focus().name(), modecolors::focus().lighter(110).name(),
                             rgba(white(0.55)), rgba(white(0.1)), focus);
            break;
    }
    b->setStyleSheet(sheet);
    return b;
}

}  // namespace

FirstRunTourView::FirstRunTourView(FirstRunTourProgress& progress, QWidget* parent)
    : QWidget(parent), progress_(progress) {
    // 520 × 470 where there is room; shorter on a small screen, down to what its rows need (the
    // room between the text and the buttons goes first).
    resize(kWidth, kHeight);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    // Strong focus lets the view itself take Return and Escape when no button has the focus.
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    // No spacing here: every gap in the column is set explicitly with addSpacing.
    column->setSpacing(0);

    // Top row: the dots, "N of 4" and Skip.
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    dots_ = new tourparts::StepDots(this);
    counter_ = label(QString(), islandstyle::font(11, QFont::Medium), white(0.55), this);
    skip_ = button(tourtext::skip(), Look::plain, this);
    skip_->setAccessibleDescription(tourtext::skipHint());
    skip_->setToolTip(tourtext::skipHint());
    top->addWidget(dots_, 0, Qt::AlignVCenter);
    top->addWidget(counter_, 0, Qt::AlignVCenter);
    top->addStretch(1);
    top->addWidget(skip_, 0, Qt::AlignVCenter);
    column->addLayout(top);
    column->addSpacing(16);

    // The time of the step.
    auto* caption = label(tourtext::duration(), islandstyle::font(11), white(0.5), this);
    column->addWidget(caption);
    column->addSpacing(2);
    bar_ = new tourparts::ProgressBar(this);
    bar_->setAccessibleName(tourtext::duration());
    column->addWidget(bar_);
    column->addSpacing(26);

    // The step.
    tile_ = new tourparts::SymbolTile(this);
    column->addWidget(tile_, 0, Qt::AlignLeft);
    column->addSpacing(16);
    title_ = label(QString(), islandstyle::font(25, QFont::DemiBold), white(0.97), this);
    title_->setWordWrap(true);
    column->addWidget(title_);
    column->addSpacing(8);
    text_ = label(QString(), islandstyle::font(14), white(0.7), this);
    text_->setWordWrap(true);
    column->addWidget(text_);

    // The distractions step's browser extension and settings.
    distractions_ = new QWidget(this);
    auto* extra = new QVBoxLayout(distractions_);
    extra->setContentsMargins(0, 16, 0, 0);
    extra->setSpacing(0);
    extension_ =
        label(tourtext::extensionNeeded(), islandstyle::font(12.5), white(0.6), distractions_);
    extension_->setWordWrap(true);
    extra->addWidget(extension_);
    extra->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    access_ = button(tourtext::allowBrowserControl(), Look::prominent, distractions_);
    settings_ = button(tourtext::chooseInSettings(), Look::bordered, distractions_);
    buttons->addWidget(access_);
    buttons->addWidget(settings_);
    buttons->addStretch(1);
    extra->addLayout(buttons);
    hint_ = label(tourtext::addExtensionHint(), islandstyle::font(12), white(0.6), distractions_);
    hint_->setWordWrap(true);
    hint_->setContentsMargins(0, 6, 0, 0);
    // Hidden until access has been asked for and is still not granted; refreshAccess decides.
    hint_->hide();
    extra->addWidget(hint_);
    column->addWidget(distractions_);

    // The stretch takes any spare height, so on a short window this room shrinks first.
    column->addStretch(1);

    // Bottom row: Back and Next.
    auto* bottom = new QHBoxLayout;
    back_ = button(tourtext::back(), Look::bordered, this);
    next_ = button(tourtext::next(), Look::prominent, this);
    next_->setDefault(true);
    bottom->addWidget(back_);
    bottom->addStretch(1);
    bottom->addWidget(next_);
    column->addLayout(bottom);

    connect(skip_, &QPushButton::clicked, this, [this] { call(onSkip); });
    connect(back_, &QPushButton::clicked, this, [this] { call(onBack); });
    connect(next_, &QPushButton::clicked, this, [this] { call(onNext); });
    connect(settings_, &QPushButton::clicked, this, [this] { call(onChooseDistractions); });
    // Goes to requestAccess rather than straight to the callback, because the request has to be
    // recorded first.
    connect(access_, &QPushButton::clicked, this, &FirstRunTourView::requestAccess);
    // From here on, the progress's signals drive every update; the view never changes the progress
    // itself.
    connect(&progress_, &FirstRunTourProgress::stateChanged, this, &FirstRunTourView::stateChanged);
    connect(&progress_, &FirstRunTourProgress::fractionChanged, this,
            &FirstRunTourView::fractionChanged);

    // The first setStep only places the dots, and the setStep inside stateChanged right after has
    // the same target, so nothing animates at construction.
    dots_->setStep(progress_.state().step, true);
    stateChanged(progress_.state());
    // The bar starts at the current fraction instead of sliding in from zero.
    bar_->moveTo(progress_.fraction(), 0);
}

FirstRunTourView::~FirstRunTourView() = default;

// Unset callbacks are skipped, so the view works with none connected.
void FirstRunTourView::call(const std::function<void()>& fn) {
    if (fn) fn();
}

bool FirstRunTourView::reducedMotion() const {
    // A set callback wins over the environment variable; without it, only the exact value "1"
    // reduces motion.
    if (reduceMotion) return reduceMotion();
    return qEnvironmentVariable("TARNWHISTLE_REDUCED_MOTION") == QLatin1String("1");
}

void FirstRunTourView::stateChanged(const FirstRunTourState& state) {
    const FirstRunStep step = state.step;
    // Reduced motion is read at each change, so a change of the setting applies to the next step.
    dots_->setStep(step, reducedMotion());
    counter_->setText(tourtext::stepCounter(step));
    tile_->setSymbol(tourtext::symbol(step));
    title_->setText(tourtext::title(step));
    text_->setText(tourtext::text(step));
    distractions_->setVisible(step == FirstRunStep::distractions);
    // Back is hidden rather than disabled on the first step.
    back_->setVisible(!state.isFirst());
    next_->setText(state.isLast() ? tourtext::startFirstSession() : tourtext::next());
    setAccessibleName(tourtext::accessibleName(step));
    // Re-read on every step change, so the distractions step shows the current answer.
    refreshAccess();
}

void FirstRunTourView::fractionChanged() {
    bar_->moveTo(progress_.fraction(), progress_.fractionDuration());
}

void FirstRunTourView::refreshAccess() {
    // An unset accessGranted counts as not granted.
    const bool granted = accessGranted && accessGranted();
    access_->setText(granted ? tourtext::browserControlAllowed() : tourtext::allowBrowserControl());
    // Once access is granted, the button only reports it and can no longer be clicked.
    access_->setEnabled(!granted);
    // The hint appears only after a request made during this showing that is still not granted.
    hint_->setVisible(accessRequested_ && !granted);
}

void FirstRunTourView::requestAccess() {
    // Set before the callback, so the refresh that follows can show the hint if access is still
    // missing.
    accessRequested_ = true;
    call(onRequestAccess);
    refreshAccess();
}

void FirstRunTourView::finishAnimations() {
    dots_->finishAnimation();
    // Zero seconds makes moveTo jump straight to the fraction.
    bar_->moveTo(progress_.fraction(), 0);
}

QSize FirstRunTourView::sizeHint() const {
    return QSize(kWidth, kHeight);
}

void FirstRunTourView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            // Escape skips, the same as the Skip button.
            call(onSkip);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The default action, wherever the focus is.
            if (next_->isEnabled()) next_->click();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void FirstRunTourView::mousePressEvent(QMouseEvent* event) {
    // Only the left button drags; other buttons go on to QWidget.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    QWidget* top = window();
    // Where windows may not place themselves, the compositor moves the window.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) &&
        top->windowHandle() && top->windowHandle()->startSystemMove())
        return;
    // Elsewhere, or when the system move is refused, the view keeps the pointer's and the window's
    // start positions for mouseMoveEvent.
    drag_ = std::make_pair(event->globalPosition().toPoint(), top->pos());
}

void FirstRunTourView::mouseMoveEvent(QMouseEvent* event) {
    // Moves only while a drag started here and the left button is still down.
    if (!drag_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    // Start position plus the pointer's travel: a pointer moved by (30, -10) takes a window from
    // (100, 200) to (130, 190).
    window()->move(drag_->second + (event->globalPosition().toPoint() - drag_->first));
}

void FirstRunTourView::mouseReleaseEvent(QMouseEvent* event) {
    // Any release ends the drag, whichever button it was.
    drag_.reset();
    QWidget::mouseReleaseEvent(event);
}

void FirstRunTourView::showEvent(QShowEvent* event) {
    // Each showing starts with no request, so a hint from an earlier showing does not come back.
    accessRequested_ = false;
    refreshAccess();
    // The keyboard starts on the default action.
    next_->setFocus(Qt::ActiveWindowFocusReason);
    QWidget::showEvent(event);
}

void FirstRunTourView::changeEvent(QEvent* event) {
    // Back from the browser (the extension may have been added meanwhile): ask again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) refreshAccess();
    QWidget::changeEvent(event);
}

}  // namespace tw
