#pragma once

// The picker of an application to hide while focusing: the installed applications by name, with
// their icons and a search field. Choosing one reports its identifier.

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace tw {

class InstalledApplications;

class HiddenAppPicker : public QDialog {
    Q_OBJECT
public:
    explicit HiddenAppPicker(InstalledApplications& applications, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    QLineEdit* search() const { return search_; }

Q_SIGNALS:
    // The user picked the application `id` and confirmed.
    void chosen(const QString& id);

private:
    void fill();
    void filter();
    void confirm();

    InstalledApplications& applications_;
    QLineEdit* search_;
    QListWidget* list_;
    QPushButton* add_;
};

}  // namespace tw
