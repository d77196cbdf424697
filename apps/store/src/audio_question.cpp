/*
 * Builds the question shown for a picture and its sound name: the icon, the text from
 * camjob::SoundQuestionText, and four answer buttons in a row underneath. A button, Escape and the
 * close box all go through Answer, which stores answer_ before the dialog finishes, so answer() is
 * read once finished() has been emitted.
 */
#include "audio_question.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "store_strings.h"

namespace zq::store {

AudioQuestion::AudioQuestion(const QIcon& icon, const QString& picturePath, const QString& soundName,
                             QWidget* owner)
    : QDialog(owner) {
    setWindowTitle(Str(IDS_AUDIO_CAPTION));
    setObjectName(QStringLiteral("audioQuestion"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* picture = new QLabel(this);
    picture->setPixmap(icon.pixmap(32, 32));
    const QString text = QString::fromStdString(
        camjob::SoundQuestionText(picturePath.toStdString(), soundName.toStdString()));
    auto* message = new QLabel(text, this);
    message->setObjectName(QStringLiteral("questionText"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setMinimumWidth(360);
    auto* row = new QHBoxLayout;
    // ids[i] and answers[i] pair up by position, so button i shows ids[i] and reports answers[i];
    // Yes, at index 0, is made the default below.
    const int ids[] = {IDS_AUDIO_YES, IDS_AUDIO_ALL_YES, IDS_AUDIO_NEXT, IDS_AUDIO_CANCEL};
    const camjob::SoundAnswer answers[] = {camjob::SoundAnswer::Yes, camjob::SoundAnswer::AllYes, camjob::SoundAnswer::Next, camjob::SoundAnswer::Cancel};
    for (int i = 0; i < 4; ++i) {
        buttons_[i] = new QPushButton(Str(ids[i]), this);
        // With auto-default off, focusing another button does not make it the default, so Enter
        // keeps meaning Yes.
        buttons_[i]->setAutoDefault(false);
        const camjob::SoundAnswer a = answers[i];
        connect(buttons_[i], &QPushButton::clicked, this, [this, a] { Answer(a); });
        row->addWidget(buttons_[i]);
    }
    buttons_[0]->setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setHorizontalSpacing(16);
    grid->addWidget(picture, 0, 0, Qt::AlignTop);
    grid->addWidget(message, 0, 1);
    grid->addLayout(row, 1, 0, 1, 2);
}

// Indexes buttons_ by the answer's numeric value, so it returns the matching button only while the
// enum's values follow the order of answers[] in the constructor.
QPushButton* AudioQuestion::Button(camjob::SoundAnswer a) const { return buttons_[static_cast<int>(a)]; }

void AudioQuestion::Answer(camjob::SoundAnswer a) {
    answer_ = a;
    // Cancel calls the base reject() directly, because the override below calls back into Answer
    // and would recurse.
    if (a == camjob::SoundAnswer::Cancel)
        QDialog::reject();
    else
        accept();
}

// Escape and the close box land here, so they record Cancel just as the Cancel button does.
void AudioQuestion::reject() { Answer(camjob::SoundAnswer::Cancel); }

}  // namespace zq::store
