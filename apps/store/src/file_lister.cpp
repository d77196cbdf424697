/*
 * Lists matching file names on a thread of its own. The caller numbers each request with Next and
 * queues List, then keeps only the listed answer whose number is still the latest. List checks
 * that number between files, so a listing that has been superseded returns without emitting.
 */
#include "file_lister.h"

#include <QCollator>
#include <QDir>

#include <algorithm>

namespace zq::store {

FileLister::FileLister(std::function<bool(const QString& path)> listable) : listable_(std::move(listable)) {}

QStringList FileLister::MatchingNames(const QString& folder, const QStringList& patterns) {
    // Hidden files are included and folders left out; the sorting is done below with a
    // case-insensitive collator.
    QStringList names = QDir(folder).entryList(patterns, QDir::Files | QDir::Hidden, QDir::NoSort);
    names.removeDuplicates();
    QCollator order;
    order.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return order.compare(a, b) < 0; });
    return names;
}

void FileLister::List(int request, const QString& folder, const QStringList& patterns) {
    if (request != latest_.load()) return;
    const QDir dir(folder);
    QStringList names;
    for (const QString& name : MatchingNames(folder, patterns)) {
        if (request != latest_.load()) return;
        // With no listable function, every matching name is kept.
        if (!listable_ || listable_(dir.filePath(name))) names << name;
    }
    emit listed(request, names);
}

FileListerThread::FileListerThread(std::function<bool(const QString& path)> listable) {
    // The lister has no parent, so it can be moved to the thread; it is deleted there once the
    // thread finishes.
    lister_ = new FileLister(std::move(listable));
    lister_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, lister_, &QObject::deleteLater);
    thread_.start();
}

FileListerThread::~FileListerThread() {
    // Raising the request number first makes a running List return at its next check, so wait()
    // does not sit through a whole listing.
    lister_->Next();
    thread_.quit();
    thread_.wait();
}

}  // namespace zq::store
