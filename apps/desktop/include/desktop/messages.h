#pragma once

#include <QMessageBox>
#include <QString>

#include <initializer_list>
#include <map>

#include "desktop/export.h"

// Every text a program shows is kept in its own string table under a
// number, as the programs' documentation refers to them. Message boxes show
// these texts exactly, with the caption and icon the program names.
namespace zq::desktop {

struct StringEntry {
    int id;
    const char* text;  // UTF-8
};

class ZQ_DESKTOP_API StringTable {
public:
    StringTable(std::initializer_list<StringEntry> entries);

    // The text of string id. An id missing from the table is a programming
    // error: it gives "#<id>" so the gap shows on screen instead of an empty
    // control.
    QString Text(int id) const;
    bool Has(int id) const { return texts_.count(id) != 0; }

private:
    std::map<int, QString> texts_;
};

// Shows a modal message box and returns the button pressed. The box's
// objectName is "zqMessageBox", which tests use to find and answer it.
ZQ_DESKTOP_API QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                                                       QMessageBox::Icon icon,
                                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok);

}  // namespace zq::desktop
