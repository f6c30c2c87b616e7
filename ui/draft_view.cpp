/*
 * Keeps the draft's lines and the text blocks that show them in step: block i of the document is
 * lines_[i], so a word's offsets become a cursor and a clicked block becomes a DraftLine. Marking
 * rebuilds the extra selections from a time range, which is stored so that lines added later are
 * marked too. Enter and a plain click meet in chooseLine, which emits LineChosen.
 */
#include "ui/draft_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>

namespace hollisk::ui {

DraftView::DraftView(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // The caret moves as in a document, for the screen reader to follow.
    setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    setTabChangesFocus(true);
    setUndoRedoEnabled(false);
}

void DraftView::SetLines(const std::vector<DraftLine>& lines)
{
    lines_.clear();
    clear();
    AddLines(lines);
}

void DraftView::AddLines(const std::vector<DraftLine>& lines)
{
    for (const DraftLine& line : lines) {
        lines_.push_back(line);
        // Makes one block per line, which Mark and chooseLine count on; a line break inside the
        // text would shift the numbers of the blocks after it.
        appendPlainText(line.text);
    }
    // The new lines may hold words of the range marked last.
    Mark(markedFromMs_, markedToMs_);
}

void DraftView::Mark(std::int64_t fromMs, std::int64_t toMs)
{
    markedFromMs_ = fromMs;
    markedToMs_ = toMs;
    QList<QTextEdit::ExtraSelection> marks;
    QTextCharFormat marked;
    // Not the selection's colours: the caret's selection stays its own.
    marked.setBackground(QColor(255, 224, 102));
    marked.setForeground(QColor(0, 0, 0));
    QTextBlock first;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const QTextBlock block = document()->findBlockByNumber(static_cast<int>(i));
        for (const DraftLine::Word& word : lines_[i].words) {
            if (!WordWithin(word.start, word.end, fromMs, toMs))
                continue;
            QTextCursor cursor(block);
            cursor.setPosition(block.position() + word.from);
            // Offsets 4 to 9 in a block that starts at 100 select 104 to 109.
            cursor.setPosition(block.position() + word.to, QTextCursor::KeepAnchor);
            marks.push_back({cursor, marked});
            if (!first.isValid())
                first = block;
        }
    }
    setExtraSelections(marks);
    if (first.isValid())
        keepInView(first);
}

QStringList DraftView::MarkedWords() const
{
    QStringList words;
    for (const QTextEdit::ExtraSelection& mark : extraSelections())
        words.push_back(mark.cursor.selectedText());
    return words;
}

void DraftView::keepInView(const QTextBlock& block)
{
    const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
    if (box.top() >= 0 && box.bottom() <= viewport()->height())
        return;
    // The scroll bar counts lines: the line before stays in view, to read on from.
    verticalScrollBar()->setValue(std::max(0, block.firstLineNumber() - 1));
}

void DraftView::keyPressEvent(QKeyEvent* event)
{
    // The keypad's Enter carries KeypadModifier, so that one is masked out; with Ctrl, Shift or
    // Alt the key goes on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        chooseLine(textCursor().blockNumber());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DraftView::mouseReleaseEvent(QMouseEvent* event)
{
    // First, so that the selection is settled before it is asked about.
    QPlainTextEdit::mouseReleaseEvent(event);
    // A click, not a drag to select words to copy.
    if (event->button() == Qt::LeftButton && !textCursor().hasSelection())
        chooseLine(cursorForPosition(event->position().toPoint()).blockNumber());
}

void DraftView::chooseLine(int blockNumber)
{
    // An empty document still has a block 0, with no line behind it.
    if (blockNumber >= 0 && static_cast<std::size_t>(blockNumber) < lines_.size())
        Q_EMIT LineChosen(lines_[static_cast<std::size_t>(blockNumber)]);
}

} // namespace hollisk::ui
