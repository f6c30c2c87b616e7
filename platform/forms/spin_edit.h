#pragma once

#include <QAbstractSpinBox>

#include <cstdint>
#include <optional>
#include <utility>

namespace hollisk::forms {

// A one-line whole-number field with up and down buttons.
//
// The text is the value: reading it applies no limits, so while the user
// types the value read is the one typed. The limits apply only when a value
// is written (the buttons, the Up and Down keys, leaving the field).
class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT

public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    // The text read as a signed 32-bit number; any other text reads as MinValue.
    std::int32_t Value() const;
    // Writes the limited value as the text.
    void SetValue(std::int64_t value);

    std::int32_t MinValue() const { return minValue_; }
    std::int32_t MaxValue() const { return maxValue_; }
    // Changing a limit leaves the text alone.
    void SetMinValue(std::int32_t value) { minValue_ = value; }
    void SetMaxValue(std::int32_t value) { maxValue_ = value; }
    std::int32_t Increment() const { return increment_; }

    // With no limits, the range assistive tools are told of, which limits
    // nothing: the values that make sense, where any may be typed.
    std::pair<std::int32_t, std::int32_t> ReportedRange() const { return reportedRange_; }
    void SetReportedRange(std::int32_t min, std::int32_t max) { reportedRange_ = {min, max}; }

    // Equal limits mean none; otherwise below MinValue gives MinValue, else
    // above MaxValue gives MaxValue (so a MaxValue below MinValue wins from
    // MinValue up).
    std::int32_t Limited(std::int64_t value) const;

    // Leading blanks, an optional sign and decimal digits, nothing else.
    static std::optional<std::int32_t> ParseWholeNumber(const QString& text);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool isAcceptedCharacter(QChar c) const;

    std::int32_t minValue_ = 0;
    std::int32_t maxValue_ = 0;
    std::int32_t increment_ = 1;
    std::pair<std::int32_t, std::int32_t> reportedRange_{0, 0};
};

} // namespace hollisk::forms
