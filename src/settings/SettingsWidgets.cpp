#include "settings/SettingsWidgets.h"

#include <QAccessibleWidget>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QTextDocument>
#include <QVBoxLayout>

#include "island/IslandViewStyle.h"

namespace tw::settingsui {

namespace {

// Qt reads a label's Markdown source as its name; this reads the words.
class MarkdownLabelAccessible final : public QAccessibleWidget {
public:
    explicit MarkdownLabelAccessible(MarkdownLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        const QString given = widget()->accessibleName();
        return given.isEmpty() ? static_cast<const MarkdownLabel*>(widget())->plainText() : given;
    }
};

QAccessibleInterface* markdownLabelFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("tw::settingsui::MarkdownLabel") && object &&
        object->isWidgetType())
        return new MarkdownLabelAccessible(static_cast<MarkdownLabel*>(object));
    return nullptr;
}

void makeCaption(QLabel* label) {
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.88);
    label->setFont(font);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

}  // namespace

Section::Section(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    title_ = new QLabel(title, this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    title_->setVisible(!title.isEmpty());
    outer->addWidget(title_);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("settingsGroup"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(QPalette::Base);
    body_ = new QVBoxLayout(frame);
    body_->setContentsMargins(12, 10, 12, 10);
    body_->setSpacing(8);
    outer->addWidget(frame);
}

void Section::addRow(QWidget* row) {
    body_->addWidget(row);
}

void Section::addRow(QLayout* row) {
    body_->addLayout(row);
}

Form::Form(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(16, 14, 16, 16);
    column_->setSpacing(16);
    column_->addStretch(1);
    setWidget(content);
}

Section* Form::addSection(const QString& title) {
    auto* section = new Section(title, widget());
    addPane(section);
    return section;
}

void Form::addPane(QWidget* pane) {
    // Before the stretch that keeps everything at the top.
    column_->insertWidget(column_->count() - 1, pane);
}

QVBoxLayout* paneColumn(QWidget* pane) {
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    return column;
}

void clearRows(QVBoxLayout* rows) {
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void fillCombo(QComboBox* box, const QList<QPair<QString, QString>>& entries,
               const QString& current) {
    const QSignalBlocker quiet(box);
    box->clear();
    for (const auto& [title, value] : entries) box->addItem(title, value);
    box->setCurrentIndex(box->findData(current));
}

MarkdownLabel::MarkdownLabel(QWidget* parent) : QLabel(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(markdownLabelFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setTextFormat(Qt::MarkdownText);
}

QString MarkdownLabel::plainText() const {
    QTextDocument document;
    document.setMarkdown(text());
    return document.toPlainText();
}

QLabel* caption(const QString& markdown, QWidget* parent) {
    auto* label = new MarkdownLabel(parent);
    makeCaption(label);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setText(markdown);
    return label;
}

QLabel* errorLine(QWidget* parent) {
    auto* label = new QLabel(parent);
    makeCaption(label);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("errorLine"));
    label->setStyleSheet(QStringLiteral("color: #d7372f;"));
    label->hide();
    return label;
}

void showText(QLabel* label, const std::optional<QString>& text) {
    label->setText(text.value_or(QString()));
    label->setVisible(text.has_value() && !text->isEmpty());
}

QString inlineMarkdownHtml(const QString& markdown) {
    QString html;
    for (const islandstyle::EmphasisRun& run : islandstyle::emphasisRuns(markdown)) {
        QString piece = run.text.toHtmlEscaped();
        if (run.emphasis) piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (run.strong) piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        html += piece;
    }
    return html;
}

QString shortcutHtml(const QString& displayText, const QColor& color) {
    return QStringLiteral("\u2009<span style=\"font-weight:600; color:%1\">%2</span>\u2009")
        .arg(color.name(), displayText.toHtmlEscaped());
}

QCheckBox* switchControl(const QString& label, const QString& objectName, QWidget* parent) {
    auto* box = new QCheckBox(label, parent);
    box->setObjectName(objectName);
    return box;
}

}  // namespace tw::settingsui
