#pragma once

#include "ui/draft_lines.h"

#include <QPlainTextEdit>

#include <cstdint>
#include <vector>

namespace hollisk::ui {

// The draft as lines "[hh:mm:ss] text", read-only but with a caret, so that
// a screen reader reads it line by line. The words of the segment sounding
// are marked and kept in view without moving the caret, so nothing is read
// out as the loop runs. Enter on a line, or a click on it, chooses it.
class DraftView : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit DraftView(QWidget* parent);

    // Shows `lines` in place of what was shown.
    void SetLines(const std::vector<DraftLine>& lines);
    // Adds lines at the end, where the caret and the view stay.
    void AddLines(const std::vector<DraftLine>& lines);
    // Marks the words inside [fromMs, toMs) and scrolls to the first of them
    // if it is out of view; an empty range marks none.
    void Mark(std::int64_t fromMs, std::int64_t toMs);
    // The texts of the words marked, in order.
    QStringList MarkedWords() const;
    const std::vector<DraftLine>& Lines() const { return lines_; }

Q_SIGNALS:
    void LineChosen(const DraftLine& line);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void chooseLine(int blockNumber);
    void keepInView(const QTextBlock& block);

    std::vector<DraftLine> lines_;
    std::int64_t markedFromMs_ = 0;
    std::int64_t markedToMs_ = 0;
};

} // namespace hollisk::ui
