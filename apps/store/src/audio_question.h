#pragma once

#include <QDialog>
#include <QIcon>

#include "camjob/prepare.h"

class QPushButton;

namespace zq::store {

// "Confirm audio": a picture names a sound file the camera cannot play.
// Yes sends the picture alone, All yes does so for the rest of the batch
// without asking again, Next skips the picture, Cancel (also Escape and
// the close box) ends the run. The answer is answer() once finished.
class AudioQuestion : public QDialog {
    Q_OBJECT
public:
    AudioQuestion(const QIcon& icon, const QString& picturePath, const QString& soundName, QWidget* owner = nullptr);

    camjob::SoundAnswer answer() const { return answer_; }
    QPushButton* Button(camjob::SoundAnswer a) const;

    void reject() override;

private:
    void Answer(camjob::SoundAnswer a);

    camjob::SoundAnswer answer_ = camjob::SoundAnswer::Cancel;
    QPushButton* buttons_[4] = {};
};

}  // namespace zq::store
