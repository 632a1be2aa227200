/*
 * Builds the Focus settings tab as a series of sections: timer lengths, apps hidden during focus,
 * website blocking when the controller has a site blocker, Do Not Disturb setup and shortcut
 * names, and a final pane. Each widget is bound to where its value lives, whether the TimerModel,
 * AppPreferences, DNDSetup or HidingAccess. A change signal from that source re-runs a refresh of
 * the widget, and the widget's edits go to a setter or a SettingsController call. The refresh
 * lambdas re-read everything on each signal, so the tab keeps no state beyond its widgets.
 */
#include "settings/FocusTab.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "distraction/DNDSetup.h"
#include "island/IslandActions.h"
#include "platform/InstalledApplications.h"
#include "preferences/AddSiteResult.h"
#include "preferences/AppPreferences.h"
#include "settings/SettingsController.h"
#include "settings/TickTickPane.h"
#include "settings/WebsiteBlockingPane.h"
#include "support/Plural.h"
#include "timer/TimerModel.h"

namespace tw {

using namespace settingsui;

namespace {

QIcon applicationIcon(const QString& name) {
    // An empty name gives a null icon, an absolute path loads that file, and anything else is
    // looked up as a theme icon name.
    if (name.isEmpty()) return {};
    if (name.startsWith(QLatin1Char('/'))) return QIcon(name);
    return QIcon::fromTheme(name);
}

// A text field bound to a string preference: it shows every change that it did not make, and
// writes what the user types.
QLineEdit* boundField(AppPreferences& p, const QString& name,
                      void (AppPreferences::*changed)(const QString&),
                      const QString& (AppPreferences::*get)() const,
                      void (AppPreferences::*set)(const QString&), QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(QStringLiteral("Shortcut name"));
    field->setText((p.*get)());
    QObject::connect(&p, changed, field, [field](const QString& value) {
        // Equal values are skipped, so the user's own edit, echoed back by the preference, does
        // not reset the text and cursor mid-typing.
        if (field->text() != value) field->setText(value);
    });
    // textEdited fires only for the user's typing, not for setText, so showing a preference never
    // writes it back.
    QObject::connect(field, &QLineEdit::textEdited, &p,
                     [&p, set](const QString& text) { (p.*set)(text); });
    return field;
}

}  // namespace

FocusTab::FocusTab(SettingsController& controller, SettingsWindow& window, QWidget* parent)
    : Form(parent), controller_(controller) {
    setObjectName(QStringLiteral("focusTab"));
    addLengths();
    addHiddenApps();
    // Website blocking appears only when the controller has a site blocker.
    if (controller_.siteBlocker()) {
        addPane(new WebsiteBlockingPane(controller_.preferences(), *controller_.siteBlocker(),
                                        controller_, this));
    }
    addDoNotDisturb();
    addPane(new TickTickPane(controller_.preferences(), controller_.tickTickClient(),
                             controller_.tickTick(), window, this));
}

void FocusTab::addLengths() {
    TimerModel& model = controller_.model();
    Section* section = addSection(QStringLiteral("Lengths"));
    auto* form = new QFormLayout;
    // Numbers of up to three digits: the fields keep their own width.
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    // One field per mode, bound to the timer's length both ways: a chip changed on the island
    // shows here at once, and a value set here applies as a chip's does.
    const auto field = [this, &model, form](const QString& label, const QString& name,
                                            int (TimerModel::*get)() const,
                                            void (TimerModel::*changed)(int),
                                            void (TimerModel::*set)(int)) {
        auto* box = new QSpinBox(this);
        box->setObjectName(name);
        // Limited to the same bounds as the island's chips, so no value set here lies outside what
        // they allow.
        box->setRange(IslandActions::minMinutes, IslandActions::maxMinutes);
        box->setSuffix(QStringLiteral(" min"));
        box->setAccessibleName(label + QStringLiteral(" length in minutes"));
        // Typed digits apply once the field is left or Return pressed, not one by one (typing
        // 25 would set 2 first).
        box->setKeyboardTracking(false);
        box->setValue((model.*get)());
        connect(&model, changed, box, [box](int minutes) {
            // Blocked, so showing the model's value does not emit valueChanged back into the
            // model.
            const QSignalBlocker quiet(box);
            box->setValue(minutes);
        });
        connect(box, &QSpinBox::valueChanged, &model, [&model, get, set](int minutes) {
            // Only a real change is written, which keeps the two connections from echoing each
            // other.
            if ((model.*get)() != minutes) (model.*set)(minutes);
        });
        form->addRow(label, box);
    };
    field(QStringLiteral("Focus"), QStringLiteral("focusMinutes"), &TimerModel::focusMinutes,
          &TimerModel::focusMinutesChanged, &TimerModel::setFocusMinutes);
    field(QStringLiteral("Break"), QStringLiteral("breakMinutes"), &TimerModel::breakMinutes,
          &TimerModel::breakMinutesChanged, &TimerModel::setBreakMinutes);
    section->addRow(form);
    section->addRow(caption(QStringLiteral("%1 to %2 minutes, the same lengths the island's "
                                           "**Focus** and **Break** chips set.")
                                .arg(IslandActions::minMinutes)
                                .arg(IslandActions::maxMinutes)));
}

QString FocusTab::hiddenAppsCaption(int count) {
    // plural chooses the singular or plural form by hiddenAppLimit, and %1 then takes the count: a
    // count of 2 with a limit of 5 reads "2 of 5 apps."
    return plural(hiddenAppLimit, u"%1 of %n app. Hidden during focus, **never quit**.",
                  u"%1 of %n apps. Hidden during focus, **never quit**.")
        .arg(count);
}

void FocusTab::addHiddenApps() {
    AppPreferences& p = controller_.preferences();
    Section* section = addSection(QStringLiteral("Hide apps during focus"));
    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("hiddenApps"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    section->addRow(list);
    auto* add = new QPushButton(QStringLiteral("Add app…"), this);
    add->setObjectName(QStringLiteral("addHiddenApp"));
    // Adding needs the installed-applications list; without it the button stays disabled.
    add->setEnabled(controller_.applications() != nullptr);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch(1);
    section->addRow(addRow);
    auto* error = errorLine();
    error->setObjectName(QStringLiteral("hiddenAppError"));
    auto* count = caption();
    section->addRow(error);
    section->addRow(count);
    if (HidingAccess* access = controller_.hidingAccess()) addHidingAccess(section, *access);
    connect(add, &QPushButton::clicked, &controller_, [this] { controller_.chooseHiddenApp(); });

    // The Add button is enabled only below the limit, and the count caption gives way to the error
    // line while an error is set.
    const auto refreshFooter = [this, error, count, add] {
        const int listed = int(controller_.preferences().hiddenApps().size());
        add->setEnabled(controller_.applications() && listed < hiddenAppLimit);
        showText(error, controller_.hiddenAppError());
        count->setText(hiddenAppsCaption(listed));
        count->setVisible(!controller_.hiddenAppError());
    };
    // Rows are rebuilt from the preference list each time, so they always match its order and
    // contents; the footer is refreshed after them.
    const auto refreshRows = [this, list, rows, refreshFooter] {
        clearRows(rows);
        const InstalledApplications* apps = controller_.applications();
        for (const HiddenApp& app : controller_.preferences().hiddenApps()) {
            auto* row = new QWidget(list);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto* icon = new QLabel(row);
            icon->setFixedSize(20, 20);
            // An icon shows only while the app is still installed; an app that is gone keeps its
            // row with an empty icon slot.
            const auto installed = apps ? apps->application(app.bundleID) : std::nullopt;
            const QIcon image = installed ? applicationIcon(installed->iconName) : QIcon();
            if (!image.isNull()) icon->setPixmap(image.pixmap(20, 20));
            line->addWidget(icon);
            line->addWidget(new QLabel(app.name, row), 1);
            auto* remove = new QPushButton(QStringLiteral("Remove"), row);
            remove->setAccessibleName(QStringLiteral("Remove ") + app.name);
            // The id is copied for the lambda, because app is a reference that does not outlive
            // the loop.
            const QString id = app.bundleID;
            connect(remove, &QPushButton::clicked, &controller_,
                    [this, id] { controller_.removeHiddenApp(id); });
            line->addWidget(remove);
            rows->addWidget(row);
        }
        refreshFooter();
    };
    refreshRows();
    // list is the context object, so these connections end when list is destroyed.
    connect(&p, &AppPreferences::hiddenAppsChanged, list, refreshRows);
    if (controller_.applications()) {
        // Also rebuilt when the installed apps change, so icons appear or disappear with them.
        connect(controller_.applications(), &InstalledApplications::changed, list, refreshRows);
    }
    connect(&controller_, &SettingsController::hiddenAppErrorChanged, list, refreshFooter);
}

// ready gives no text, since there is nothing to explain; the return after the switch covers any
// value outside the listed states.
std::optional<QString> FocusTab::hidingAccessText(HidingAccess::State state) {
    using State = HidingAccess::State;
    switch (state) {
        case State::ready:
            return std::nullopt;
        case State::disabled:
            return QStringLiteral(
                "To hide apps on GNOME, Tarnwhistle needs its GNOME Shell extension, which is "
                "turned off.");
        case State::needsLogin:
            return QStringLiteral(
                "The Tarnwhistle GNOME Shell extension is installed, but GNOME Shell reads new "
                "extensions only when you log in. Log out and back in to hide apps.");
        case State::notInstalled:
            return QStringLiteral(
                "To hide apps on GNOME, Tarnwhistle needs its GNOME Shell extension, which is "
                "not installed. Install the Tarnwhistle package again, then log out and back "
                "in.");
        case State::failed:
            return QStringLiteral(
                "GNOME Shell could not load the Tarnwhistle extension, so apps are not hidden. "
                "It may not be made for this version of GNOME.");
    }
    return std::nullopt;
}

void FocusTab::addHidingAccess(settingsui::Section* section, HidingAccess& access) {
    auto* text = caption();
    text->setObjectName(QStringLiteral("hidingAccess"));
    text->setWordWrap(true);
    auto* enable = new QPushButton(QStringLiteral("Turn On Extension"), this);
    enable->setObjectName(QStringLiteral("enableHidingAccess"));
    auto* row = new QHBoxLayout;
    row->addWidget(enable);
    row->addStretch(1);
    section->addRow(text);
    section->addRow(row);
    // refused marks an enable attempt that failed: the disabled state then gets its own message
    // instead of the general one.
    const auto refresh = [text, enable, &access](bool refused) {
        const HidingAccess::State state = access.state();
        std::optional<QString> shown = hidingAccessText(state);
        if (refused && state == HidingAccess::State::disabled)
            shown = QStringLiteral("GNOME Shell did not turn the extension on.");
        showText(text, shown);
        // The Turn On button shows only when the extension is merely disabled, the one state a
        // click can change.
        enable->setVisible(state == HidingAccess::State::disabled);
    };
    refresh(false);
    // enable() returning false counts as refused.
    connect(enable, &QPushButton::clicked, this, [&access, refresh] { refresh(!access.enable()); });
}

void FocusTab::addDoNotDisturb() {
    AppPreferences& p = controller_.preferences();
    // The setup section appears only when the controller has a DNDSetup; the shortcut names below
    // always appear.
    if (DNDSetup* setup = controller_.dndSetup()) {
        Section* section = addSection(QStringLiteral("Do Not Disturb"));
        auto* next = new QPushButton(this);
        next->setObjectName(QStringLiteral("prepareDND"));
        auto* nextCaption = caption();
        auto* use = new QPushButton(QStringLiteral("Use DND shortcuts"), this);
        use->setObjectName(QStringLiteral("useDND"));
        auto* cancel = new QPushButton(QStringLiteral("Cancel setup"), this);
        cancel->setObjectName(QStringLiteral("cancelDND"));
        auto* error = errorLine();
        error->setObjectName(QStringLiteral("dndSetupError"));
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(next);
        buttons->addWidget(use);
        buttons->addWidget(cancel);
        buttons->addStretch(1);
        section->addRow(buttons);
        section->addRow(nextCaption);
        section->addRow(error);
        connect(next, &QPushButton::clicked, &controller_,
                [this] { controller_.prepareNextDNDShortcut(); });
        connect(use, &QPushButton::clicked, &controller_,
                [this] { controller_.useDNDShortcuts(); });
        connect(cancel, &QPushButton::clicked, &controller_,
                [this] { controller_.resetDNDSetup(); });
        // QPointer, so a refresh that runs after the setup is destroyed does nothing.
        const QPointer<DNDSetup> guarded(setup);
        // Step 0 offers setup, step 1 asks for DND On and then Next, and step 2 asks for DND Off
        // and puts Use in place of Next. While a shortcut is being prepared, Next and Cancel are
        // disabled and Next reads "Preparing shortcut…".
        const auto refresh = [guarded, next, nextCaption, use, cancel, error] {
            if (!guarded) return;
            const int step = guarded->dndSetupStep();
            const bool preparing = guarded->preparingDND();
            next->setVisible(step != 2);
            next->setEnabled(!preparing);
            next->setText(preparing   ? QStringLiteral("Preparing shortcut…")
                          : step == 0 ? QStringLiteral("Set up Do Not Disturb")
                                      : QStringLiteral("Next: add DND Off"));
            nextCaption->setText(
                step == 0   ? QStringLiteral("Prepares the two DND shortcuts and opens each in "
                                               "the shortcuts tool, which asks before adding it.")
                : step == 1 ? QStringLiteral("Add DND On in the shortcuts tool, then select Next.")
                            : QStringLiteral("Add DND Off in the shortcuts tool, then select Use "
                                             "DND shortcuts."));
            use->setVisible(step == 2);
            // Cancel appears from step 1 on, once there is a setup to undo.
            cancel->setVisible(step >= 1);
            cancel->setEnabled(!preparing);
            showText(error, guarded->dndSetupError());
        };
        refresh();
        // Any of the three signals re-runs the whole refresh, so the buttons never mix two states.
        connect(setup, &DNDSetup::dndSetupStepChanged, next, refresh);
        connect(setup, &DNDSetup::preparingDNDChanged, next, refresh);
        connect(setup, &DNDSetup::dndSetupErrorChanged, next, refresh);
    }

    Section* names = addSection(QStringLiteral("Do Not Disturb shortcuts"));
    auto* form = new QFormLayout;
    form->addRow(
        QStringLiteral("On focus start / resume"),
        boundField(p, QLatin1String(AppPreferences::focusStartShortcutKey),
                   &AppPreferences::focusStartShortcutChanged, &AppPreferences::focusStartShortcut,
                   &AppPreferences::setFocusStartShortcut, this));
    form->addRow(
        QStringLiteral("On focus pause / end"),
        boundField(p, QLatin1String(AppPreferences::focusEndShortcutKey),
                   &AppPreferences::focusEndShortcutChanged, &AppPreferences::focusEndShortcut,
                   &AppPreferences::setFocusEndShortcut, this));
    names->addRow(form);
    names->addRow(caption(QStringLiteral(
        "Exact names from the **shortcuts tool** (`tarnwhistle-shortcuts`). Leave blank to "
        "disable.")));
    auto* runError = errorLine();
    runError->setObjectName(QStringLiteral("focusShortcutError"));
    // Shows the current error at once; the signal keeps it up to date afterwards.
    showText(runError, p.focusShortcutError());
    connect(&p, &AppPreferences::focusShortcutErrorChanged, runError,
            [runError](const std::optional<QString>& text) { showText(runError, text); });
    names->addRow(runError);
}

}  // namespace tw
