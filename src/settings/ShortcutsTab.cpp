/*
 * Builds the shortcuts form: one row per action in allShortcutActions, then a shared caption and
 * error line, a confirmation box and, when the controller has desktop bindings, a
 * DesktopShortcutsPane. The rows and the shared line redraw themselves from AppPreferences and
 * SettingsController signals. The record and reset buttons only call into the controller, and the
 * resulting preference change fires those signals back here. line() is a static function with no
 * widgets, so the order in which it picks the shared line's text can be checked on its own.
 */
#include "settings/ShortcutsTab.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "preferences/AppPreferences.h"
#include "settings/DesktopShortcutsPane.h"
#include "settings/SettingsController.h"
#include "settings/SettingsWindow.h"
#include "shell/DesktopShortcutBindings.h"
#include "shell/GlobalShortcut.h"

namespace tw {

using namespace settingsui;

ShortcutsTab::ShortcutsTab(SettingsController& controller, SettingsWindow& window, QWidget* parent)
    : Form(parent), controller_(controller), window_(window) {
    // The action rows are added first, so the caption, the error line and the confirmation box sit
    // below all of them.
    setObjectName(QStringLiteral("shortcutsTab"));
    Section* section = addSection();
    for (ShortcutAction action : allShortcutActions) section->addRow(row(action));
    caption_ = caption();
    caption_->setObjectName(QStringLiteral("shortcutsCaption"));
    error_ = errorLine();
    error_->setObjectName(QStringLiteral("shortcutsError"));
    section->addRow(caption_);
    section->addRow(error_);
    section->addRow(confirmation());
    // desktopBindings may be null, so the pane is added only when the controller has bindings to
    // show.
    if (controller_.desktopBindings)
        addPane(new DesktopShortcutsPane(*controller_.desktopBindings, this));
    AppPreferences& p = controller_.preferences();
    // The shared line depends on three inputs: the recorder's error, the stored shortcut error and
    // whether recording is under way. A change to any of them re-runs refreshLine.
    connect(&controller_, &SettingsController::recorderErrorChanged, this,
            &ShortcutsTab::refreshLine);
    connect(&p, &AppPreferences::shortcutErrorChanged, this, &ShortcutsTab::refreshLine);
    connect(&p, &AppPreferences::recordingShortcutChanged, this, &ShortcutsTab::refreshLine);
    // Runs once now so the line is correct before any signal arrives.
    refreshLine();
}

QString ShortcutsTab::rowTitle(ShortcutAction action) {
    // QString::remove drops every occurrence of " shortcut" in the title, not only a trailing one.
    return shortcutTitle(action).remove(QStringLiteral(" shortcut"));
}

QString ShortcutsTab::rowCaption(ShortcutAction action) {
    // Only these three actions have captions; any other value falls through to the empty string
    // below.
    switch (action) {
        case ShortcutAction::startPause:
            return QStringLiteral("Starts, pauses, or resumes the timer.");
        case ShortcutAction::showIsland:
            return QStringLiteral("Opens the island, and closes it again if it's already open.");
        case ShortcutAction::toggleStyle:
            return QStringLiteral(
                "Switches between the top edge and the floating pill, even mid-session.");
    }
    return {};
}

ShortcutsTab::Line ShortcutsTab::line(const std::optional<QString>& recorderError,
                                      const std::optional<QString>& shortcutError, bool recording) {
    // Order of precedence: recorder error, then stored shortcut error, then the recording prompt,
    // then the idle hint. Only the first two set error. If both errors are present, the recorder's
    // text wins.
    if (recorderError) return {*recorderError, true};
    if (shortcutError) return {*shortcutError, true};
    if (recording) return {QStringLiteral("Press a key combination. *Escape* cancels."), false};
    return {QStringLiteral("Works from any app. Include **Ctrl**, **Alt**, or **Super**."), false};
}

// The box and its button are built once. refreshConfirmation shows the box only while some actions
// are unconfirmed. Without globalShortcuts nothing is connected, so the box stays hidden.
QWidget* ShortcutsTab::confirmation() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("shortcutsConfirmation"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    confirmation_ = caption(QString(), box);
    confirmation_->setObjectName(QStringLiteral("shortcutsConfirmationText"));
    column->addWidget(confirmation_);
    auto* row = new QHBoxLayout;
    openDesktopSettings_ = new QPushButton(QStringLiteral("Open Desktop Shortcut Settings"), box);
    openDesktopSettings_->setObjectName(QStringLiteral("shortcutsOpenDesktopSettings"));
    row->addWidget(openDesktopSettings_);
    row->addStretch(1);
    column->addLayout(row);
    if (GlobalShortcuts* shortcuts = controller_.globalShortcuts) {
        connect(shortcuts, &GlobalShortcuts::unconfirmedChanged, this,
                &ShortcutsTab::refreshConfirmation);
        connect(openDesktopSettings_, &QPushButton::clicked, shortcuts,
                &GlobalShortcuts::openDesktopSettings);
    }
    // Needs confirmation_ and openDesktopSettings_, so it must run after both are assigned above.
    refreshConfirmation();
    return box;
}

void ShortcutsTab::refreshConfirmation() {
    GlobalShortcuts* shortcuts = controller_.globalShortcuts;
    const QList<ShortcutAction> waiting =
        shortcuts ? shortcuts->unconfirmed() : QList<ShortcutAction>();
    // Hides the label's parent, so the button inside the box disappears along with the text.
    confirmation_->parentWidget()->setVisible(!waiting.isEmpty());
    confirmation_->setText(waiting.isEmpty() ? QString() : shortcutConfirmationMessage(waiting));
    // The button's visibility is set on its own: it stays hidden while actions wait if the desktop
    // cannot open its settings.
    openDesktopSettings_->setVisible(shortcuts && shortcuts->canOpenDesktopSettings());
}

void ShortcutsTab::refreshLine() {
    const AppPreferences& p = controller_.preferences();
    const Line l =
        line(controller_.recorderError(), p.shortcutError(), p.recordingShortcut().has_value());
    // Exactly one of the two labels carries the text. caption_ is emptied and hidden on an error,
    // and error_ gets an empty optional otherwise.
    showText(error_, l.error ? std::optional<QString>(l.text) : std::nullopt);
    caption_->setText(l.error ? QString() : l.text);
    caption_->setVisible(!l.error);
}

// Each row is its own context object. Its signal connections end when the row is destroyed, which
// keeps the raw current and record pointers captured below in step with their widgets.
QWidget* ShortcutsTab::row(ShortcutAction action) {
    AppPreferences& p = controller_.preferences();
    auto* row = new QWidget(this);
    row->setObjectName(rawValue(action) + QStringLiteral("Row"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->addWidget(new QLabel(rowTitle(action), row));
    line->addStretch(1);
    auto* current = new QLabel(row);
    current->setObjectName(rawValue(action) + QStringLiteral("Shortcut"));
    line->addWidget(current);
    auto* record = new QPushButton(row);
    record->setObjectName(rawValue(action) + QStringLiteral("Record"));
    // As wide as its longer title, so the row does not shift while recording.
    record->setMinimumWidth(
        record->fontMetrics().horizontalAdvance(QStringLiteral("Press shortcut…")) + 24);
    line->addWidget(record);
    auto* reset = new QPushButton(QStringLiteral("Reset"), row);
    reset->setObjectName(rawValue(action) + QStringLiteral("Reset"));
    line->addWidget(reset);
    column->addLayout(line);
    column->addWidget(caption(rowCaption(action), row));

    const auto refresh = [this, action, current, record] {
        const AppPreferences& prefs = controller_.preferences();
        current->setText(QStringLiteral("<span style=\"font-weight:600; color:%1\">%2</span>")
                             .arg(window_.textAccent().name(),
                                  shortcutDisplayText(prefs.shortcut(action)).toHtmlEscaped()));
        // recordingShortcut() is an optional. The comparison is true only while this particular
        // action is being recorded, so the other rows keep "Record…".
        const bool recording = prefs.recordingShortcut() == action;
        record->setText(recording ? QStringLiteral("Press shortcut…") : QStringLiteral("Record…"));
    };
    refresh();
    connect(&p, &AppPreferences::shortcutsChanged, row, refresh);
    connect(&p, &AppPreferences::recordingShortcutChanged, row, refresh);
    connect(&window_, &SettingsWindow::accentChanged, row, refresh);
    // Acts as a toggle. A second click on the row being recorded stops recording; a click on any
    // other row starts recording for that row's action.
    connect(record, &QPushButton::clicked, &controller_, [this, action] {
        if (controller_.preferences().recordingShortcut() == action)
            controller_.stopRecording();
        else
            controller_.startRecording(action);
    });
    connect(reset, &QPushButton::clicked, &controller_,
            [this, action] { controller_.resetShortcut(action); });
    return row;
}

}  // namespace tw
