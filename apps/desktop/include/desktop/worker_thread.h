#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

namespace zq::desktop {

// A worker object on a thread of its own, as the copy programs keep their
// camera session off the user-interface thread. The thread starts at
// construction. Destruction runs the worker's Close() on the worker's
// thread and waits for it, so the session ends on the thread that opened
// it; then the thread ends and deletes the worker. Worker is a QObject with
// a slot Close(); the worker belongs to the thread, worker() lends it out
// for queued calls and connections.
template <class Worker>
class WorkerThread {
public:
    template <class... Args>
    explicit WorkerThread(Args&&... args) : worker_(new Worker(std::forward<Args>(args)...)) {
        worker_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
        thread_.start();
    }
    ~WorkerThread() {
        QMetaObject::invokeMethod(worker_, &Worker::Close, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    Worker* worker() const { return worker_; }

private:
    QThread thread_;
    Worker* worker_;
};

}  // namespace zq::desktop
