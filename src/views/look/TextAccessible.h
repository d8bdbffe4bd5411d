#pragma once

#include <QAccessibleWidget>

class QLineEdit;

//! How assistive technology reads a text field: its name, its states and its text, offset by
//! offset. Every question has an answer at once, at any offset and for any unit (the toolkit's
//! own reading of a line edit never returns when asked for the word at the end of its text). A
//! field that hides what is typed shows its bullets and nothing else, here and in the events
//! that tell of its changes.
class TextAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit TextAccessible(QLineEdit *field);

    //! The text assistive technology is given of field: what it shows (bullets for a password).
    static QString shownText(const QLineEdit *field);
    //! Whether field hides what is typed.
    static bool hides(const QObject *field);
    //! The stretch of text of the given unit around offset in text, as [start, end); false when
    //! offset lies outside the text (0 to its length). Whole units: a word with the spaces after
    //! it, a sentence, the one line.
    static bool unitAt(const QString &text, int offset, QAccessible::TextBoundaryType unit,
                       int *start, int *end);

    //! Events about a hidden field's text carry bullets of the same length, not the text; a
    //! field's caret is told of only once its focus has been. Installed once.
    static void installEventFilter();

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    QLineEdit *field() const;
};
