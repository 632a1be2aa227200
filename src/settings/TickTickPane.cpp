/*
 * Builds the TickTick settings: a switch bound to the enable preference, and a
 * TickTickConnectionPane that exists only while the switch is on and both client and hook exist.
 * The connection pane shows account status from TickTickClient signals and connects with a pasted
 * token. It then loads the projects into a picker whose choice is stored in AppPreferences.
 * Changing the stored project clears the hook's selection and reloads its tasks. The project list
 * and its load error are held in the pane, and both are gone whenever the pane is deleted.
 */
#include "settings/TickTickPane.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "preferences/AppPreferences.h"
#include "support/ModeColors.h"
#include "ticktick/TickTickClient.h"
#include "ticktick/TickTickFocusHook.h"

namespace tw {

using namespace settingsui;

namespace {

const QColor kOrange(0xe8, 0x83, 0x0c);

// A caption whose colour is fixed by a style sheet, so it ignores the palette's caption colour.
QLabel* colouredCaption(const QColor& color, QWidget* parent) {
    QLabel* label = caption({}, parent);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

}  // namespace

// ---- The switch ----

TickTickPane::TickTickPane(AppPreferences& preferences, TickTickClient* client,
                           TickTickFocusHook* hook, SettingsWindow&, QWidget* parent)
    : QWidget(parent), preferences_(preferences), client_(client), hook_(hook) {
    layout_ = paneColumn(this);
    auto* section = new Section(QStringLiteral("TickTick"), this);
    layout_->addWidget(section);
    auto* enabled = switchControl(QStringLiteral("Enable TickTick integration"),
                                  QLatin1String(AppPreferences::tickTickEnabledKey), this);
    bindSwitch(enabled, &preferences_, &AppPreferences::tickTickEnabledChanged,
               &AppPreferences::tickTickEnabled, &AppPreferences::setTickTickEnabled);
    section->addRow(enabled);
    section->addRow(caption(QStringLiteral(
        "Optional. Focus on a TickTick task from the island. Tarnwhistle only connects to "
        "TickTick while this is on.")));
    // follow rebuilds or drops the connection pane on each change of the switch, and the call
    // below sets the starting state.
    connect(&preferences_, &AppPreferences::tickTickEnabledChanged, this, &TickTickPane::follow);
    follow(preferences_.tickTickEnabled());
}

void TickTickPane::follow(bool enabled) {
    // With a null client or hook the connection pane is never created, whatever the switch says.
    const bool show = enabled && client_ && hook_;
    // Creates the pane only when none exists, so repeated "on" signals do not stack panes.
    if (show && !connection_) {
        connection_ = new TickTickConnectionPane(preferences_, *client_, *hook_, this);
        layout_->addWidget(connection_);
    } else if (!show && connection_) {
        // Hidden at once, deleted later, because this can run inside a signal emitted while the
        // pane is still on the stack.
        connection_->hide();
        connection_->deleteLater();
        connection_ = nullptr;
    }
}

// ---- The account and the project ----

TickTickConnectionPane::TickTickConnectionPane(AppPreferences& preferences, TickTickClient& client,
                                               TickTickFocusHook& hook, QWidget* parent)
    : QWidget(parent), preferences_(preferences), client_(&client), hook_(&hook) {
    setObjectName(QStringLiteral("tickTickConnection"));
    QVBoxLayout* layout = paneColumn(this);

    auto* account = new Section(QStringLiteral("TickTick account"), this);
    layout->addWidget(account);
    auto* statusForm = new QFormLayout;
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("tickTickStatus"));
    statusForm->addRow(QStringLiteral("Status"), status_);
    account->addRow(statusForm);
    tokenRow_ = new QWidget(this);
    auto* tokenLine = new QHBoxLayout(tokenRow_);
    tokenLine->setContentsMargins(0, 0, 0, 0);
    token_ = new QLineEdit(tokenRow_);
    token_->setObjectName(QStringLiteral("tickTickToken"));
    token_->setAccessibleName(QStringLiteral("API token"));
    // Password echo mode keeps the token unreadable on screen.
    token_->setEchoMode(QLineEdit::Password);
    token_->setPlaceholderText(QStringLiteral("Paste your TickTick API token"));
    connect_ = new QPushButton(QStringLiteral("Connect"), tokenRow_);
    connect_->setObjectName(QStringLiteral("tickTickConnect"));
    tokenLine->addWidget(new QLabel(QStringLiteral("API token"), tokenRow_));
    tokenLine->addWidget(token_, 1);
    tokenLine->addWidget(connect_);
    account->addRow(tokenRow_);
    tokenCaption_ = caption(QStringLiteral(
        "The token is checked with TickTick, then stored in your keyring, not in preferences."));
    account->addRow(tokenCaption_);
    disconnect_ = new QPushButton(QStringLiteral("Disconnect"), this);
    disconnect_->setObjectName(QStringLiteral("tickTickDisconnect"));
    auto* disconnectRow = new QHBoxLayout;
    disconnectRow->addWidget(disconnect_);
    disconnectRow->addStretch(1);
    account->addRow(disconnectRow);
    statusMessage_ = errorLine(this);
    statusMessage_->setObjectName(QStringLiteral("tickTickStatusMessage"));
    account->addRow(statusMessage_);

    auto* tasks = new Section(QStringLiteral("Tasks"), this);
    layout->addWidget(tasks);
    auto* projectForm = new QFormLayout;
    project_ = new QComboBox(this);
    project_->setObjectName(QLatin1String(AppPreferences::tickTickProjectIDKey));
    projectForm->addRow(QStringLiteral("Project"), project_);
    tasks->addRow(projectForm);
    projectHint_ = colouredCaption(kOrange, this);
    projectHint_->setTextFormat(Qt::PlainText);
    tasks->addRow(projectHint_);
    auto* complete =
        switchControl(QStringLiteral("Mark task complete when focus ends"),
                      QLatin1String(AppPreferences::tickTickCompleteOnFinishKey), this);
    bindSwitch(complete, &preferences_, &AppPreferences::tickTickCompleteOnFinishChanged,
               &AppPreferences::tickTickCompleteOnFinish,
               &AppPreferences::setTickTickCompleteOnFinish);
    tasks->addRow(complete);
    tasks->addRow(caption(
        QStringLiteral("Pick a task from the island or the tray menu before you start focusing.")));
    tasksError_ = errorLine(this);
    tasksError_->setObjectName(QStringLiteral("tickTickTasksError"));
    tasks->addRow(tasksError_);

    connect(token_, &QLineEdit::textChanged, this, &TickTickConnectionPane::refresh);
    connect(token_, &QLineEdit::returnPressed, this, &TickTickConnectionPane::connectAccount);
    connect(connect_, &QPushButton::clicked, this, &TickTickConnectionPane::connectAccount);
    connect(disconnect_, &QPushButton::clicked, this, &TickTickConnectionPane::disconnectAccount);
    // activated fires only on a user's choice, so fillCombo's programmatic selection in
    // refreshProjects never writes the preference back.
    connect(project_, &QComboBox::activated, this, [this](int index) {
        preferences_.setTickTickProjectID(project_->itemData(index).toString());
    });
    connect(client_, &TickTickClient::isConnectedChanged, this, &TickTickConnectionPane::refresh);
    // Finishing a connection ends with isConnecting going false. awaitingConnection_ tells a check
    // started here apart from one started elsewhere.
    connect(client_, &TickTickClient::isConnectingChanged, this, [this](bool connecting) {
        refresh();
        // A connection made from this pane: the field empties and the projects load.
        if (!connecting && awaitingConnection_) {
            awaitingConnection_ = false;
            // The field is cleared only on success. A refused token stays in the field so it can
            // be corrected.
            if (client_ && client_->isConnected()) {
                token_->clear();
                loadProjects();
            }
        }
    });
    connect(client_, &TickTickClient::statusMessageChanged, this, &TickTickConnectionPane::refresh);
    connect(hook_, &TickTickFocusHook::lastErrorChanged, this,
            &TickTickConnectionPane::refreshError);
    // A new project: nothing stays selected, and its tasks load.
    connect(&preferences_, &AppPreferences::tickTickProjectIDChanged, this, [this] {
        refreshProjects();
        if (hook_) {
            hook_->select(std::nullopt);
            hook_->refresh();
        }
    });
    refresh();
    refreshProjects();
    // Shown connected: the projects load, then the tasks, whether the projects came or not.
    if (client_->isConnected()) {
        // The QPointer lets the callback skip refresh if the hook was destroyed before the
        // projects arrived.
        const QPointer<TickTickFocusHook> hook(hook_);
        loadProjects([hook] {
            if (hook) hook->refresh();
        });
    }
}

// Example: projects A(id a) and B(id b) with stored id "c" give None, A, B and "Unavailable
// project" with value "c". A stored id of "a" or "" adds no extra entry.
QList<QPair<QString, QString>> TickTickConnectionPane::projectEntries(
    const std::vector<TickTickProject>& projects, const QString& storedID) {
    QList<QPair<QString, QString>> entries{{QStringLiteral("None"), QString()}};
    bool known = false;
    for (const TickTickProject& p : projects) {
        entries.append({p.name, p.id});
        known = known || p.id == storedID;
    }
    if (!storedID.isEmpty() && !known)
        entries.append({QStringLiteral("Unavailable project"), storedID});
    return entries;
}

std::optional<QString> TickTickConnectionPane::projectHint(
    const std::vector<TickTickProject>& projects, const QString& storedID) {
    // With no project stored, the prompt is shown even before any projects have loaded.
    if (storedID.isEmpty()) {
        return QStringLiteral(
            "Choose a project. Its open tasks appear in the island and the tray menu.");
    }
    // With no projects loaded there is no way to tell whether the stored one still exists, so no
    // hint is shown.
    if (projects.empty()) return std::nullopt;
    for (const TickTickProject& p : projects) {
        if (p.id == storedID) return std::nullopt;
    }
    return QStringLiteral("This project is no longer in your TickTick account. Choose another.");
}

void TickTickConnectionPane::connectAccount() {
    // Ignores clicks and Return while a check is already running or the field is blank or only
    // whitespace.
    if (!client_ || client_->isConnecting() || token_->text().trimmed().isEmpty()) return;
    client_->connectWithToken(token_->text());
    // Only a check under way ends in a connection (a token refused at once does not).
    awaitingConnection_ = client_->isConnecting();
}

// The hook is cleared and the local project list and load error are dropped before refreshing, so
// the picker falls back to "None" plus any stored id.
void TickTickConnectionPane::disconnectAccount() {
    if (hook_) hook_->clear();
    if (client_) client_->disconnectAccount();
    projects_.clear();
    projectsError_.reset();
    refreshProjects();
    refreshError();
}

// `then` runs after every reply, success or failure, even if this pane was destroyed meanwhile.
// Only the pane's own updates are guarded by `self`.
void TickTickConnectionPane::loadProjects(std::function<void()> then) {
    if (!client_) return;
    const QPointer<TickTickConnectionPane> self(this);
    client_->projects([self, then](TickTickClient::ProjectsResult result) {
        if (self) {
            if (auto* projects = std::get_if<std::vector<TickTickProject>>(&result)) {
                self->projects_ = *projects;
                self->projectsError_.reset();
                // One project and none chosen: that one.
                if (self->preferences_.tickTickProjectID().isEmpty() && projects->size() == 1)
                    self->preferences_.setTickTickProjectID(projects->front().id);
            } else {
                // A failure keeps the previously loaded projects and only sets the error, which
                // refreshError shows ahead of the hook's error.
                self->projectsError_ = loadFailedMessage();
            }
            self->refreshProjects();
            self->refreshError();
        }
        if (then) then();
    });
}

void TickTickConnectionPane::refresh() {
    if (!client_) return;
    // "Connecting…" takes precedence over "Connected", and the accent colour is used only when
    // connected and not connecting.
    const bool connecting = client_->isConnecting();
    const bool connected = client_->isConnected();
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    status_->setText(connecting  ? QStringLiteral("Connecting…")
                     : connected ? QStringLiteral("Connected")
                                 : QStringLiteral("Not connected"));
    status_->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg((connected && !connecting ? textAccent(palette(), modecolors::rest()) : secondary)
                     .name()));
    // While connected, the token field and its caption are hidden and only Disconnect is shown.
    // Otherwise the reverse.
    tokenRow_->setVisible(!connected);
    tokenCaption_->setVisible(!connected);
    token_->setEnabled(!connecting);
    // Mirrors the guard in connectAccount, so an enabled button always means a click will start a
    // check.
    connect_->setEnabled(!connecting && !token_->text().trimmed().isEmpty());
    disconnect_->setVisible(connected);
    showText(statusMessage_, client_->statusMessage());
}

void TickTickConnectionPane::refreshProjects() {
    const QString stored = preferences_.tickTickProjectID();
    // The stored id is passed as the selection, and projectEntries guarantees an entry for it even
    // when the account no longer has that project.
    fillCombo(project_, projectEntries(projects_, stored), stored);
    showText(projectHint_, projectHint(projects_, stored));
}

void TickTickConnectionPane::refreshError() {
    // A project load error takes precedence; the hook's last error shows only when the projects
    // loaded.
    if (projectsError_)
        showText(tasksError_, projectsError_);
    else
        showText(tasksError_, hook_ ? hook_->lastError() : std::nullopt);
}

}  // namespace tw
