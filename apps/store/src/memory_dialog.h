#pragma once

#include <QDialog>

class QRadioButton;

namespace zq::store {

// "Select copy destination memory" for the cameras with internal memory
// and a card: two choices, MEMORY (0) and CARD (1), the current one
// checked. OK accepts with choice(); Cancel, Escape or the close box
// rejects.
class MemoryDialog : public QDialog {
    Q_OBJECT
public:
    explicit MemoryDialog(int currentMemory, QWidget* owner = nullptr);

    int choice() const;
    QRadioButton* memoryButton() const { return memory_; }
    QRadioButton* cardButton() const { return card_; }

private:
    QRadioButton* memory_ = nullptr;
    QRadioButton* card_ = nullptr;
};

}  // namespace zq::store
