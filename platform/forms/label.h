#pragma once

#include <QGlyphRun>
#include <QRawFont>
#include <QStaticText>
#include <QWidget>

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
class TLabel : public QWidget {
    Q_OBJECT

public:
    explicit TLabel(const QString& caption, QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool wrap);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layOut();
    static bool isNumeric(const QString& text);

    QString caption_;
    bool wordWrap_ = false;
    bool numeric_ = false;
    QStaticText layout_;
    QRawFont rawFont_;
    QGlyphRun numericRun_;
    QSizeF textSize_;
};

} // namespace hollisk::forms
