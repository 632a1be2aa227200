/*
 * Builds the General tab as a column of sections, one private method per section, and the order of
 * the calls in the constructor is the order on screen. The hand-built controls share one pattern.
 * A "show" lambda writes the preference's current value into the widget under a QSignalBlocker. It
 * runs once and is then connected to the preference's change signal, while the widget's
 * user-facing signal writes back into AppPreferences. Buttons for the tour, diagnostics and
 * quitting forward to the SettingsController, whose callbacks may be unset.
 */
#include "settings/GeneralTab.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>

#include "island/IslandGeometry.h"
#include "preferences/AppPreferences.h"
#include "settings/CloudPanes.h"
#include "settings/SettingsController.h"
#include "settings/SettingsWindow.h"
#include "timer/TimerModel.h"

namespace tw {

using namespace settingsui;

namespace {

// The slider's steps for a volume of 0 to 1.
constexpr int kVolumeSteps = 1000;

// The qint64 cast truncates rather than rounds, so 0.499 reads "49%" and 0.5 reads "50%". The
// value is not clamped here the way the slider position is.
QString percentText(double volume) {
    return QString::number(qint64(volume * 100)) + QLatin1Char('%');
}

}  // namespace

GeneralTab::GeneralTab(SettingsController& controller, SettingsWindow& window, QWidget* parent)
    : Form(parent), controller_(controller), window_(window) {
    setObjectName(QStringLiteral("generalTab"));
    addCompletion();
    addDisplay();
    addPill();
    addTray();
    // Both cloud panes share the one client, so they appear together or not at all, depending on
    // whether cloudClient() returns a pointer. The ntfy pane below depends only on ntfy().
    if (controller_.cloudClient()) {
        addPane(new CloudHistoryPane(*controller_.cloudClient(), controller_.preferences(),
                                     controller_.website(), this));
        addPane(new PhonePane(*controller_.cloudClient(), controller_.scheduler(), this));
    }
    if (controller_.ntfy())
        addPane(new NtfyPane(*controller_.ntfy(), controller_.preferences(), this));
    addStartup();
    addQuickGuide();
    addTour();
    addDiagnostics();
    addQuit();
}

// Each switch's object name is its preference key. bindSwitch ties it to the getter, setter and
// change signal, and the volume row below is wired by hand.
void GeneralTab::addCompletion() {
    AppPreferences& p = controller_.preferences();
    Section* section = addSection(QStringLiteral("Completion"));
    auto* celebrate = switchControl(QStringLiteral("Show celebration"),
                                    QLatin1String(AppPreferences::celebrationsEnabledKey));
    bindSwitch(celebrate, &p, &AppPreferences::celebrationsEnabledChanged,
               &AppPreferences::celebrationsEnabled, &AppPreferences::setCelebrationsEnabled);
    section->addRow(celebrate);
    auto* notify = switchControl(QStringLiteral("Notify when a phase ends"),
                                 QLatin1String(AppPreferences::phaseEndNotificationKey));
    bindSwitch(notify, &p, &AppPreferences::phaseEndNotificationChanged,
               &AppPreferences::phaseEndNotification, &AppPreferences::setPhaseEndNotification);
    section->addRow(notify);
    auto* mute =
        switchControl(QStringLiteral("Mute chime"), QLatin1String(AppPreferences::chimeMutedKey));
    bindSwitch(mute, &p, &AppPreferences::chimeMutedChanged, &AppPreferences::chimeMuted,
               &AppPreferences::setChimeMuted);
    section->addRow(mute);

    // The label, slider, percent and Preview sit in one QWidget rather than a bare layout, so
    // setEnabled on the row greys all of them together while the chime is muted.
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel(QStringLiteral("Volume"), row));
    auto* slider = new QSlider(Qt::Horizontal, row);
    slider->setObjectName(QLatin1String(AppPreferences::chimeVolumeKey));
    slider->setAccessibleName(QStringLiteral("Chime volume"));
    // With 1000 steps each notch is 0.001 of volume, finer than the whole-percent label shows.
    slider->setRange(0, kVolumeSteps);
    line->addWidget(slider, 1);
    auto* percent = new QLabel(row);
    percent->setObjectName(QStringLiteral("chimeVolumePercent"));
    percent->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A fixed width in a fixed-pitch font keeps the slider from resizing as the text goes from
    // "5%" to "100%".
    percent->setFixedWidth(40);
    percent->setAlignment(Qt::AlignCenter);
    line->addWidget(percent);
    auto* preview = new QPushButton(QStringLiteral("Preview"), row);
    preview->setObjectName(QStringLiteral("previewChime"));
    line->addWidget(preview);
    section->addRow(row);

    // Clamps to 0..1 and rounds to the nearest step: 0.3456 gives 345.6 + 0.5 = 346.1, then 346.
    // The blocker keeps this programmatic setValue from emitting valueChanged, which would write
    // the rounded value back into the preferences.
    const auto showVolume = [slider, percent](double volume) {
        const QSignalBlocker quiet(slider);
        slider->setValue(int(qBound(0.0, volume, 1.0) * kVolumeSteps + 0.5));
        percent->setText(percentText(volume));
    };
    showVolume(p.chimeVolume());
    connect(&p, &AppPreferences::chimeVolumeChanged, slider, showVolume);
    // Maps the step back to volume, so 346 becomes 0.346. If the preference then signals the
    // change, showVolume sets the same position under the blocker, so the two connections do not
    // loop.
    connect(slider, &QSlider::valueChanged, &p,
            [&p](int value) { p.setChimeVolume(double(value) / kVolumeSteps); });
    // Initial enabled state; the connection below keeps it in step with later mute changes.
    row->setEnabled(!p.chimeMuted());
    connect(&p, &AppPreferences::chimeMutedChanged, row,
            [row](bool muted) { row->setEnabled(!muted); });
    TimerModel* model = &controller_.model();
    // The receiver is the model, so the connection ends if the model is destroyed first.
    connect(preview, &QPushButton::clicked, model, [model] { model->playChime(); });
    // A chime that is playing follows the controls at once.
    connect(&p, &AppPreferences::chimeMutedChanged, model, [model] { model->applyChimeVolume(); });
    connect(&p, &AppPreferences::chimeVolumeChanged, model, [model] { model->applyChimeVolume(); });
}

// Builds two combo boxes. The display list is rebuilt from the controller's displays, and the
// island style list is fixed and only re-selected.
void GeneralTab::addDisplay() {
    AppPreferences& p = controller_.preferences();
    Section* section = addSection(QStringLiteral("Display"));
    auto* form = new QFormLayout;
    auto* displays = new QComboBox(this);
    displays->setObjectName(QLatin1String(AppPreferences::displayChoiceKey));
    form->addRow(QStringLiteral("Show island on"), displays);
    section->addRow(form);
    auto* displayHelp = caption();
    section->addRow(displayHelp);

    // Rebuilds the entries and the help text together, because both depend on the stored choice
    // and on the connected displays. It runs on either change.
    const auto refreshDisplays = [this, displays, displayHelp] {
        const QString choice = controller_.preferences().displayChoice();
        QList<QPair<QString, QString>> entries;
        for (const DisplayPickerEntry& e : displayPickerEntries(controller_.displays(), choice))
            entries.append({e.title, e.value});
        fillCombo(displays, entries, choice);
        displayHelp->setText(displayChoiceHelp(controller_.displays(), choice));
    };
    refreshDisplays();
    connect(&p, &AppPreferences::displayChoiceChanged, displays, refreshDisplays);
    connect(&controller_, &SettingsController::displaysChanged, displays, refreshDisplays);
    // QComboBox::activated fires only on a user pick, not when fillCombo repopulates or selects.
    // Refreshing therefore never writes the choice back. The stored value is the item's data, not
    // its title.
    connect(displays, &QComboBox::activated, &p, [displays, &p](int index) {
        p.setDisplayChoice(displays->itemData(index).toString());
    });

    auto* styleForm = new QFormLayout;
    auto* style = new QComboBox(this);
    style->setObjectName(QLatin1String(AppPreferences::islandStyleKey));
    // Each item carries rawValue(style) as data, which showStyle looks up and the activated
    // handler parses back.
    for (IslandStyle s : allIslandStyles) style->addItem(styleTitle(s), rawValue(s));
    styleForm->addRow(QStringLiteral("Island style"), style);
    section->addRow(styleForm);
    auto* styleHelp = caption();
    section->addRow(styleHelp);
    const auto showStyle = [style, styleHelp](IslandStyle value) {
        const QSignalBlocker quiet(style);
        // findData returns -1 for a value with no item, which leaves the combo with no selection.
        style->setCurrentIndex(style->findData(rawValue(value)));
        styleHelp->setText(islandStyleHelp(value));
    };
    showStyle(p.islandStyle());
    connect(&p, &AppPreferences::islandStyleChanged, style, showStyle);
    connect(style, &QComboBox::activated, &p, [style, &p](int index) {
        // A string that islandStyleFromRaw cannot parse yields an empty optional and is ignored.
        if (const auto value = islandStyleFromRaw(style->itemData(index).toString()))
            p.setIslandStyle(*value);
    });
}

void GeneralTab::addPill() {
    AppPreferences& p = controller_.preferences();
    Section* section = addSection(QStringLiteral("Floating pill"));
    section->setObjectName(QStringLiteral("pillSection"));
    auto* lock = switchControl(QStringLiteral("Lock position"),
                               QLatin1String(AppPreferences::pillLockedKey));
    bindSwitch(lock, &p, &AppPreferences::pillLockedChanged, &AppPreferences::pillLocked,
               &AppPreferences::setPillLocked);
    section->addRow(lock);
    auto* hide = switchControl(QStringLiteral("Hide until hover"),
                               QLatin1String(AppPreferences::pillHideUntilHoverKey));
    bindSwitch(hide, &p, &AppPreferences::pillHideUntilHoverChanged,
               &AppPreferences::pillHideUntilHover, &AppPreferences::setPillHideUntilHover);
    section->addRow(hide);
    section->addRow(caption(QStringLiteral(
        "Drag the pill to a top corner and it stays there on that display. With “Hide until "
        "hover” on, the idle pill is invisible and clicks pass through until the pointer "
        "reaches it.")));
    // Only the stored pill style shows it; the automatic style never does.
    section->setVisible(p.islandStyle() == IslandStyle::pill);
    // Visibility follows the style live, so switching styles from the island shows or hides this
    // section while the window is open.
    connect(&p, &AppPreferences::islandStyleChanged, section,
            [section](IslandStyle style) { section->setVisible(style == IslandStyle::pill); });
}

void GeneralTab::addTray() {
    AppPreferences& p = controller_.preferences();
    Section* section = addSection(QStringLiteral("Tray"));
    auto* icon = switchControl(QStringLiteral("Show tray icon"),
                               QLatin1String(AppPreferences::menuBarIconEnabledKey));
    bindSwitch(icon, &p, &AppPreferences::menuBarIconEnabledChanged,
               &AppPreferences::menuBarIconEnabled, &AppPreferences::setMenuBarIconEnabled);
    section->addRow(icon);
    section->addRow(caption(QStringLiteral(
        "Quick access to **start**, **pause**, and open the island. Turn off to use only the "
        "island.")));
}

// The launch switch shows the controller's real login state rather than the last click, and a
// separate error line shows the controller's message.
void GeneralTab::addStartup() {
    Section* section = addSection(QStringLiteral("Startup"));
    auto* launch =
        switchControl(QStringLiteral("Launch at login"), QStringLiteral("launchAtLogin"));
    // Reads launchesAtLogin() each time instead of trusting the switch. The blocker stops the
    // setChecked from re-entering the toggled handler below.
    const auto showStatus = [this, launch] {
        const QSignalBlocker quiet(launch);
        launch->setChecked(controller_.launchesAtLogin());
    };
    showStatus();
    connect(&controller_, &SettingsController::loginStatusChanged, launch, showStatus);
    connect(launch, &QCheckBox::toggled, &controller_, [this, showStatus](bool on) {
        controller_.setLaunchAtLogin(on);
        showStatus();  // a refused change shows the switch as it is
    });
    section->addRow(launch);
    auto* error = errorLine();
    error->setObjectName(QStringLiteral("loginError"));
    // Initial message; loginErrorChanged keeps it current, including when it goes back to none.
    showText(error, controller_.loginError());
    connect(&controller_, &SettingsController::loginErrorChanged, error,
            [error](const std::optional<QString>& text) { showText(error, text); });
    section->addRow(error);
}

// Returns exactly eight entries, matching the eight labels addQuickGuide creates. Shortcut keys go
// through shortcutHtml in `accent`. Only the literal prose goes through inlineMarkdownHtml, so the
// shortcut markup is concatenated after conversion and never parsed as markdown.
QStringList GeneralTab::quickGuideLines(const AppPreferences& p, const QColor& accent) {
    const auto shortcut = [&](ShortcutAction action) {
        return shortcutHtml(shortcutDisplayText(p.shortcut(action)), accent);
    };
    return {
        inlineMarkdownHtml(QStringLiteral("**Click** the island to open. Click *anywhere else* "
                                          "to close.")),
        inlineMarkdownHtml(QStringLiteral("**Swipe** two fingers *down* to open, *up* to close.")),
        QStringLiteral("Press ") + shortcut(ShortcutAction::startPause) +
            inlineMarkdownHtml(QStringLiteral(" to **start**, **pause**, or **resume**.")),
        QStringLiteral("Press ") + shortcut(ShortcutAction::showIsland) +
            inlineMarkdownHtml(QStringLiteral(" to **show** or **hide** the island.")),
        QStringLiteral("Press ") + shortcut(ShortcutAction::toggleStyle) +
            inlineMarkdownHtml(QStringLiteral(" to **switch** between the top edge and the pill.")),
        inlineMarkdownHtml(QStringLiteral("**Click** a number or the countdown to edit time. "
                                          "**Click** Today for history.")),
        inlineMarkdownHtml(QStringLiteral("Hidden apps, website blocking, and Do Not Disturb are "
                                          "in the **Focus** tab.")),
        inlineMarkdownHtml(QStringLiteral("The tray icon can be turned off in **General**.")),
    };
}

void GeneralTab::addQuickGuide() {
    AppPreferences& p = controller_.preferences();
    // The section has no title; the checkable tool button acts as its header and expander.
    Section* section = addSection();
    auto* toggle = new QToolButton(this);
    toggle->setObjectName(QStringLiteral("quickGuideExpanded"));
    toggle->setText(QStringLiteral("Quick guide"));
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    section->addRow(toggle);
    auto* lines = new QWidget(this);
    auto* column = new QVBoxLayout(lines);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QList<QLabel*> texts;
    // Eight rows, one per quickGuideLines entry. With fewer entries html.value(i) leaves the extra
    // labels empty, and with more the surplus lines are not shown.
    for (int i = 0; i < 8; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* bullet = new QLabel(QStringLiteral("•"), lines);
        bullet->setForegroundRole(QPalette::PlaceholderText);
        bullet->setAlignment(Qt::AlignTop);
        auto* text = new QLabel(lines);
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        text->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(bullet, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        column->addLayout(row);
        texts << text;
    }
    section->addRow(lines);
    // The lines embed the current shortcuts and the window's accent colour, so they are
    // re-rendered when either changes.
    const auto showLines = [this, texts] {
        const QStringList html = quickGuideLines(controller_.preferences(), window_.textAccent());
        for (int i = 0; i < texts.size(); ++i) {
            texts[i]->setText(html.value(i));
            // Read as one element: the bullet adds nothing.
            texts[i]->setAccessibleName(
                QTextDocumentFragment::fromHtml(html.value(i)).toPlainText());
        }
    };
    showLines();
    connect(&p, &AppPreferences::shortcutsChanged, lines, showLines);
    connect(&window_, &SettingsWindow::accentChanged, lines, showLines);
    // Keeps the checked state, the arrow and the visibility of the lines in agreement. The blocker
    // stops a preference-driven update from writing the same value back through toggled.
    const auto showExpanded = [toggle, lines](bool expanded) {
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(expanded);
        toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        lines->setVisible(expanded);
    };
    showExpanded(p.quickGuideExpanded());
    connect(&p, &AppPreferences::quickGuideExpandedChanged, toggle, showExpanded);
    // The user's toggle is stored in the preferences, and the stored value then drives
    // showExpanded.
    connect(toggle, &QToolButton::toggled, &p,
            [&p](bool expanded) { p.setQuickGuideExpanded(expanded); });
}

void GeneralTab::addTour() {
    Section* section = addSection(QStringLiteral("Welcome tour"));
    auto* replay = new QPushButton(QStringLiteral("Replay welcome tour"), this);
    replay->setObjectName(QStringLiteral("replayTour"));
    // onReplayTour is tested before the call, so the button does nothing when no handler is set.
    connect(replay, &QPushButton::clicked, &controller_, [this] {
        if (controller_.onReplayTour) controller_.onReplayTour();
    });
    auto* row = new QHBoxLayout;
    row->addWidget(replay);
    row->addStretch(1);
    section->addRow(row);
    section->addRow(
        caption(QStringLiteral("Shows the four-screen introduction again. It will not change "
                               "your timer.")));
}

void GeneralTab::addDiagnostics() {
    Section* section = addSection(QStringLiteral("Diagnostics"));
    // Makes a button that calls the given SettingsController member when clicked. The controller
    // is the connection's context, so the connection is dropped if the controller is destroyed.
    const auto button = [this](const QString& title, const QString& name,
                               void (SettingsController::*action)()) {
        auto* b = new QPushButton(title, this);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, &controller_,
                [this, action] { (controller_.*action)(); });
        return b;
    };
    auto* row = new QHBoxLayout;
    row->addWidget(button(QStringLiteral("Copy report"), QStringLiteral("copyDiagnostics"),
                          &SettingsController::copyDiagnostics));
    row->addWidget(button(QStringLiteral("Save report…"), QStringLiteral("saveDiagnostics"),
                          &SettingsController::saveDiagnostics));
    row->addStretch(1);
    auto* note = caption();
    note->setObjectName(QStringLiteral("diagnosticsNote"));
    // Plain text, so whatever the controller puts in the note is shown literally rather than as
    // rich text.
    note->setTextFormat(Qt::PlainText);
    // Initial note; diagnosticsNoteChanged replaces or clears it later.
    showText(note, controller_.diagnosticsNote());
    connect(&controller_, &SettingsController::diagnosticsNoteChanged, note,
            [note](const std::optional<QString>& text) { showText(note, text); });
    row->addWidget(note);
    section->addRow(row);
    section->addRow(caption(QStringLiteral(
        "The report is plain text for support: the versions, how many screens, your totals, "
        "which switches are on, and the tab and timer state when you copy it. It never holds "
        "**your e-mail address**, **your focus labels** or **the sites you visit**.")));

    auto* reveal = new QHBoxLayout;
    reveal->addWidget(button(QStringLiteral("Open data folder"), QStringLiteral("revealDataFolder"),
                             &SettingsController::revealDataFolder));
    reveal->addStretch(1);
    section->addRow(reveal);
    section->addRow(caption(QStringLiteral(
        "For a wrong streak, drift count or testimonial, attach the relevant file from this "
        "folder with the report: **drift-log.json** or **testimonials.json**. Daily history has "
        "no file here — its totals are in the report.")));

    auto* quotes = new QHBoxLayout;
    quotes->addWidget(button(QStringLiteral("Copy my testimonials"), QStringLiteral("copyQuotes"),
                             &SettingsController::copyQuotes));
    quotes->addStretch(1);
    section->addRow(quotes);
    section->addRow(caption(QStringLiteral(
        "Copies the sentences you shared on the completion card with **You may quote this on the "
        "site** ticked, to paste into a message to the Tarnwhistle project. Nothing is uploaded; "
        "sentences you did not allow to be quoted stay on this computer.")));
}

void GeneralTab::addQuit() {
    Section* section = addSection();
    auto* quit = new QPushButton(QStringLiteral("Quit Tarnwhistle"), this);
    quit->setObjectName(QStringLiteral("quit"));
    // Ctrl+Q quits from every tab of the window.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &window_);
    // The shortcut clicks the button instead of quitting directly, so both paths run the same
    // clicked handler.
    connect(shortcut, &QShortcut::activated, quit, &QPushButton::click);
    quit->setToolTip(QStringLiteral("Ctrl+Q"));
    // Only ButtonText is changed, so the rest of the button keeps the style's colours.
    QPalette destructive = quit->palette();
    destructive.setColor(QPalette::ButtonText, QColor(0xd7, 0x37, 0x2f));
    quit->setPalette(destructive);
    // Like the tour button, quitting is delegated and does nothing when onQuit is unset.
    connect(quit, &QPushButton::clicked, &controller_, [this] {
        if (controller_.onQuit) controller_.onQuit();
    });
    auto* row = new QHBoxLayout;
    row->addWidget(quit);
    row->addStretch(1);
    section->addRow(row);
}

}  // namespace tw
