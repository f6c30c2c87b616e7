#pragma once

#include <QColor>
#include <QScrollBar>

#include <functional>

namespace hollisk::forms {

// What the user did to a scroll bar.
enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };

// A horizontal scroll bar whose every user action is reported to OnScroll,
// which may change the position the thumb then moves to. Position, Min and
// Max set from code never report.
class TScrollBar : public QScrollBar {
    Q_OBJECT

public:
    using ScrollHandler = std::function<void(QObject* Sender, TScrollCode ScrollCode, int& ScrollPos)>;

    explicit TScrollBar(QWidget* parent = nullptr);

    int Position() const { return value(); }
    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    // Each limits the position to the range; a Max below Min is refused.
    void SetPosition(int position);
    void SetMin(int min);
    void SetMax(int max);
    // What a drag of the thumb to `position` does: the thumb goes there,
    // within the range, and OnScroll hears of it as of the drag's release.
    // For a move asked for elsewhere (a typed time, a remote control) that
    // must have the user's effect.
    void ScrollTo(int position);

    // The colour of the track the thumb moves along; invalid for the style's own.
    void SetTrackColor(const QColor& color);
    QColor TrackColor() const { return trackColor_; }

    ScrollHandler OnScroll;

    // How a screen reader says a position, as "1 minute 5 seconds" for a
    // time; empty for the bare number. With one, the position is said in the
    // bar's name, and said again after each change while the bar has the
    // focus, in place of the number.
    using SpokenPosition = std::function<QString(int position)>;
    void SetSpokenPosition(SpokenPosition spoken) { spokenPosition_ = std::move(spoken); }
    const SpokenPosition& SpokenPositionText() const { return spokenPosition_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void report(TScrollCode code);
    void onAction(int action);

    QColor trackColor_;
    SpokenPosition spokenPosition_;
    bool reporting_ = false;
};

} // namespace hollisk::forms
