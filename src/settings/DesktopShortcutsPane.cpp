/*
 * Shows how the global shortcuts are set up on a desktop that does not let applications hold their
 * own. For a desktop whose bindings are managed, the pane lists the installed bindings with add
 * and remove buttons and an error line; for any other it shows read-only configuration lines with
 * a Copy button. The constructor builds one of these two layouts, and refresh tells them apart by
 * whether lines_ is set, so list_, add_, remove_ and error_ are touched only in the managed
 * layout. Both layouts refresh on the bindings' changed signal, and the managed one also on
 * errorChanged.
 */
#include "settings/DesktopShortcutsPane.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/SettingsWidgets.h"
#include "shell/DesktopShortcutBindings.h"

namespace tw {

using namespace settingsui;

QString DesktopShortcutsPane::explanation(const QString& desktop, bool managed) {
    const QString lead =
        desktop + QStringLiteral(" does not let applications hold shortcuts of their own. ");
    if (managed) {
        // The managed wording says the app can add the bindings itself; the other wording asks the
        // user to bind the commands by hand.
        return lead + QStringLiteral("Tarnwhistle can add them to ") + desktop +
               QStringLiteral("'s keyboard shortcuts, which run its commands.");
    }
    return lead + QStringLiteral("Bind them in its configuration to Tarnwhistle's commands.");
}

DesktopShortcutsPane::DesktopShortcutsPane(DesktopShortcutBindings& bindings, QWidget* parent)
    : QWidget(parent), bindings_(bindings) {
    setObjectName(QStringLiteral("desktopShortcutsPane"));
    QVBoxLayout* column = paneColumn(this);
    const DesktopKeyBindings& desktop = bindings_.desktop();
    // This one test picks the layout for the pane's whole life.
    const bool managed = desktop.kind() == DesktopKeyBindings::Kind::managed;
    auto* section = new Section(desktop.desktopName() + QStringLiteral(" shortcuts"), this);
    column->addWidget(section);
    section->addRow(caption(explanation(desktop.desktopName(), managed), section));

    if (managed) {
        list_ = new QLabel(section);
        list_->setObjectName(QStringLiteral("desktopShortcutsList"));
        list_->setTextFormat(Qt::PlainText);
        section->addRow(list_);
        auto* buttons = new QHBoxLayout;
        // The desktop name fills %1, so the button names the desktop it acts on.
        add_ = new QPushButton(QStringLiteral("Add to %1…").arg(desktop.desktopName()), section);
        add_->setObjectName(QStringLiteral("desktopShortcutsAdd"));
        remove_ =
            new QPushButton(QStringLiteral("Remove from %1").arg(desktop.desktopName()), section);
        remove_->setObjectName(QStringLiteral("desktopShortcutsRemove"));
        buttons->addWidget(add_);
        buttons->addWidget(remove_);
        buttons->addStretch(1);
        section->addRow(buttons);
        error_ = errorLine(section);
        error_->setObjectName(QStringLiteral("desktopShortcutsError"));
        section->addRow(error_);
        // Adding asks first; removal runs at once.
        connect(add_, &QPushButton::clicked, &bindings_, [this] { bindings_.addAfterAsking(); });
        connect(remove_, &QPushButton::clicked, &bindings_, [this] { bindings_.remove(); });
        connect(&bindings_, &DesktopShortcutBindings::errorChanged, this,
                &DesktopShortcutsPane::refresh);
    } else {
        section->addRow(caption(desktop.whereLinesGo(), section));
        lines_ = new QPlainTextEdit(section);
        lines_->setObjectName(QStringLiteral("desktopShortcutsLines"));
        lines_->setReadOnly(true);
        lines_->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Tall enough for four text lines plus 12 pixels of frame; more lines scroll.
        lines_->setFixedHeight(lines_->fontMetrics().lineSpacing() * 4 + 12);
        section->addRow(lines_);
        auto* copy = new QPushButton(QStringLiteral("Copy"), section);
        copy->setObjectName(QStringLiteral("desktopShortcutsCopy"));
        auto* row = new QHBoxLayout;
        row->addWidget(copy);
        row->addStretch(1);
        section->addRow(row);
        connect(copy, &QPushButton::clicked, this, [this] {
            // The clipboard can be null, and the trailing newline makes the pasted block end with
            // a line break.
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                clipboard->setText(bindings_.lines() + QLatin1Char('\n'));
        });
    }
    // Connected in both layouts, so the lines or the list follow every change of the bindings.
    connect(&bindings_, &DesktopShortcutBindings::changed, this, &DesktopShortcutsPane::refresh);
    refresh();
}

void DesktopShortcutsPane::refresh() {
    // Only the unmanaged layout sets lines_, so its refresh ends here.
    if (lines_) {
        lines_->setPlainText(bindings_.lines());
        return;
    }
    const QList<DesktopKeyBinding> installed = bindings_.installed();
    QStringList rows;
    // Each row reads "name — trigger", one per installed binding.
    for (const DesktopKeyBinding& b : installed) rows << b.name + QStringLiteral(" — ") + b.trigger;
    list_->setText(rows.isEmpty() ? QStringLiteral("Not added yet.")
                                  : rows.join(QLatin1Char('\n')));
    // Exactly one button shows: Add while nothing is installed, Remove once anything is.
    add_->setVisible(installed.isEmpty());
    remove_->setVisible(!installed.isEmpty());
    showText(error_, bindings_.error());
}

}  // namespace tw
