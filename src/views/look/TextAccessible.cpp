#include "TextAccessible.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QTextBoundaryFinder>

namespace {

// The toolkit's own offset for "where the caret is".
constexpr int CaretOffset = -2;

//! The places text is cut into units of kind, from 0 to its length, each once and in order.
QList<int> cutsOf(const QString &text, QTextBoundaryFinder::BoundaryType kind, bool wordStarts)
{
    const int length = int(text.size());
    QList<int> cuts{0};
    QTextBoundaryFinder finder(kind, text);
    // Each step moves on or ends (-1); the bound only guards against a finder that would not.
    for (int step = 0; step <= length + 1; ++step) {
        const qsizetype at = finder.toNextBoundary();
        if (at < 0 || at >= length) {
            break;
        }
        if (at > cuts.constLast() &&
            (!wordStarts || finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
            cuts.append(int(at));
        }
    }
    if (length > cuts.constLast()) {
        cuts.append(length);
    }
    return cuts;
}

//! The unit between two cuts that holds offset; at the very end, the last unit.
void segmentOf(const QList<int> &cuts, int offset, int *start, int *end)
{
    *start = *end = cuts.constLast();
    for (qsizetype i = 0; i + 1 < cuts.size(); ++i) {
        if (offset < cuts[i + 1] || i + 2 == cuts.size()) {
            *start = cuts[i];
            *end = cuts[i + 1];
            return;
        }
    }
}

//! As many of field's bullets as text has characters.
QString bullets(const QLineEdit *field, const QString &text)
{
    const QChar bullet(
        field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field));
    return QString(text.size(), bullet.isNull() ? QChar(u'*') : bullet);
}

// The handler that passed events on before ours (the desktop's bridge, when null).
QAccessible::UpdateHandler s_next = nullptr;
// The field whose focus was told last: its caret moves are news, another field's are not.
QPointer<QObject> s_focusTold;

void passOn(QAccessibleEvent *event);

void filterEvent(QAccessibleEvent *event)
{
    QObject *object = event->object();
    // A widget not shown yet (a story row being made, with its tags) is news to no one: its
    // naming would only flood the screen reader, which then drops what matters.
    if ((event->type() == QAccessible::NameChanged ||
         event->type() == QAccessible::DescriptionChanged) &&
        object && object->isWidgetType() && !static_cast<QWidget *>(object)->isVisible()) {
        return;
    }
    auto *field = qobject_cast<QLineEdit *>(object);
    if (!field) {
        if (event->type() == QAccessible::Focus) {
            s_focusTold = object;
        }
        passOn(event);
        return;
    }
    switch (event->type()) {
    case QAccessible::Focus:
        s_focusTold = field;
        break;
    case QAccessible::TextCaretMoved:
        // The line edit tells of its caret as it takes the focus, before the focus itself: a
        // screen reader would then take the field as already announced and say nothing.
        if (s_focusTold != field) {
            return;
        }
        break;
    default:
        break;
    }
    if (!TextAccessible::hides(field)) {
        passOn(event);
        return;
    }
    // The line edit puts what was typed in its events, also in a password field: the event
    // passed on in its place carries bullets, with the caret where the field has it.
    const auto passOnMasked = [field](QAccessibleTextCursorEvent &&masked) {
        masked.setCursorPosition(field->cursorPosition());
        passOn(&masked);
    };
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
        passOnMasked(QAccessibleTextInsertEvent(field, inserted->changePosition(),
                                                bullets(field, inserted->textInserted())));
        return;
    }
    case QAccessible::TextRemoved: {
        const auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
        passOnMasked(QAccessibleTextRemoveEvent(field, removed->changePosition(),
                                                bullets(field, removed->textRemoved())));
        return;
    }
    case QAccessible::TextUpdated: {
        const auto *updated = static_cast<QAccessibleTextUpdateEvent *>(event);
        passOnMasked(QAccessibleTextUpdateEvent(field, updated->changePosition(),
                                                bullets(field, updated->textRemoved()),
                                                bullets(field, updated->textInserted())));
        return;
    }
    case QAccessible::ValueChanged:
    case QAccessible::NameChanged:
    case QAccessible::DescriptionChanged:
        // Nothing of a hidden field's value is told; its name is its placeholder.
        if (event->type() == QAccessible::ValueChanged) {
            return;
        }
        break;
    default:
        break;
    }
    passOn(event);
}

void passOn(QAccessibleEvent *event)
{
    if (s_next) {
        s_next(event);
        return;
    }
    // With no handler installed the toolkit hands the event to the desktop's bridge.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(filterEvent);
}

} // namespace

TextAccessible::TextAccessible(QLineEdit *field)
    : QAccessibleWidget(field, QAccessible::EditableText)
{}

QLineEdit *TextAccessible::field() const
{
    return static_cast<QLineEdit *>(widget());
}

QString TextAccessible::shownText(const QLineEdit *field)
{
    return field->echoMode() == QLineEdit::Normal ? field->text() : field->displayText();
}

bool TextAccessible::hides(const QObject *field)
{
    const auto *edit = qobject_cast<const QLineEdit *>(field);
    return edit && edit->echoMode() != QLineEdit::Normal;
}

bool TextAccessible::unitAt(const QString &text, int offset, QAccessible::TextBoundaryType unit,
                            int *start, int *end)
{
    const int length = int(text.size());
    *start = *end = -1;
    if (offset < 0 || offset > length) {
        return false;
    }
    switch (unit) {
    case QAccessible::CharBoundary:
        if (offset == length) {
            *start = *end = length;
        } else {
            segmentOf(cutsOf(text, QTextBoundaryFinder::Grapheme, false), offset, start, end);
        }
        break;
    case QAccessible::WordBoundary:
        segmentOf(cutsOf(text, QTextBoundaryFinder::Word, true), offset, start, end);
        break;
    case QAccessible::SentenceBoundary:
        segmentOf(cutsOf(text, QTextBoundaryFinder::Sentence, false), offset, start, end);
        break;
    default:
        // One line, one paragraph: the whole text.
        *start = 0;
        *end = length;
        break;
    }
    return true;
}

void TextAccessible::installEventFilter()
{
    static const bool installed = [] {
        s_next = QAccessible::installUpdateHandler(filterEvent);
        return true;
    }();
    Q_UNUSED(installed);
}

void *TextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface) {
        return static_cast<QAccessibleTextInterface *>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !field()->isReadOnly();
    state.readOnly = field()->isReadOnly();
    state.selectableText = true;
    state.passwordEdit = hides(field());
    state.focusable = field()->focusPolicy() != Qt::NoFocus;
    return state;
}

QString TextAccessible::text(QAccessible::Text kind) const
{
    switch (kind) {
    case QAccessible::Name: {
        const QString name = QAccessibleWidget::text(kind);
        return name.isEmpty() ? field()->placeholderText() : name;
    }
    case QAccessible::Value:
        return hides(field()) ? QString() : field()->text();
    default:
        return QAccessibleWidget::text(kind);
    }
}

void TextAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && field()->hasSelectedText()) {
        *startOffset = field()->selectionStart();
        *endOffset = field()->selectionEnd();
    }
}

int TextAccessible::selectionCount() const
{
    return field()->hasSelectedText() ? 1 : 0;
}

void TextAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void TextAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0) {
        field()->deselect();
    }
}

void TextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    const int length = characterCount();
    if (selectionIndex != 0 || startOffset < 0 || endOffset < 0 || startOffset > length ||
        endOffset > length) {
        return;
    }
    field()->setSelection(startOffset, endOffset - startOffset);
}

int TextAccessible::cursorPosition() const
{
    return field()->cursorPosition();
}

void TextAccessible::setCursorPosition(int position)
{
    if (position >= 0 && position <= characterCount()) {
        field()->setCursorPosition(position);
    }
}

QString TextAccessible::text(int startOffset, int endOffset) const
{
    const QString shown = shownText(field());
    const int length = int(shown.size());
    // An end of -1 is the end of the text.
    if (endOffset < 0 || endOffset > length) {
        endOffset = length;
    }
    if (startOffset < 0 || startOffset > endOffset) {
        return {};
    }
    return shown.mid(startOffset, endOffset - startOffset);
}

QString TextAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int *startOffset, int *endOffset) const
{
    const QString shown = shownText(field());
    if (offset == CaretOffset) {
        offset = cursorPosition();
    }
    int start = 0;
    int end = 0;
    if (!unitAt(shown, offset, boundaryType, &start, &end)) {
        *startOffset = *endOffset = -1;
        return {};
    }
    if (boundaryType == QAccessible::CharBoundary) {
        start = offset;
    }
    if (start <= 0 || !unitAt(shown, start - 1, boundaryType, startOffset, endOffset)) {
        *startOffset = *endOffset = 0;
        return {};
    }
    return shown.mid(*startOffset, *endOffset - *startOffset);
}

QString TextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int *startOffset, int *endOffset) const
{
    const QString shown = shownText(field());
    const int length = int(shown.size());
    if (offset == CaretOffset) {
        offset = cursorPosition();
    }
    int start = 0;
    int end = 0;
    if (!unitAt(shown, offset, boundaryType, &start, &end)) {
        *startOffset = *endOffset = -1;
        return {};
    }
    if (end >= length || !unitAt(shown, end, boundaryType, startOffset, endOffset)) {
        *startOffset = *endOffset = length;
        return {};
    }
    return shown.mid(*startOffset, *endOffset - *startOffset);
}

QString TextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                     int *startOffset, int *endOffset) const
{
    const QString shown = shownText(field());
    if (offset == CaretOffset) {
        offset = cursorPosition();
    }
    if (!unitAt(shown, offset, boundaryType, startOffset, endOffset)) {
        return {};
    }
    return shown.mid(*startOffset, *endOffset - *startOffset);
}

int TextAccessible::characterCount() const
{
    return int(shownText(field()).size());
}

QRect TextAccessible::characterRect(int offset) const
{
    const QString shown = shownText(field());
    if (offset < 0 || offset >= shown.size()) {
        return {};
    }
    // Where the caret would stand before and after the character.
    QLineEdit *edit = field();
    const QFontMetrics metrics(edit->font());
    int left = -1;
    int right = -1;
    for (int x = 0; x < edit->width() && right < 0; ++x) {
        const int at = edit->cursorPositionAt(QPoint(x, edit->height() / 2));
        if (left < 0 && at >= offset) {
            left = x;
        }
        if (at > offset) {
            right = x;
        }
    }
    if (left < 0) {
        return {};
    }
    if (right < 0) {
        right = std::min(edit->width(), left + metrics.horizontalAdvance(shown.at(offset)));
    }
    const int top = (edit->height() - metrics.height()) / 2;
    return QRect(edit->mapToGlobal(QPoint(left, top)),
                 QSize(std::max(1, right - left), metrics.height()));
}

int TextAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = field()->mapFromGlobal(point);
    if (!field()->rect().contains(local)) {
        return -1;
    }
    return field()->cursorPositionAt(local);
}

void TextAccessible::scrollToSubstring(int startIndex, int)
{
    setCursorPosition(startIndex);
}

QString TextAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    const int length = characterCount();
    if (offset == CaretOffset) {
        offset = cursorPosition();
    }
    if (offset < 0 || offset > length) {
        *startOffset = *endOffset = -1;
    } else {
        *startOffset = 0;
        *endOffset = length;
    }
    return {};
}
