/*
 * Builds three settings panes that mirror the state of a cloud client and a notification sender
 * and pass the user's actions on to them. Each constructor builds its widgets, connects the
 * model's change signals to refresh and calls refresh once; refresh reads the current state and
 * sets checks, texts and visibility, setting a switch under a signal blocker so that the change
 * does not send a request back to the model. Address fields write to AppPreferences only when
 * editing finishes, and a focused field keeps its text when the stored value changes elsewhere.
 * PhonePane rebuilds its whole content block on each refresh and schedules a redraw for when a
 * pairing code expires. The confirmation dialogs are shown with open(), delete themselves on close
 * and reach the model through a QPointer.
 */
#include "settings/CloudPanes.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Scheduler.h"
#include "preferences/AppPreferences.h"
#include "sync/CloudClient.h"
#include "sync/CloudTexts.h"
#include "sync/NtfyNotifier.h"
#include "sync/QrCode.h"
#include "sync/WebsiteAddress.h"

namespace tw {

using namespace settingsui;

namespace {

// Shows a QR code at 168 × 168 without smoothing, or nothing when none could be made.
void showQr(QLabel* label, const std::optional<QImage>& image) {
    if (image) {
        // IgnoreAspectRatio fills the whole 168 × 168 label whatever the source size, and
        // FastTransformation picks nearest pixels so the module edges stay sharp for a scanner.
        label->setPixmap(QPixmap::fromImage(
            image->scaled(168, 168, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    }
    // With no image the label is hidden but keeps any pixmap it showed before.
    label->setVisible(image.has_value());
}

QLabel* qrLabel(const std::optional<QImage>& image, const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAccessibleName(name);
    // Fixed to the same size the image is scaled to, so the layout does not shift when a code
    // appears or goes.
    label->setFixedSize(168, 168);
    showQr(label, image);
    return label;
}

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> buttons) {
    auto* row = new QHBoxLayout;
    for (QWidget* b : buttons) row->addWidget(b);
    // The trailing stretch keeps the buttons packed to the left.
    row->addStretch(1);
    return row;
}

QPushButton* button(const QString& title, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

// ---- Website history ----

CloudHistoryPane::CloudHistoryPane(CloudClient& client, AppPreferences& preferences,
                                   const WebsiteAddress* website, QWidget* parent)
    : QWidget(parent), client_(client), preferences_(preferences) {
    auto* section = new Section(QStringLiteral("Website history"), this);
    paneColumn(this)->addWidget(section);
    status_ = caption();
    status_->setObjectName(QStringLiteral("cloudStatus"));
    // Plain text, so a status string from the client is never read as rich text.
    status_->setTextFormat(Qt::PlainText);
    section->addRow(status_);
    sync_ = switchControl(QStringLiteral("Sync history to the website"),
                          QStringLiteral("cloudHistorySyncEnabled"), this);
    section->addRow(sync_);
    // Only the user's clicks reach here, since refresh sets the check under a QSignalBlocker; the
    // refresh shows the new state at once, and the client's change signals refresh it again later.
    connect(sync_, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            client_.connectToWebsite();
        else
            client_.disconnectFromWebsite();
        refresh();
    });
    offCaption_ = caption(QStringLiteral(
        "Turn sync on and this computer connects itself. Your history stays on this computer "
        "until you do."));
    section->addRow(offCaption_);
    connectedRow_ = new QWidget(this);
    auto* syncNow = button(QStringLiteral("Sync now"), QStringLiteral("syncNow"), connectedRow_);
    auto* open = button(QStringLiteral("View my history on the website…"),
                        QStringLiteral("openWebsiteHistory"), connectedRow_);
    auto* row = buttonRow({syncNow, open});
    row->setContentsMargins(0, 0, 0, 0);
    connectedRow_->setLayout(row);
    section->addRow(connectedRow_);
    // The client as the connection context ties the connection to its lifetime; the button, a
    // child of this pane, ends it from the other side.
    connect(syncNow, &QPushButton::clicked, &client_, [this] { client_.syncNow(); });
    connect(open, &QPushButton::clicked, &client_,
            [this] { client_.openWebsite(QStringLiteral("history")); });

    // The website: the user's own server, or the build's when the field is empty.
    auto* form = new QFormLayout;
    address_ = new QLineEdit(this);
    address_->setObjectName(QLatin1String(AppPreferences::websiteAddressKey));
    address_->setAccessibleName(cloudtexts::websiteAddressLabel());
    // Without a website object, or one with no packaged address, the field has no placeholder.
    if (website && website->packaged())
        address_->setPlaceholderText(website->packaged()->toString());
    form->addRow(cloudtexts::websiteAddressLabel(), address_);
    section->addRow(form);
    addressError_ = errorLine();
    addressError_->setObjectName(QStringLiteral("websiteAddressError"));
    section->addRow(addressError_);
    section->addRow(caption(cloudtexts::websiteAddressCaption()));
    // Filled from the stored value so the field starts in step with the preferences.
    address_->setText(preferences_.websiteAddress());
    // editingFinished comes on Return or loss of focus, so a half-typed address is never applied.
    connect(address_, &QLineEdit::editingFinished, this, &CloudHistoryPane::applyAddress);
    connect(&preferences_, &AppPreferences::websiteAddressChanged, address_,
            [this](const QString& s) {
                // A field the user is typing in keeps its text; otherwise an outside change would
                // overwrite the edit in progress.
                if (!address_->hasFocus()) address_->setText(s);
            });

    connect(&client_, &CloudClient::connectedChanged, this, &CloudHistoryPane::refresh);
    connect(&client_, &CloudClient::statusChanged, this, &CloudHistoryPane::refresh);
    connect(&client_, &CloudClient::websiteURLChanged, this, &CloudHistoryPane::refresh);
    refresh();
}

void CloudHistoryPane::applyAddress() {
    // A refused address changes nothing; the text stays to be corrected.
    const bool ok = preferences_.setWebsiteAddress(address_->text());
    // Passes no text when the address was stored and the fixed error message when it was refused.
    showText(addressError_, ok ? std::nullopt : std::optional(cloudtexts::websiteAddressError()));
    // Shows the stored form, which can differ from what was typed.
    if (ok) address_->setText(preferences_.websiteAddress());
}

void CloudHistoryPane::refresh() {
    // A build without a website says so, and its switch cannot be turned on.
    const bool available = client_.websiteURL().has_value();
    // Without a website the pane never shows itself as connected, whatever the client reports.
    const bool connected = available && client_.connected();
    const QString status = available ? client_.status() : cloudtexts::noWebsite();
    status_->setText(status);
    // An empty status hides the line instead of leaving a blank row.
    status_->setVisible(!status.isEmpty());
    {
        // Blocked so that setting the check does not call connectToWebsite or
        // disconnectFromWebsite again.
        const QSignalBlocker quiet(sync_);
        sync_->setChecked(connected);
    }
    sync_->setEnabled(available);
    // Example: website present but not connected gives an enabled switch that is off, the off
    // caption shown and the button row hidden; once connected the caption hides and the row shows.
    offCaption_->setVisible(available && !connected);
    connectedRow_->setVisible(connected);
}

// ---- Phone ----

PhonePane::PhonePane(CloudClient& client, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), client_(client), scheduler_(scheduler) {
    section_ = new Section(QStringLiteral("Phone"), this);
    section_->setObjectName(QStringLiteral("phoneSection"));
    paneColumn(this)->addWidget(section_);
    connect(&client_, &CloudClient::connectedChanged, this, &PhonePane::refresh);
    connect(&client_, &CloudClient::devicesChanged, this, &PhonePane::refresh);
    connect(&client_, &CloudClient::pairingChanged, this, &PhonePane::refresh);
    connect(&client_, &CloudClient::websiteURLChanged, this, &PhonePane::refresh);
    refresh();
}

// Defined here because the header only declares ScheduledCall, and the unique_ptr needs its full
// type where it is destroyed.
PhonePane::~PhonePane() = default;

QString PhonePane::removeQuestion(const QString& name) {
    // An empty name asks "Remove this phone?"; the name "Work" asks "Remove Work?".
    return QStringLiteral("Remove ") + (name.isEmpty() ? QStringLiteral("this phone") : name) +
           QLatin1Char('?');
}

void PhonePane::refresh() {
    // The previous expiry call is released before a new one may be made, so at most one is held.
    expiry_.reset();
    // Built afresh; the old block may be handling the click that changed it.
    if (content_) {
        content_->hide();
        // deleteLater rather than delete, since the button whose click led here lives in this
        // block; hiding it stops it showing until it goes.
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Each refresh appends a new block to the section; the old one stays hidden there until
    // deleted.
    section_->addRow(content_);
    // Three states in order: no website, website but not connected, then connected with the
    // pairing block and the device list.
    if (!client_.websiteURL()) {
        auto* none = caption(cloudtexts::noWebsiteForPhones());
        none->setObjectName(QStringLiteral("phoneUnavailable"));
        column->addWidget(none);
        return;
    }
    if (!client_.connected()) {
        column->addWidget(caption(QStringLiteral(
            "Connect this computer to the website first. Then your phone joins with a code.")));
        return;
    }
    // The pairing block.
    const auto& pairing = client_.pairing();
    // A code is shown only while now is before its expiry; an expired code falls to the next
    // branch.
    if (pairing && scheduler_.now() < pairing->expiresAt) {
        column->addWidget(qrLabel(qrImage(pairing->deepLink, NtfyNotifier::qrScale),
                                  QStringLiteral("Pairing code"), content_));
        auto* code = new QLabel(pairing->code, content_);
        code->setObjectName(QStringLiteral("pairingCode"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The code is set in the fixed-pitch system font at 1.4 times the label's size so it is
        // easy to copy by eye.
        mono.setPointSizeF(code->font().pointSizeF() * 1.4);
        code->setFont(mono);
        code->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(code);
        column->addWidget(caption(QStringLiteral(
            "Type this code on your phone if you cannot scan the square. It expires in 10 "
            "minutes.")));
        auto* hide = button(QStringLiteral("Hide code"), QStringLiteral("hidePairing"), content_);
        connect(hide, &QPushButton::clicked, &client_, [this] { client_.hidePairing(); });
        column->addLayout(buttonRow({hide}));
        // A QPointer, so a call that fires after the pane is gone does nothing.
        const QPointer<PhonePane> self(this);
        expiry_ =
            scheduler_.callAfter(pairing->expiresAt.seconds - scheduler_.now().seconds, [self] {
                if (self) self->refresh();
            });
    } else if (pairing) {
        column->addWidget(caption(QStringLiteral("The code has expired.")));
        auto* again = button(QStringLiteral("New code"), QStringLiteral("startPairing"), content_);
        connect(again, &QPushButton::clicked, &client_, [this] { client_.startPairing(); });
        column->addLayout(buttonRow({again}));
    } else {
        auto* start =
            button(QStringLiteral("Connect phone…"), QStringLiteral("startPairing"), content_);
        connect(start, &QPushButton::clicked, &client_, [this] { client_.startPairing(); });
        column->addLayout(buttonRow({start}));
    }
    // The devices of the account.
    const auto thisDevice = client_.thisDeviceID();
    for (const PairedDevice& device : client_.devices()) {
        auto* row = new QHBoxLayout;
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        text->addWidget(new QLabel(device.name, content_));
        // This computer gets no Remove button, so it cannot remove itself from this list.
        const bool self = thisDevice && device.id == *thisDevice;
        text->addWidget(caption(self                 ? QStringLiteral("This computer")
                                : device.pushEnabled ? QStringLiteral("Notifications on")
                                                     : QStringLiteral("Notifications off")));
        row->addLayout(text, 1);
        if (!self) {
            auto* remove =
                button(QStringLiteral("Remove"), QStringLiteral("removeDevice"), content_);
            remove->setFlat(true);
            remove->setAccessibleName(QStringLiteral("Remove ") + device.name);
            connect(remove, &QPushButton::clicked, this,
                    [this, device] { confirmRemoval(device); });
            row->addWidget(remove);
        }
        column->addLayout(row);
    }
}

void PhonePane::confirmRemoval(const PairedDevice& device) {
    // Parented to the window, not the pane, so a refresh that rebuilds the pane's content leaves
    // the dialog open.
    auto* box = new QMessageBox(QMessageBox::Warning, removeQuestion(device.name),
                                QStringLiteral("It stops receiving notifications and pairing "
                                               "codes. The history it already uploaded stays."),
                                QMessageBox::NoButton, window());
    // The dialog deletes itself when closed, so nothing else owns it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("removeDeviceQuestion"));
    box->addButton(QMessageBox::Cancel);
    QPushButton* remove = box->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    // Cancel is the default, so pressing Return does not remove the device.
    box->setDefaultButton(QMessageBox::Cancel);
    // A QPointer, so a choice made after the client is gone does nothing.
    const QPointer<CloudClient> client(&client_);
    connect(box, &QMessageBox::buttonClicked, box, [client, remove, device](QAbstractButton* b) {
        // Only the Remove button acts; Cancel or closing the dialog leaves the device in place.
        if (b == remove && client) client->removeDevice(device);
    });
    // open() returns at once; the choice arrives later through buttonClicked.
    box->open();
}

// ---- Phone alerts ----

NtfyPane::NtfyPane(NtfyNotifier& notifier, AppPreferences& preferences, QWidget* parent)
    : QWidget(parent), notifier_(notifier), preferences_(preferences) {
    auto* section = new Section(QStringLiteral("Phone alerts"), this);
    paneColumn(this)->addWidget(section);
    enabled_ = switchControl(NtfyNotifier::enableTitle(),
                             QStringLiteral("ntfyNotificationsEnabled"), this);
    // Only the user's clicks reach here, since refresh sets the check under a QSignalBlocker.
    connect(enabled_, &QCheckBox::toggled, &notifier_,
            [this](bool on) { notifier_.setEnabled(on); });
    section->addRow(enabled_);
    offCaption_ = caption(offCaption());
    section->addRow(offCaption_);

    onContent_ = new QWidget(this);
    auto* column = new QVBoxLayout(onContent_);
    column->setContentsMargins(0, 0, 0, 0);
    // Starts without an image, so the label is hidden until refresh supplies a code.
    qr_ = qrLabel(std::nullopt, NtfyNotifier::qrAccessibleName(), onContent_);
    column->addWidget(qr_);
    topic_ = new QLabel(onContent_);
    topic_->setObjectName(QStringLiteral("ntfyTopic"));
    topic_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    topic_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(topic_);
    auto* copyTopic =
        button(NtfyNotifier::copyTopicTitle(), QStringLiteral("copyTopic"), onContent_);
    auto* copyLink = button(NtfyNotifier::copyLinkTitle(), QStringLiteral("copyLink"), onContent_);
    auto* newTopic =
        button(NtfyNotifier::newTopicButtonTitle(), QStringLiteral("newTopic"), onContent_);
    column->addLayout(buttonRow({copyTopic, copyLink, newTopic}));
    connect(copyTopic, &QPushButton::clicked, &notifier_, [this] { notifier_.copyTopic(); });
    connect(copyLink, &QPushButton::clicked, &notifier_, [this] { notifier_.copyLink(); });
    // A new topic replaces the one the phone follows, so it goes through a confirmation first.
    connect(newTopic, &QPushButton::clicked, this, &NtfyPane::confirmNewTopic);
    column->addWidget(caption(QStringLiteral(
        "Install the free **ntfy** app, then scan the square or choose **Add subscription** and "
        "type the topic. This topic is the key to the alerts: keep it private, and make a new "
        "one if it leaks.")));
    column->addWidget(caption(QStringLiteral(
        "Alerts arrive a few seconds after focus or a break starts or ends. Pauses and resets "
        "are not sent.")));
    section->addRow(onContent_);
    lastError_ = errorLine();
    lastError_->setObjectName(QStringLiteral("ntfyError"));
    section->addRow(lastError_);

    // Where the alerts go.
    auto* form = new QFormLayout;
    server_ = new QLineEdit(this);
    server_->setObjectName(QLatin1String(AppPreferences::ntfyServerKey));
    // The placeholder shows the default server that an empty field stands for.
    server_->setPlaceholderText(AppPreferences::defaultNtfyServer());
    server_->setAccessibleName(QStringLiteral("Notification server"));
    form->addRow(QStringLiteral("Server"), server_);
    section->addRow(form);
    serverError_ = errorLine();
    section->addRow(serverError_);
    connect(server_, &QLineEdit::editingFinished, this, &NtfyPane::applyServer);
    server_->setText(preferences_.ntfyServer());
    connect(&preferences_, &AppPreferences::ntfyServerChanged, server_, [this](const QString& s) {
        // A field the user is typing in keeps its text when the server changes elsewhere.
        if (!server_->hasFocus()) server_->setText(s);
    });

    connect(&notifier_, &NtfyNotifier::enabledChanged, this, &NtfyPane::refresh);
    connect(&notifier_, &NtfyNotifier::topicChanged, this, &NtfyPane::refresh);
    connect(&notifier_, &NtfyNotifier::lastErrorChanged, this, &NtfyPane::refresh);
    connect(&notifier_, &NtfyNotifier::serverChanged, this, &NtfyPane::refresh);
    refresh();
}

QString NtfyPane::offCaption() {
    return QStringLiteral(
        "Get a notification on your phone when focus or a break starts or ends. It is free and "
        "needs no account: this computer publishes straight to the notification server "
        "(**ntfy.sh** unless you choose another), and your phone subscribes to a private topic.");
}

QString NtfyPane::serverError() {
    return QStringLiteral("Enter an https address, such as https://ntfy.sh.");
}

void NtfyPane::applyServer() {
    const QString text = server_->text().trimmed();
    // An empty field stores the default server, so clearing the field resets it instead of being
    // refused.
    const bool ok =
        preferences_.setNtfyServer(text.isEmpty() ? AppPreferences::defaultNtfyServer() : text);
    showText(serverError_, ok ? std::nullopt : std::optional<QString>(serverError()));
    // Shows the stored form, which can differ from what was typed.
    if (ok) server_->setText(preferences_.ntfyServer());
}

void NtfyPane::refresh() {
    const bool on = notifier_.enabled();
    {
        const QSignalBlocker quiet(enabled_);
        enabled_->setChecked(on);
    }
    offCaption_->setVisible(!on);
    onContent_->setVisible(on);
    // The QR code and topic are updated only while alerts are on; when off they keep their last
    // content but are hidden.
    if (on) {
        showQr(qr_, notifier_.qrCode());
        topic_->setText(notifier_.topic().grouped());
    }
    // The last error shows whether alerts are on or off.
    showText(lastError_, notifier_.lastError());
}

void NtfyPane::confirmNewTopic() {
    auto* box = new QMessageBox(QMessageBox::Question, NtfyNotifier::newTopicQuestion(),
                                NtfyNotifier::newTopicMessage(), QMessageBox::NoButton, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("newTopicQuestion"));
    box->addButton(QMessageBox::Cancel);
    QPushButton* make = box->addButton(NtfyNotifier::newTopicConfirm(), QMessageBox::AcceptRole);
    // Cancel is the default, so pressing Return keeps the current topic.
    box->setDefaultButton(QMessageBox::Cancel);
    const QPointer<NtfyNotifier> notifier(&notifier_);
    connect(box, &QMessageBox::buttonClicked, box, [notifier, make](QAbstractButton* b) {
        // Only the confirm button makes a new topic, and only while the notifier still exists.
        if (b == make && notifier) notifier->newTopic();
    });
    box->open();
}

}  // namespace tw
