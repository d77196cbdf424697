#pragma once

#include <QObject>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

// Finds the files of a folder that the picker lists, off the windows'
// thread: telling a file's kind reads it, and a folder of large pictures
// would otherwise freeze the picker while it is listed.
namespace zq::store {

class FileLister : public QObject {
    Q_OBJECT
public:
    // listable is called on the lister's thread.
    explicit FileLister(std::function<bool(const QString& path)> listable);

    // Numbers a new request; a request that is not the newest any more
    // stops early and its answer is to be dropped. Any thread.
    int Next() { return ++latest_; }
    int latest() const { return latest_.load(); }

    // The names in folder matching one of the patterns (without regard to
    // case), sorted by name without regard to case, without listing.
    static QStringList MatchingNames(const QString& folder, const QStringList& patterns);

public slots:
    void List(int request, const QString& folder, const QStringList& patterns);

signals:
    void listed(int request, const QStringList& names);

private:
    std::function<bool(const QString& path)> listable_;
    std::atomic<int> latest_{0};
};

// The lister on its own thread, started at construction; destroying it
// stops a listing in progress and waits for the thread.
class FileListerThread {
public:
    explicit FileListerThread(std::function<bool(const QString& path)> listable);
    ~FileListerThread();
    FileListerThread(const FileListerThread&) = delete;
    FileListerThread& operator=(const FileListerThread&) = delete;

    FileLister* lister() const { return lister_; }

private:
    QThread thread_;
    FileLister* lister_ = nullptr;
};

}  // namespace zq::store
