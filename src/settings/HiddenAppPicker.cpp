/*
 * A dialog that lists the applications from InstalledApplications::shown() with a search box and
 * emits chosen with the picked application's id. fill rebuilds the list whenever the source
 * reports a change, keeping the current item by id, then calls filter. filter hides rows that do
 * not match and moves the selection to the first visible row if needed. Add is enabled only while
 * a visible row is current, and confirm checks the same condition before accepting.
 */
#include "settings/HiddenAppPicker.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/InstalledApplications.h"
#include "settings/SettingsController.h"

namespace tw {

namespace {

// The row text is the display name, so the id is kept under this role for matching, selection and
// the chosen signal.
constexpr int kIdRole = Qt::UserRole;

// An empty icon name gives the generic executable icon. A name starting with '/' is treated as a
// file path, and any other name is looked up in the icon theme, falling back to the generic icon
// if the theme lacks it.
QIcon iconOf(const InstalledApplication& application) {
    const QString& name = application.iconName;
    if (name.isEmpty()) return QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (name.startsWith(QLatin1Char('/'))) return QIcon(name);
    return QIcon::fromTheme(name, QIcon::fromTheme(QStringLiteral("application-x-executable")));
}

}  // namespace

HiddenAppPicker::HiddenAppPicker(InstalledApplications& applications, QWidget* parent)
    : QDialog(parent), applications_(applications) {
    setObjectName(QStringLiteral("hiddenAppPicker"));
    setWindowTitle(SettingsController::pickerTitle());
    resize(420, 460);
    auto* layout = new QVBoxLayout(this);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("pickerSearch"));
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    search_->setAccessibleName(QStringLiteral("Search applications"));
    layout->addWidget(search_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("pickerList"));
    list_->setIconSize(QSize(24, 24));
    list_->setUniformItemSizes(true);
    layout->addWidget(list_, 1);
    auto* buttons = new QDialogButtonBox(this);
    add_ = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
    add_->setObjectName(QStringLiteral("pickerAdd"));
    add_->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &HiddenAppPicker::confirm);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QListWidget::itemActivated, this, &HiddenAppPicker::confirm);
    connect(list_, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item) { add_->setEnabled(item && !item->isHidden()); });
    connect(search_, &QLineEdit::textChanged, this, &HiddenAppPicker::filter);
    connect(&applications_, &InstalledApplications::changed, this, &HiddenAppPicker::fill);
    fill();
    search_->setFocus();
}

void HiddenAppPicker::fill() {
    // Read before clear(), which deletes the items, so the selection can be restored by id
    // afterwards.
    const QString current =
        list_->currentItem() ? list_->currentItem()->data(kIdRole).toString() : QString();
    list_->clear();
    for (const InstalledApplication& application : applications_.shown()) {
        // A nameless application is listed under its id, which is also always its tooltip.
        const QString name = application.name.isEmpty() ? application.id : application.name;
        auto* item = new QListWidgetItem(iconOf(application), name, list_);
        item->setData(kIdRole, application.id);
        item->setToolTip(application.id);
        if (application.id == current) list_->setCurrentItem(item);
    }
    filter();
}

void HiddenAppPicker::filter() {
    // Trimmed and case-insensitive, matching either the visible name or the id. For example "term
    // " matches an entry named "Terminal".
    const QString needle = search_->text().trimmed();
    QListWidgetItem* firstShown = nullptr;
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        const bool match = needle.isEmpty() || item->text().contains(needle, Qt::CaseInsensitive) ||
                           item->data(kIdRole).toString().contains(needle, Qt::CaseInsensitive);
        item->setHidden(!match);
        if (match && !firstShown) firstShown = item;
    }
    // A current row that is still visible is kept. Otherwise the first match becomes current, or
    // none when nothing matches.
    if (!list_->currentItem() || list_->currentItem()->isHidden())
        list_->setCurrentItem(firstShown);
    add_->setEnabled(list_->currentItem() && !list_->currentItem()->isHidden());
}

void HiddenAppPicker::confirm() {
    QListWidgetItem* item = list_->currentItem();
    // Enter on a hidden or missing row, or an Add click with no selection, does nothing.
    if (!item || item->isHidden()) return;
    const QString id = item->data(kIdRole).toString();
    // The id is copied out first, then the dialog closes, and only after that is chosen emitted.
    accept();
    Q_EMIT chosen(id);
}

}  // namespace tw
