#pragma once

// Website blocking: the switch, the blocked sites with their input row, and the browsers the
// blocker drives with their status and Retry.

#include <QWidget>

#include "settings/SettingsWidgets.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tw {

class AppPreferences;
class SettingsController;
class SiteBlocker;

class WebsiteBlockingPane : public QWidget {
    Q_OBJECT
public:
    WebsiteBlockingPane(AppPreferences& preferences, SiteBlocker& blocker,
                        SettingsController& controller, QWidget* parent = nullptr);

    // "3 of 10 sites. Domains cover subdomains; …"
    static QString sitesCaption(int count);
    // The steps to add the extension to each kind of browser.
    static QString extensionSteps(const QString& folder);

private:
    void addSite();
    void refreshSites();
    void refreshFooter();
    void refreshBrowsers();
    void showExtensionSteps();

    AppPreferences& preferences_;
    SiteBlocker& blocker_;
    SettingsController& controller_;
    QVBoxLayout* siteRows_;
    QLineEdit* input_;
    QPushButton* add_;
    QLabel* error_;
    QLabel* count_;
    std::optional<QString> errorText_;
    QVBoxLayout* browserRows_;
};

}  // namespace tw
