/*
 * Builds the website-blocking settings: a switch bound to the enable preference, the blocked-site
 * list with an input for adding entries, and a list of installed browsers with their status and a
 * retry button. The site list and the browser list are rebuilt in full from
 * AppPreferences::blockedSitesChanged and SiteBlocker::browserStatusChanged. The footer holds the
 * add button state, the last add error and the count caption, and it is recomputed on every input
 * edit and list change. The extension instructions open in a message box that can also open the
 * extension folder through the controller.
 */
#include "settings/WebsiteBlockingPane.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "distraction/SiteBlocker.h"
#include "platform/BrowserAutomation.h"
#include "preferences/AddSiteResult.h"
#include "preferences/AppPreferences.h"
#include "settings/SettingsController.h"
#include "support/Plural.h"

namespace tw {

using namespace settingsui;

WebsiteBlockingPane::WebsiteBlockingPane(AppPreferences& preferences, SiteBlocker& blocker,
                                         SettingsController& controller, QWidget* parent)
    : QWidget(parent), preferences_(preferences), blocker_(blocker), controller_(controller) {
    QVBoxLayout* layout = paneColumn(this);

    auto* sites = new Section(QStringLiteral("Website blocking"), this);
    layout->addWidget(sites);
    auto* enabled = switchControl(QStringLiteral("Block websites during focus"),
                                  QLatin1String(AppPreferences::websiteBlockingEnabledKey), this);
    // Set before toggled is connected, so the starting value does not write preferences or request
    // browser access.
    enabled->setChecked(preferences_.websiteBlockingEnabled());
    connect(&preferences_, &AppPreferences::websiteBlockingEnabledChanged, enabled,
            [enabled](bool on) {
                // Blocking signals stops a preference-driven change from re-entering the toggled
                // handler, which would write the preference again and could request browser
                // access.
                const QSignalBlocker quiet(enabled);
                enabled->setChecked(on);
            });
    connect(enabled, &QCheckBox::toggled, this, [this](bool on) {
        // Read before the write, so only an off-to-on switch by the user requests browser access.
        const bool was = preferences_.websiteBlockingEnabled();
        preferences_.setWebsiteBlockingEnabled(on);
        // Turned on from off: the browsers are made ready at once.
        if (on && !was) blocker_.requestBrowserAccess();
    });
    sites->addRow(enabled);
    sites->addRow(caption(QStringLiteral(
        "Blocked tabs are cleared through the Tarnwhistle browser extension. Add it to each "
        "browser you use.")));
    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("blockedSites"));
    siteRows_ = new QVBoxLayout(list);
    siteRows_->setContentsMargins(0, 0, 0, 0);
    sites->addRow(list);

    auto* inputRow = new QHBoxLayout;
    input_ = new QLineEdit(this);
    input_->setObjectName(QStringLiteral("siteInput"));
    input_->setAccessibleName(QStringLiteral("Domain or path"));
    input_->setPlaceholderText(QStringLiteral("youtube.com/shorts"));
    add_ = new QPushButton(QStringLiteral("Add"), this);
    add_->setObjectName(QStringLiteral("addSite"));
    inputRow->addWidget(input_, 1);
    inputRow->addWidget(add_);
    sites->addRow(inputRow);
    // Every keystroke re-checks whether Add can be enabled.
    connect(input_, &QLineEdit::textChanged, this, &WebsiteBlockingPane::refreshFooter);
    connect(input_, &QLineEdit::returnPressed, this, &WebsiteBlockingPane::addSite);
    connect(add_, &QPushButton::clicked, this, &WebsiteBlockingPane::addSite);
    error_ = errorLine();
    error_->setObjectName(QStringLiteral("siteError"));
    count_ = caption();
    sites->addRow(error_);
    sites->addRow(count_);
    sites->addRow(caption(QStringLiteral(
        "10s warning, then blank — pause focus to keep the page. URLs are not saved.")));
    connect(&preferences_, &AppPreferences::blockedSitesChanged, this,
            &WebsiteBlockingPane::refreshSites);
    // Also calls refreshFooter, so the add button and count are correct from the start.
    refreshSites();

    auto* browsers = new Section(QStringLiteral("Browsers"), this);
    layout->addWidget(browsers);
    browsers->addRow(caption(QStringLiteral(
        "Firefox, Chrome, Chromium, Brave, and Edge, each with the Tarnwhistle extension.")));
    auto* browserList = new QWidget(this);
    browserList->setObjectName(QStringLiteral("browsers"));
    browserRows_ = new QVBoxLayout(browserList);
    browserRows_->setContentsMargins(0, 0, 0, 0);
    browsers->addRow(browserList);
    auto* steps = new QPushButton(QStringLiteral("How to add the extension…"), this);
    steps->setObjectName(QStringLiteral("extensionSteps"));
    connect(steps, &QPushButton::clicked, this, &WebsiteBlockingPane::showExtensionSteps);
    auto* stepsRow = new QHBoxLayout;
    stepsRow->addWidget(steps);
    stepsRow->addStretch(1);
    browsers->addRow(stepsRow);
    connect(&blocker_, &SiteBlocker::browserStatusChanged, this,
            &WebsiteBlockingPane::refreshBrowsers);
    refreshBrowsers();
}

QString WebsiteBlockingPane::sitesCaption(int count) {
    // The singular or plural form is chosen by blockedSiteLimit rather than by count, and %1 then
    // takes the current count.
    return plural(blockedSiteLimit,
                  u"%1 of %n site. Domains cover subdomains; paths match letter case. No "
                  u"queries, fragments, or wildcards.",
                  u"%1 of %n sites. Domains cover subdomains; paths match letter case. No "
                  u"queries, fragments, or wildcards.")
        .arg(count);
}

void WebsiteBlockingPane::addSite() {
    // Return in the field reaches here even when the button is disabled. This check makes an empty
    // input or a full list do nothing.
    if (!add_->isEnabled()) return;
    const AddSiteResult result = preferences_.addBlockedSite(input_->text());
    // The message for this attempt replaces the previous one. It stays until the next attempt, not
    // until the input changes.
    errorText_ = blockedSiteMessage(result);
    // The input is kept on any other result, so a rejected entry can be edited.
    if (result.kind == AddSiteResult::Kind::added) input_->clear();
    refreshFooter();
}

void WebsiteBlockingPane::refreshSites() {
    // Rebuilt from scratch on every list change. Remove buttons capture their entry by value, so
    // each stays tied to its row's text.
    clearRows(siteRows_);
    for (const QString& entry : preferences_.blockedSites()) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new QLabel(entry, row), 1);
        auto* remove = new QPushButton(QStringLiteral("Remove"), row);
        remove->setAccessibleName(QStringLiteral("Remove ") + entry);
        // Removing leaves an error line as it is.
        connect(remove, &QPushButton::clicked, this,
                [this, entry] { preferences_.removeBlockedSite(entry); });
        line->addWidget(remove);
        siteRows_->addWidget(row);
    }
    refreshFooter();
}

void WebsiteBlockingPane::refreshFooter() {
    // The limit is checked against the stored list, so Add is disabled once blockedSiteLimit
    // entries exist.
    const int listed = int(preferences_.blockedSites().size());
    add_->setEnabled(!input_->text().trimmed().isEmpty() && listed < blockedSiteLimit);
    showText(error_, errorText_);
    count_->setText(sitesCaption(listed));
    // The count caption and the error share the space: the count is hidden while an error is
    // shown.
    count_->setVisible(!errorText_);
}

void WebsiteBlockingPane::refreshBrowsers() {
    // Rebuilt on every status change, with one row per installed browser in the blocker's order.
    clearRows(browserRows_);
    for (FocusBrowser browser : blocker_.installedBrowsers()) {
        auto* row = new QWidget(this);
        row->setObjectName(rawValue(browser) + QStringLiteral("Browser"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        text->addWidget(new QLabel(displayName(browser), row));
        // A browser with no status entry yet reads "Not checked".
        const auto status = blocker_.browserStatus().find(browser);
        auto* statusLine = caption({}, row);
        // Plain text stops status strings from being read as rich text.
        statusLine->setTextFormat(Qt::PlainText);
        statusLine->setText(status == blocker_.browserStatus().end() ? QStringLiteral("Not checked")
                                                                     : status->second);
        text->addWidget(statusLine);
        line->addLayout(text, 1);
        auto* retry = new QPushButton(QStringLiteral("Retry"), row);
        retry->setAccessibleName(QStringLiteral("Retry ") + displayName(browser) +
                                 QStringLiteral(" access"));
        connect(retry, &QPushButton::clicked, &blocker_,
                [this, browser] { blocker_.retry(browser); });
        line->addWidget(retry, 0, Qt::AlignTop);
        browserRows_->addWidget(row);
    }
}

QString WebsiteBlockingPane::extensionSteps(const QString& folder) {
    // An empty folder falls back to the literal name "browser-extension" in the instructions.
    const QString unpacked = folder.isEmpty() ? QStringLiteral("browser-extension") : folder;
    return QStringLiteral(
               "Add the Tarnwhistle extension to each browser you use, then select Retry beside "
               "it.\n\n"
               "Debian's Chromium and Firefox ESR: with Tarnwhistle installed from its Debian "
               "package, they add the extension by themselves. Restart the browser; Firefox ESR "
               "may need two restarts for a profile used before.\n\n"
               "Chrome, Brave, Edge, and other Chromium builds: open the browser's extensions "
               "page (chrome://extensions), switch on Developer mode, choose Load unpacked and "
               "pick the folder %1.\n\n"
               "Other Firefox ESR builds: set xpinstall.signatures.required to false in "
               "about:config, then in about:addons choose Install Add-on From File and pick "
               "tarnwhistle-browser.xpi beside that folder.")
        .arg(unpacked);
}

void WebsiteBlockingPane::showExtensionSteps() {
    // Built on the heap and shown with open(), so this returns at once. WA_DeleteOnClose frees the
    // box when it closes.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Browser extension"),
                                extensionSteps(controller_.extensionFolder()),
                                QMessageBox::NoButton, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("extensionStepsBox"));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* open = box->addButton(QStringLiteral("Open folder"), QMessageBox::ActionRole);
    box->addButton(QMessageBox::Close);
    // The QPointer lets a click after the controller is gone do nothing instead of calling into a
    // destroyed object.
    const QPointer<SettingsController> controller(&controller_);
    connect(box, &QMessageBox::buttonClicked, box, [controller, open](QAbstractButton* b) {
        if (b == open && controller) controller->openExtensionFolder();
    });
    box->open();
}

}  // namespace tw
