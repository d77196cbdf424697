/*
 * Implements the typed-number rules and the NumberEntry widget that uses them. ReadNumber and
 * StepNumber take the same path: an empty text becomes minValue, AllowedCharacters rejects the
 * text unless it is only ASCII digits, '.' and '-', and LeadingNumber reads a sign and digits from
 * the start. NumberEntry keeps the last accepted value in value_. Leaving the field runs Validate
 * through the event filter, and the arrows run Step; both fall back to value_ when the text is
 * rejected.
 */
#include "number_entry.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace zq::fetch {

namespace {

// A '+' is not allowed here, so "+5" is invalid even though LeadingNumber could read it.
bool AllowedCharacters(const QString& text) {
    for (QChar c : text)
        if (!(c.isDigit() && c.unicode() < 128) && c != u'.' && c != u'-') return false;
    return true;
}

// The leading decimal number of the text, as far as it goes: an optional
// sign, then digits; nothing readable gives 0.
long long LeadingNumber(const QString& text) {
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long v = 0;
    // Reading stops at the first non-digit ("12.7" gives 12, a lone "-" gives 0). Each step is
    // capped at INT_MAX, so "99999999999" reads as 2147483647 and cannot overflow.
    for (; i < text.size() && text[i].isDigit(); ++i) v = std::min<long long>(v * 10 + text[i].digitValue(), INT_MAX);
    return negative ? -v : v;
}

int Digits(int v) {
    int n = 1;
    for (; v >= 10; v /= 10) ++n;
    return n;
}

}  // namespace

bool ReadNumber(const QString& text, int minValue, int maxValue, int* value) {
    // Empty text stands for minValue; with a range of 1..99 it reads as 1.
    const QString t = text.isEmpty() ? QString::number(minValue) : text;
    if (!AllowedCharacters(t)) return false;
    *value = static_cast<int>(std::clamp<long long>(LeadingNumber(t), minValue, maxValue));
    return true;
}

bool StepNumber(const QString& text, int step, int minValue, int maxValue, int* value) {
    const QString t = text.isEmpty() ? QString::number(minValue) : text;
    if (!AllowedCharacters(t)) return false;
    const long long v = LeadingNumber(t) + step;
    *value = v > maxValue ? minValue : v < minValue ? maxValue : static_cast<int>(v);
    return true;
}

NumberEntry::NumberEntry(int value, int minValue, int maxValue, QWidget* parent)
    : QWidget(parent), value_(value), min_(minValue), max_(maxValue) {
    field_ = new QLineEdit(QString::number(value), this);
    field_->setObjectName(QStringLiteral("numberField"));
    // A maxValue of 9999 allows 4 characters; a maxValue of 9 still allows 3.
    field_->setMaxLength(std::max(3, Digits(maxValue)));
    field_->installEventFilter(this);
    up_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("upButton"));
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setObjectName(QStringLiteral("downButton"));
    down_->setArrowType(Qt::DownArrow);
    // Holding an arrow repeats it. With NoFocus, a click leaves the focus in the field, so it
    // triggers no FocusOut validation.
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(16, 11);
    }
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });

    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    arrows->addWidget(up_);
    arrows->addWidget(down_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(field_);
    row->addLayout(arrows);
    // Focusing the widget puts the focus in the field.
    setFocusProxy(field_);
}

bool NumberEntry::Validate() {
    int v = 0;
    const bool valid = ReadNumber(field_->text(), min_, max_, &v);
    // On invalid text, the field is rewritten with the previous value_.
    SetValue(valid ? v : value_);
    return valid;
}

void NumberEntry::SetValue(int v) {
    value_ = v;
    field_->setText(QString::number(v));
}

void NumberEntry::Step(int step) {
    int v = 0;
    // Steps from the field's current text, even if it is not yet validated, not from value_.
    SetValue(StepNumber(field_->text(), step, min_, max_, &v) ? v : value_);
}

bool NumberEntry::eventFilter(QObject* watched, QEvent* event) {
    // The event is still passed on after validation.
    if (watched == field_ && event->type() == QEvent::FocusOut) Validate();
    return QWidget::eventFilter(watched, event);
}

}  // namespace zq::fetch
