#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace zq::fetch {

// The rules of a typed number, apart from any window.
//
// ReadNumber: an empty text reads as minValue; a text of digits, "." and
// "-" only is read as a decimal number from its start (as far as it goes)
// and clamped to minValue..maxValue; any other text is invalid. Returns
// false for an invalid text and leaves *value alone.
bool ReadNumber(const QString& text, int minValue, int maxValue, int* value);

// StepNumber: the text read as above (without clamping) plus step; a
// result above maxValue wraps to minValue, below minValue to maxValue.
// Returns false for an invalid text.
bool StepNumber(const QString& text, int step, int minValue, int maxValue, int* value);

// An edit field with an up-down control beside it, holding a value between
// minValue and maxValue. The field takes as many characters as maxValue
// has digits, at least 3. Leaving the field reads the text (ReadNumber):
// the field then shows the value read, or the previous value when the text
// was invalid. The arrows step by one and wrap around at either end.
class NumberEntry : public QWidget {
    Q_OBJECT
public:
    NumberEntry(int value, int minValue, int maxValue, QWidget* parent = nullptr);

    int value() const { return value_; }
    QLineEdit* field() const { return field_; }
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

    // Reads the field now; false when its text was invalid (the field then
    // shows the previous value again).
    bool Validate();
    // Shows v and takes it as the value, without any check.
    void SetValue(int v);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Step(int step);

    QLineEdit* field_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    int value_;
    int min_;
    int max_;
};

}  // namespace zq::fetch
