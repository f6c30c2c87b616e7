#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QGlyphRun>
#include <QPointer>
#include <QRawFont>
#include <QStaticText>
#include <QWidget>

#include <chrono>

namespace hollisk::forms {

// A text that sizes itself to its text, keeping its left edge, and shows the
// text exactly as set ("&" included). With WordWrap it keeps its width and
// wraps the text within it, its height following.
//
// The position label changes on every pass of the segment loop, so a label
// lays its text out once per change and paints the cached layout; a text of
// digits and number punctuation needs no shaping at all, its glyphs are
// looked up directly. The label paints its own background, so nothing
// beneath it is repainted with it.
//
// A screen reader reads it as static text named by its caption, and is told
// of each new caption, or, with an update interval, of at most one per
// interval, the latest coming at the interval's end.
class TLabel : public QWidget {
    Q_OBJECT

public:
    explicit TLabel(const QString& caption, QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool wrap);

    // The control this label captions: a screen reader names it by the
    // caption.
    QWidget* FocusControl() const { return focusControl_; }
    void SetFocusControl(QWidget* control) { focusControl_ = control; }

    // The shortest time between two captions told to a screen reader; zero
    // tells every one.
    void SetScreenReaderInterval(std::chrono::milliseconds interval) { screenReaderInterval_ = interval; }
    // Tells a screen reader the caption now, if it has not been told it,
    // whatever the interval.
    void AnnounceCaption();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void captionChangedForScreenReader();
    void layOut();
    static bool isNumeric(const QString& text);

    QString caption_;
    bool wordWrap_ = false;
    bool numeric_ = false;
    QStaticText layout_;
    QRawFont rawFont_;
    QGlyphRun numericRun_;
    QSizeF textSize_;

    QPointer<QWidget> focusControl_;
    std::chrono::milliseconds screenReaderInterval_{0};
    QString announced_;
    QElapsedTimer sinceAnnounced_;
    QBasicTimer pendingAnnouncement_;
};

} // namespace hollisk::forms
