/*
 * Polls every 10 ms for visible top-level message boxes, records each one's caption, text, icon
 * and buttons, then closes it with the chosen button; texts() returns the recorded texts in order.
 */
#include "message_answer.h"

#include <QApplication>

namespace storetest {

MessageAnswer::MessageAnswer(QMessageBox::StandardButton answer) {
    QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            seen_.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
            box->done(answer);
        }
    });
    timer_.start(10);
}

QStringList MessageAnswer::texts() const {
    QStringList t;
    for (const Seen& s : seen_) t << s.text;
    return t;
}

}  // namespace storetest
