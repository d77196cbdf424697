/*
 * Implements the windowless destination rules: folder text is combined and tidied with
 * QDir::cleanPath, and free space comes from a QStorageInfo query.
 */
#include "destination_rules.h"

#include <QDir>
#include <QStorageInfo>

namespace zq::fetch {

QString CombineFolder(const QString& current, const QString& typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty() || text == current) return current;
    if (text.startsWith(QLatin1Char('/'))) return QDir::cleanPath(text);
    // Example: current "/data" and typed "../pics" give "/data/../pics", which cleans to "/pics".
    const QString base = current.endsWith(QLatin1Char('/')) ? current : current + QLatin1Char('/');
    return QDir::cleanPath(base + text);
}

bool IsRootFolder(const QString& folder) { return folder == QLatin1String("/"); }

uint64_t FreeKilobytes(const QString& folder) {
    if (folder.isEmpty()) return 0;
    const QStorageInfo info(folder);
    // A volume whose total size is not positive is treated like one that cannot be asked.
    if (!info.isValid() || !info.isReady() || info.bytesTotal() <= 0) return 0;
    return static_cast<uint64_t>(info.bytesAvailable()) / 1024;
}

}  // namespace zq::fetch
