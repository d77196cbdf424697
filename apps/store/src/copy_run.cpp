/*
 * Drives one copy run as a chain of queued requests to the worker and the answers it sends back.
 * Start asks for a count, Counted checks the batch and asks for the session to open, Opened either
 * asks for a destination memory or goes straight to Send, and Sent reports the outcome; every path
 * ends in Stop, which emits finished. Each answer handler returns at once unless running_ is set,
 * so answers arriving after Stop are dropped. The windows are held in QPointers that turn null
 * when a window is deleted.
 */
#include "copy_run.h"

#include <QApplication>
#include <QFileInfo>
#include <QMetaObject>

#include "audio_question.h"
#include "camjob/results.h"
#include "copy_result.h"
#include "desktop/messages.h"
#include "memory_dialog.h"
#include "progress_window.h"
#include "settings/connection.h"
#include "store_strings.h"
#include "upload_worker.h"

namespace zq::store {

CopyRun::CopyRun(UploadWorker* worker, const Settings& settings, QWidget* owner, QObject* parent)
    : QObject(parent), worker_(worker), settings_(settings), owner_(owner) {
    connect(worker_, &UploadWorker::counted, this, &CopyRun::Counted);
    connect(worker_, &UploadWorker::opened, this, &CopyRun::Opened);
    connect(worker_, &UploadWorker::memorySelected, this, &CopyRun::MemorySelected);
    connect(worker_, &UploadWorker::fileBegins, this, &CopyRun::FileBegins);
    // Progress is forwarded only while the progress window exists, which is from Send until Sent.
    connect(worker_, &UploadWorker::fileProgress, this, [this](int percent) {
        if (progress_) progress_->SetPercent(percent);
    });
    connect(worker_, &UploadWorker::soundQuestion, this, &CopyRun::AskAudio);
    connect(worker_, &UploadWorker::sent, this, &CopyRun::Sent);
}

// Deleting a null QPointer does nothing, so only windows still up are closed; the cursor is popped
// only if Send pushed it and Sent did not already pop it.
CopyRun::~CopyRun() {
    delete question_;
    delete memory_;
    delete progress_;
    delete connecting_;
    if (busyCursor_) QApplication::restoreOverrideCursor();
}

void CopyRun::Start(const QStringList& paths) {
    paths_ = paths;
    // An empty batch emits finished(0) without setting running_ or touching the worker.
    if (paths_.isEmpty()) {
        emit finished(0);
        return;
    }
    running_ = true;
    // Queued so that Count runs on the worker's thread; the paths and the model code are copied
    // into the call.
    QMetaObject::invokeMethod(
        worker_, [w = worker_, paths, code = settings_.params.ModelCode] { w->Count(paths, code); },
        Qt::QueuedConnection);
}

void CopyRun::Message(int id, const QString& arg) {
    QString text = Str(id);
    // Replaces the first % and the single character after it. Example: a text ending in %s with
    // arg /pics/ ends in /pics/. A null arg leaves the text as it is.
    if (!arg.isNull()) text.replace(text.indexOf(QLatin1Char('%')), 2, arg);
    desktop::ShowMessage(owner_, Str(IDS_TITLE), text, QMessageBox::Critical);
}

void CopyRun::Counted(const CountAnswer& answer) {
    if (!running_) return;
    if (!answer.ok) {
        Message(IDS_NO_IMAGE_LIBRARY);
        Stop(0);
        return;
    }
    const int unsendable = answer.unsendable;
    precounted_ = unsendable;
    // Example: with 5 paths and 5 unsendable the run stops with a message; with 2 unsendable the
    // user is asked, with %d read as 2, whether to go on with the other 3.
    if (unsendable == paths_.size()) {
        Message(IDS_NO_WRITABLE_FILES);
        Stop(0);
        return;
    }
    if (unsendable > 0) {
        const QString question = Str(IDS_SKIP_PROTECTED).replace(QLatin1String("%d"), QString::number(unsendable));
        if (desktop::ShowMessage(owner_, Str(IDS_TITLE), question, QMessageBox::Critical,
                                 QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
            Stop(0);
            return;
        }
    }
    // The connecting window stays up until Opened or Stop deletes it.
    connecting_ = new desktop::ConnectingWindow(settings_.icon, Str(IDS_TITLE), Str(IDS_CONNECTING1),
                                               Str(IDS_CONNECTING2), owner_);
    connecting_->ShowCentred();
    QMetaObject::invokeMethod(
        worker_, [w = worker_, p = settings_.params] { w->Open(p); }, Qt::QueuedConnection);
}

void CopyRun::Opened(const OpenAnswer& answer) {
    if (!running_) return;
    delete connecting_;
    if (!answer.opened) {
        if (answer.message != 0) {
            QString text = Str(answer.message);
            // Example: port number 3 asks for advice about COM3, and any advice follows the text
            // after a blank line. A message id of 0 shows nothing, but the run still stops with
            // the result.
            const std::string advice =
                settings::PortPermissionAdvice("COM" + std::to_string(settings_.params.PortNumber));
            if (!advice.empty()) text += QStringLiteral("\n\n") + QString::fromStdString(advice);
            desktop::ShowMessage(owner_, Str(IDS_TITLE), text, QMessageBox::Critical);
        }
        Stop(answer.result);
        return;
    }
    typeCode_ = answer.typeCode;
    currentMemory_ = answer.currentMemory;
    // Only type codes 7 and 8 go through the memory choice; every other type sends at once.
    if (typeCode_ == 7 || typeCode_ == 8) {
        AskMemory();
        return;
    }
    Send();
}

void CopyRun::AskMemory() {
    memory_ = new MemoryDialog(currentMemory_, owner_);
    // open() shows the dialog window-modal without blocking; it deletes itself on close, and
    // MemoryChosen handles its finished signal.
    memory_->setAttribute(Qt::WA_DeleteOnClose);
    connect(memory_, &QDialog::finished, this, &CopyRun::MemoryChosen);
    memory_->open();
}

void CopyRun::MemoryChosen(int result) {
    if (!running_ || !memory_) return;
    // The choice is read before the pointer is cleared, and clearing it keeps BringToFront and the
    // destructor away from a dialog that is about to delete itself.
    const int choice = memory_->choice();
    memory_ = nullptr;
    if (result != QDialog::Accepted) {
        // The session is open at this point, so a cancel asks the worker to close it before the
        // run stops as cancelled.
        QMetaObject::invokeMethod(worker_, &UploadWorker::Close, Qt::QueuedConnection);
        Stop(camjob::result::kCancelled);
        return;
    }
    // The camera hears of the memory only when the choice changes it.
    if (choice == currentMemory_) {
        Send();
        return;
    }
    QMetaObject::invokeMethod(
        worker_, [w = worker_, choice] { w->SelectMemory(choice); }, Qt::QueuedConnection);
}

void CopyRun::MemorySelected(const MemoryAnswer& answer) {
    if (!running_) return;
    // currentMemory_ takes what the camera reported, so a repeated question starts from it; a
    // failed selection keeps asking until it succeeds or is cancelled.
    currentMemory_ = answer.memory;
    if (!answer.ok) {
        Message(IDS_MEMORY_FAILED);
        AskMemory();
        return;
    }
    Send();
}

void CopyRun::Send() {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // This flag makes the pushed cursor get popped exactly once, either in Sent or in the
    // destructor.
    busyCursor_ = true;
    progress_ = new ProgressWindow(owner_);
    progress_->SetFile(1, static_cast<int>(paths_.size()));
    // Cancel is called directly rather than queued: a queued call would reach the worker only
    // after its thread returned to its event loop.
    connect(progress_, &ProgressWindow::cancelRequested, this, [this] { worker_->Cancel(); });
    progress_->show();
    SendRequest r;
    r.paths = paths_;
    r.precounted = precounted_;
    r.thumbnails = settings_.thumbnails;
    QMetaObject::invokeMethod(
        worker_, [w = worker_, r] { w->Send(r); }, Qt::QueuedConnection);
}

void CopyRun::FileBegins(int index, int count) {
    if (progress_) progress_->SetFile(index, count);
}

void CopyRun::AskAudio(const QString& picture, const QString& sound) {
    // While the progress window is up the question is parented to it, so the question stays above
    // it.
    QWidget* parent = progress_ ? static_cast<QWidget*>(progress_) : owner_.data();
    question_ = new AudioQuestion(settings_.icon, picture, sound, parent);
    question_->setAttribute(Qt::WA_DeleteOnClose);
    // The answer is read as the dialog finishes and, like Cancel, passed straight to the worker
    // instead of being queued.
    connect(question_, &QDialog::finished, this, [this, q = question_.data()] { worker_->AnswerSound(q->answer()); });
    question_->open();
}

void CopyRun::Sent(const SendAnswer& answer) {
    if (!running_) return;
    delete question_;
    delete progress_;
    if (busyCursor_) {
        QApplication::restoreOverrideCursor();
        busyCursor_ = false;
    }
    // At most one of these three messages appears, chosen in this order: an unreachable folder, a
    // stated reason for the abort, then the result's own message. Example: /media/card/a.jpg names
    // the folder /media/card/, while /a.jpg names /, which is left as it is.
    if (answer.folderUnreachable) {
        const QString folder = QFileInfo(answer.unreachablePath).path();
        Message(IDS_CANNOT_ACCESS, folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    } else if (answer.aborted && !answer.abortMessage.isEmpty()) {
        desktop::ShowMessage(owner_, Str(IDS_TITLE), answer.abortMessage, QMessageBox::Critical);
    } else if (const int id = ResultMessage(answer.result)) {
        Message(id);
    }
    // Unexpectedly skipped files are reported as a separate message, and only when the result's
    // code is 0.
    if (camjob::Code(answer.result) == 0 && answer.unexpectedSkips > 0)
        Message(IDS_NOT_COPIED, QString::number(answer.unexpectedSkips));
    Stop(answer.result);
}

void CopyRun::Stop(uint32_t result) {
    // running_ is cleared first so later worker answers are ignored; the connecting window is
    // removed here too, for runs stopped before Opened.
    running_ = false;
    delete connecting_;
    emit finished(result);
}

void CopyRun::BringToFront() {
    // The question comes first because it sits above the progress window; only the first window
    // still up is raised.
    for (QWidget* w : {static_cast<QWidget*>(question_.data()), static_cast<QWidget*>(memory_.data()),
                       static_cast<QWidget*>(progress_.data()), static_cast<QWidget*>(connecting_.data())}) {
        if (w) {
            w->raise();
            w->activateWindow();
            return;
        }
    }
}

}  // namespace zq::store
