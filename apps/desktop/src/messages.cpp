/*
 * Keeps the program's texts in a table looked up by numeric id, and shows message boxes that
 * return the button the user pressed.
 */
#include "desktop/messages.h"

namespace zq::desktop {

StringTable::StringTable(std::initializer_list<StringEntry> entries) {
    for (const auto& e : entries) texts_.emplace(e.id, QString::fromUtf8(e.text));
}

QString StringTable::Text(int id) const {
    auto it = texts_.find(id);
    // An id with no entry gives "#" and the id, e.g. 530 gives "#530", so a missing text still
    // shows up.
    return it == texts_.end() ? QStringLiteral("#%1").arg(id) : it->second;
}

QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                                        QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setObjectName(QStringLiteral("zqMessageBox"));
    // Plain text, so the message is shown as written and never read as markup.
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace zq::desktop
