#pragma once

// The pieces every settings tab is made of: a scrolling form of titled sections, captions and
// error lines, and the bindings that keep a control and a published value equal in both
// directions.

#include <QCheckBox>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPair>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QString>
#include <optional>

class QComboBox;
class QVBoxLayout;
class QLayout;

namespace tw::settingsui {

// One group of controls under an optional title.
class Section : public QWidget {
    Q_OBJECT
public:
    explicit Section(const QString& title, QWidget* parent = nullptr);
    void addRow(QWidget* row);
    void addRow(QLayout* row);
    QLabel* titleLabel() const { return title_; }

private:
    QLabel* title_;
    QVBoxLayout* body_;
};

// A tab's content: sections top to bottom, aligned to the top, scrolling when the window is too
// short for them.
class Form : public QScrollArea {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);
    Section* addSection(const QString& title = {});
    // A widget of sections of its own (a pane that shows or hides as a whole).
    void addPane(QWidget* pane);

private:
    QVBoxLayout* column_;
};

// A label whose text is inline Markdown (bold, italic). Assistive technologies read its words,
// without the marks.
class MarkdownLabel : public QLabel {
    Q_OBJECT
public:
    explicit MarkdownLabel(QWidget* parent = nullptr);
    // The words of the text, as a screen reader reads them.
    QString plainText() const;
};

// The column of a pane of several sections (spaced as the form spaces its sections).
QVBoxLayout* paneColumn(QWidget* pane);
// Removes every row of a list that is built afresh; the rows go from the event loop, as one of
// them may be handling the click that changed the list.
void clearRows(QVBoxLayout* rows);
// Fills `box` with titled values, selecting `current`, without announcing the change.
void fillCombo(QComboBox* box, const QList<QPair<QString, QString>>& entries,
               const QString& current);

// The colours text takes on the settings windows, readable (WCAG AA) on both of a palette's
// backgrounds (Base, which the sections fill, and Window) on a light desktop and a dark one:
// secondary text (captions), the accent where it colours text (links, shortcuts in running
// text), and error lines.
QColor secondaryText(const QPalette& palette);
QColor textAccent(const QPalette& palette, const QColor& accent);
QColor errorText(const QPalette& palette);
// Sets the palette's secondary text (PlaceholderText, which captions use) and its links.
void makeTextReadable(QPalette& palette, const QColor& accent);

// A caption: small, in the secondary colour, wrapping, its text inline Markdown.
QLabel* caption(const QString& markdown = {}, QWidget* parent = nullptr);
// An error line: a caption in red, hidden while there is no error.
QLabel* errorLine(QWidget* parent = nullptr);
// Shows `text` in `label`, or hides the label when there is none.
void showText(QLabel* label, const std::optional<QString>& text);

// The text of inline Markdown (**bold**, *italic*) as rich text, with the rest escaped; for
// lines that mix it with coloured pieces.
QString inlineMarkdownHtml(const QString& markdown);
// A shortcut inside running text: thin spaces around its display text, semibold, in `color`.
QString shortcutHtml(const QString& displayText, const QColor& color);

// A switch (a check box on this desktop), named for the tests and the accessibility tree. Its
// box stays visible on a dark palette too, where some styles outline it in a shade of the
// background.
QCheckBox* switchControl(const QString& label, const QString& objectName,
                         QWidget* parent = nullptr);

// Keeps `box` equal to a boolean published by `source`: shows `get()` now and every value
// `changed` announces, and calls `set` when the user changes it.
template <typename Source, typename Signal, typename Getter, typename Setter>
void bindSwitch(QCheckBox* box, Source* source, Signal changed, Getter get, Setter set) {
    box->setChecked((source->*get)());
    QObject::connect(source, changed, box, [box](bool value) {
        const QSignalBlocker quiet(box);
        box->setChecked(value);
    });
    QObject::connect(box, &QCheckBox::toggled, source,
                     [source, set](bool value) { (source->*set)(value); });
}

}  // namespace tw::settingsui
