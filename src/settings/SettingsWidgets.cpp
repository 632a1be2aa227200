/*
 * Builds the widgets and text colours that the settings tabs share: a scrolling Form whose
 * Sections sit above a trailing stretch, Markdown captions, red error lines and check-box
 * switches. Colours start in readableOnBoth, pass through secondaryText, textAccent and errorText,
 * and reach the palette through makeTextReadable and ErrorLabel's style sheet. The first
 * MarkdownLabel constructed installs an accessibility factory, once per process, so assistive
 * tools get the label's words instead of its Markdown source. Every switch shares one proxy style,
 * which redraws Fusion's indicator outline in a contrasting shade.
 */
#include "settings/SettingsWidgets.h"

#include <QAccessibleWidget>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOption>
#include <QTextDocument>
#include <QVBoxLayout>
#include <functional>

#include "island/IslandViewStyle.h"
#include "support/Contrast.h"

namespace tw::settingsui {

namespace {

// Qt reads a label's Markdown source as its name; this reads the words.
class MarkdownLabelAccessible final : public QAccessibleWidget {
public:
    explicit MarkdownLabelAccessible(MarkdownLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}
    // Only the Name text is replaced, and an accessibleName set explicitly on the widget still
    // wins over the rendered plain text.
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        const QString given = widget()->accessibleName();
        return given.isEmpty() ? static_cast<const MarkdownLabel*>(widget())->plainText() : given;
    }
};

// The match is on the class name string, and that match is what makes the static_cast valid; any
// other object gets nullptr, so Qt uses another interface for it.
QAccessibleInterface* markdownLabelFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("tw::settingsui::MarkdownLabel") && object &&
        object->isWidgetType())
        return new MarkdownLabelAccessible(static_cast<MarkdownLabel*>(object));
    return nullptr;
}

// Readable on the palette's Base and on its Window: made for the one, checked on the other.
QColor readableOnBoth(const QPalette& palette, const std::function<QColor(const QColor&)>& make) {
    // Both backgrounds are read from the Active group only.
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor onBase = make(base);
    // The colour made for Base is kept if it also reaches kText against Window. If not, a colour
    // is made for Window and kept if it reaches kText against Base. When neither check passes, the
    // result falls back to the Base-made colour, because Base is what the sections fill.
    if (contrast::ratio(onBase, window) >= contrast::kText) return onBase;
    const QColor onWindow = make(window);
    return contrast::ratio(onWindow, base) >= contrast::kText ? onWindow : onBase;
}

// An error line: red, made as dark or as light as the background needs, and made again when the
// palette changes (a desktop switching between light and dark).
class ErrorLabel final : public QLabel {
public:
    explicit ErrorLabel(QWidget* parent) : QLabel(parent) { tint(); }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // setStyleSheet can deliver a PaletteChange to this same label; tinting_ keeps that event
        // from calling tint again while it is still running.
        if (event->type() == QEvent::PaletteChange && !tinting_) tint();
    }

private:
    void tint() {
        // A style sheet, as the palette's text colour of a label does not survive its move into
        // a section; the colour is worked out from the palette's backgrounds.
        const QString sheet = QStringLiteral("color: %1;").arg(errorText(palette()).name());
        // An unchanged sheet returns early, so a palette change that leaves the colour the same
        // does not polish the label again.
        if (sheet == styleSheet()) return;
        tinting_ = true;
        setStyleSheet(sheet);
        tinting_ = false;
    }
    bool tinting_ = false;
};

// Fusion outlines a check box in a darker shade of the window colour, which a dark palette
// turns into a box that cannot be seen. This draws the outline again in a shade of the text
// colour that stands out from the background (the contrast asked of controls, 3:1). Other
// styles draw their own boxes and are left alone.
class VisibleIndicatorStyle final : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // The base style draws every element first; the extra outline is added only for the
        // check-box indicator under a Fusion base style.
        if (element != PE_IndicatorCheckBox || !outlinesFromWindow()) return;
        if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange))
            return;  // the focus outline is drawn in the highlight colour
        const QPalette& pal = option->palette;
        const QColor base = pal.color(QPalette::Base);
        // The outline is a shade of the window text, measured against Base, the fill inside the
        // box, and must reach the control contrast kControl.
        const QColor outline = contrast::readableShade(pal.color(QPalette::WindowText), base, 0.45,
                                                       contrast::kControl);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        // The half-pixel shift together with the -1 adjustment puts a 1-pixel pen on pixel centres
        // inside option->rect, so the edges stay sharp.
        painter->translate(0.5, 0.5);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(outline, 1));
        painter->drawRect(QRectF(option->rect).adjusted(0, 0, -1, -1));
        painter->restore();
    }

private:
    bool outlinesFromWindow() const {
        const QString name = baseStyle()->name();
        return name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
    }
};

QStyle* visibleIndicatorStyle() {
    // All switches share one instance. Parenting it to the application ties its lifetime to the
    // app, and the QPointer turns null if it is deleted, so the next call makes a new one.
    static QPointer<QStyle> style;
    if (!style) {
        style = new VisibleIndicatorStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

void makeCaption(QLabel* label) {
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    // The font becomes 88% of the label's own point size.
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
    // An empty title hides the label but keeps it in the layout, so titleLabel() can still fill it
    // in and show it later.
    title_->setVisible(!title.isEmpty());
    outer->addWidget(title_);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("settingsGroup"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    // The frame paints the palette's Base colour, which is why the text colours are checked
    // against Base as well as Window.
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
    // The stretch stays the last item of the column. addPane inserts before it, so sections stack
    // at the top in the order they are added.
    column_->addStretch(1);
    setWidget(content);
}

Section* Form::addSection(const QString& title) {
    // Sections are parented to the scroll area's content widget, not to the scroll area itself.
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
    // takeAt(0) is called until it returns null. Each widget is hidden at once, so it disappears
    // immediately, while its deletion waits for the event loop.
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
    // The blocker silences the index-change signals fired by clear, addItem and setCurrentIndex.
    // If current is not among the values, findData returns -1 and nothing is selected.
    const QSignalBlocker quiet(box);
    box->clear();
    for (const auto& [title, value] : entries) box->addItem(title, value);
    box->setCurrentIndex(box->findData(current));
}

MarkdownLabel::MarkdownLabel(QWidget* parent) : QLabel(parent) {
    // The static's initialiser runs only once, so the factory is installed a single time however
    // many labels are created.
    static const bool installed = [] {
        QAccessible::installFactory(markdownLabelFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setTextFormat(Qt::MarkdownText);
}

QString MarkdownLabel::plainText() const {
    // Each call parses the current text as Markdown again, so the result always matches the latest
    // setText.
    QTextDocument document;
    document.setMarkdown(text());
    return document.toPlainText();
}

QColor secondaryText(const QPalette& palette) {
    const QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
    return readableOnBoth(palette, [&ink](const QColor& background) {
        return contrast::readableShade(ink, background, 0.6);
    });
}

QColor textAccent(const QPalette& palette, const QColor& accent) {
    return readableOnBoth(palette, [&accent](const QColor& background) {
        return contrast::readableAccent(accent, background);
    });
}

QColor errorText(const QPalette& palette) {
    // The fixed red goes through the same contrast adjustment as the mode accent, so it comes out
    // darker on a light palette and lighter on a dark one.
    return textAccent(palette, QColor(0xd7, 0x37, 0x2f));
}

void makeTextReadable(QPalette& palette, const QColor& accent) {
    const QColor secondary = secondaryText(palette);
    const QColor link = textAccent(palette, accent);
    // Only the Active and Inactive groups are changed; the Disabled colours stay as the palette
    // had them.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::PlaceholderText, secondary);
        palette.setColor(group, QPalette::Link, link);
    }
}

QLabel* caption(const QString& markdown, QWidget* parent) {
    auto* label = new MarkdownLabel(parent);
    makeCaption(label);
    // PlaceholderText is the role that makeTextReadable sets to the secondary colour, so captions
    // follow the window's tint.
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setText(markdown);
    return label;
}

QLabel* errorLine(QWidget* parent) {
    auto* label = new ErrorLabel(parent);
    makeCaption(label);
    // Plain text keeps error messages from being read as Markdown, which caption labels would do.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("errorLine"));
    label->hide();
    return label;
}

void showText(QLabel* label, const std::optional<QString>& text) {
    label->setText(text.value_or(QString()));
    // nullopt and an empty string both hide the label, and its text is cleared in either case.
    label->setVisible(text.has_value() && !text->isEmpty());
}

QString inlineMarkdownHtml(const QString& markdown) {
    QString html;
    for (const islandstyle::EmphasisRun& run : islandstyle::emphasisRuns(markdown)) {
        QString piece = run.text.toHtmlEscaped();
        // A run that is both strong and emphasised becomes <b><i>text</i></b>, because the bold
        // tag wraps the italic one.
        if (run.emphasis) piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (run.strong) piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        html += piece;
    }
    return html;
}

QString shortcutHtml(const QString& displayText, const QColor& color) {
    // color.name() produces "#rrggbb". Thin spaces on both sides set the shortcut apart from the
    // words around it.
    return QStringLiteral("\u2009<span style=\"font-weight:600; color:%1\">%2</span>\u2009")
        .arg(color.name(), displayText.toHtmlEscaped());
}

QCheckBox* switchControl(const QString& label, const QString& objectName, QWidget* parent) {
    auto* box = new QCheckBox(label, parent);
    box->setObjectName(objectName);
    // Every switch uses the one shared proxy style from visibleIndicatorStyle.
    box->setStyle(visibleIndicatorStyle());
    return box;
}

}  // namespace tw::settingsui
