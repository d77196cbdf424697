#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "desktop/export.h"

class QLocalServer;
class QLocalSocket;

// One running instance per user of a program, found by its main window's
// title: the first instance listens on a local socket named after the title
// in the per-user runtime folder (<runtime>/desktop/<title>); a later one
// connects to it, may ask it to bring its window to the front, and ends.
// A lock file beside the socket makes the look-up and the start of
// listening one step, so two programs started at the same moment never both
// become the first.
namespace zq::desktop {

class ZQ_DESKTOP_API SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { First, Second, Failed };

    explicit SingleInstance(const QString& title, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Looks for another instance; becomes the first one (and listens) when
    // there is none. Failed when the runtime folder cannot be used: the
    // program then runs without the single-instance guard. *error tells why.
    Role Claim(QString* error = nullptr);

    // Second instance: asks the first one to show its window normally and
    // bring it to the front. False when it did not answer.
    bool AskFirstToRaise();

    QString SocketPath() const { return path_; }

signals:
    // First instance: another start asked for the window.
    void raiseRequested();

private:
    void OnConnection();

    QString title_;
    QString path_;
    QLocalServer* server_ = nullptr;
    QLocalSocket* other_ = nullptr;
};

}  // namespace zq::desktop
