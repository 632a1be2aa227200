#pragma once

// The General tab's connected sections: the history sync with the website, the phone that joins
// the website account, and the phone alerts through ntfy.

#include <QWidget>
#include <memory>

#include "settings/SettingsWidgets.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tw {

class AppPreferences;
class CloudClient;
class NtfyNotifier;
class ScheduledCall;
class WebsiteAddress;
class Scheduler;
struct PairedDevice;

class CloudHistoryPane : public QWidget {
    Q_OBJECT
public:
    // `website` names the build's own address in the empty address field; may be null.
    CloudHistoryPane(CloudClient& client, AppPreferences& preferences,
                     const WebsiteAddress* website, QWidget* parent = nullptr);

private:
    void refresh();
    void applyAddress();

    CloudClient& client_;
    AppPreferences& preferences_;
    QLineEdit* address_;
    QLabel* addressError_;
    QLabel* status_;
    QCheckBox* sync_;
    QLabel* offCaption_;
    QWidget* connectedRow_;
};

class PhonePane : public QWidget {
    Q_OBJECT
public:
    PhonePane(CloudClient& client, Scheduler& scheduler, QWidget* parent = nullptr);
    ~PhonePane() override;

    static QString removeQuestion(const QString& name);

private:
    void refresh();
    void confirmRemoval(const PairedDevice& device);

    CloudClient& client_;
    Scheduler& scheduler_;
    settingsui::Section* section_;
    QWidget* content_ = nullptr;
    // Redraws the code as expired when its time runs out.
    std::unique_ptr<ScheduledCall> expiry_;
};

class NtfyPane : public QWidget {
    Q_OBJECT
public:
    NtfyPane(NtfyNotifier& notifier, AppPreferences& preferences, QWidget* parent = nullptr);

    static QString offCaption();
    static QString serverError();

private:
    void refresh();
    void confirmNewTopic();
    void applyServer();

    NtfyNotifier& notifier_;
    AppPreferences& preferences_;
    QCheckBox* enabled_;
    QLabel* offCaption_;
    QWidget* onContent_;
    QLabel* qr_;
    QLabel* topic_;
    QLabel* lastError_;
    QLineEdit* server_;
    QLabel* serverError_;
};

}  // namespace tw
