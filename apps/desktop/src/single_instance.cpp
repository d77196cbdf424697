/*
 * Lets only one instance per title act as first. Under a lock file, Claim connects to a local
 * socket named after the title and becomes Second if something answers, or else listens there
 * itself as First. A second instance calls AskFirstToRaise to send a raise line; the first emits
 * raiseRequested for each such line and answers so the sender knows it arrived. Claim must run
 * before the other methods.
 */
#include "desktop/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <string>

#include "platform/runtime.h"

namespace zq::desktop {

namespace {

constexpr int kAnswerTimeoutMs = 3000;
constexpr int kLockTimeoutMs = 10000;
constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaiseAnswer[] = "ok\n";

}  // namespace

SingleInstance::SingleInstance(const QString& title, QObject* parent) : QObject(parent), title_(title) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::Claim(QString* error) {
    std::string dir;
    std::string err;
    if (!platform::RuntimeSubdir("desktop", &dir, &err)) {
        if (error) *error = QString::fromStdString(err);
        return Role::Failed;
    }
    QString name = title_;
    // A slash would put the socket in a subfolder, so a title "A/B" gives the name "A_B".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    path_ = QString::fromStdString(dir) + QLatin1Char('/') + name;

    // The lock covers the connect-or-listen steps so that two instances starting together cannot
    // both become first. It is released when lock goes out of scope at return.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockTimeoutMs)) {
        if (error) *error = QStringLiteral("cannot lock %1.lock").arg(path_);
        return Role::Failed;
    }

    other_ = new QLocalSocket(this);
    other_->connectToServer(path_);
    if (other_->waitForConnected(kAnswerTimeoutMs)) return Role::Second;
    delete other_;
    other_ = nullptr;

    // Nobody answers: whatever socket file is there was left by an instance
    // that ended without removing it.
    QLocalServer::removeServer(path_);
    server_ = new QLocalServer(this);
    // Only the same user may connect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        if (error) *error = server_->errorString();
        delete server_;
        server_ = nullptr;
        return Role::Failed;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
    return Role::First;
}

bool SingleInstance::AskFirstToRaise() {
    if (!other_) return false;
    other_->write(kRaiseRequest);
    if (!other_->waitForBytesWritten(kAnswerTimeoutMs)) return false;
    // Reads until a whole line arrives; false if any single wait passes kAnswerTimeoutMs.
    while (!other_->canReadLine()) {
        if (!other_->waitForReadyRead(kAnswerTimeoutMs)) return false;
    }
    // The answer must be exactly the "ok" line.
    return other_->readLine() == kRaiseAnswer;
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        // Each peer deletes itself once the other side disconnects.
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            while (peer->canReadLine()) {
                // Any other line is read and ignored.
                if (peer->readLine() == kRaiseRequest) {
                    emit raiseRequested();
                    peer->write(kRaiseAnswer);
                    peer->flush();
                }
            }
        });
    }
}

}  // namespace zq::desktop
