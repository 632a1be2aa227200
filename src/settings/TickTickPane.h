#pragma once

// TickTick in the Focus tab: the switch, and while it is on the account (connect with a pasted
// token, disconnect) and the project whose open tasks the island and the tray offer.

#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "settings/SettingsWidgets.h"
#include "ticktick/TickTickRecords.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tw {

class AppPreferences;
class SettingsWindow;
class TickTickClient;
class TickTickFocusHook;

// The account and the project. It exists only while the integration is on, so every time it is
// switched on it starts with an empty token field, no projects and no error.
class TickTickConnectionPane : public QWidget {
    Q_OBJECT
public:
    TickTickConnectionPane(AppPreferences& preferences, TickTickClient& client,
                           TickTickFocusHook& hook, QWidget* parent = nullptr);

    const std::vector<TickTickProject>& projects() const { return projects_; }
    const std::optional<QString>& projectsError() const { return projectsError_; }

    // The project picker's entries: "None", the projects in order, and "Unavailable project" for
    // a stored id that none of them has. Title and value.
    static QList<QPair<QString, QString>> projectEntries(
        const std::vector<TickTickProject>& projects, const QString& storedID);
    // The orange line under the picker; none when nothing needs saying.
    static std::optional<QString> projectHint(const std::vector<TickTickProject>& projects,
                                              const QString& storedID);

    static QString loadFailedMessage() {
        return QStringLiteral("Couldn't load TickTick projects.");
    }

private:
    void connectAccount();
    void disconnectAccount();
    void loadProjects(std::function<void()> then = {});
    void refresh();
    void refreshProjects();
    void refreshError();

    AppPreferences& preferences_;
    QPointer<TickTickClient> client_;
    QPointer<TickTickFocusHook> hook_;
    std::vector<TickTickProject> projects_;
    std::optional<QString> projectsError_;
    bool awaitingConnection_ = false;

    QLabel* status_;
    QWidget* tokenRow_;
    QLineEdit* token_;
    QPushButton* connect_;
    QLabel* tokenCaption_;
    QPushButton* disconnect_;
    QLabel* statusMessage_;
    QComboBox* project_;
    QLabel* projectHint_;
    QLabel* tasksError_;
};

class TickTickPane : public QWidget {
    Q_OBJECT
public:
    TickTickPane(AppPreferences& preferences, TickTickClient* client, TickTickFocusHook* hook,
                 SettingsWindow& window, QWidget* parent = nullptr);

    TickTickConnectionPane* connection() const { return connection_; }

private:
    void follow(bool enabled);

    AppPreferences& preferences_;
    TickTickClient* client_;
    TickTickFocusHook* hook_;
    QVBoxLayout* layout_;
    TickTickConnectionPane* connection_ = nullptr;
};

}  // namespace tw
