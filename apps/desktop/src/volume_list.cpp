/*
 * Lists mounted file systems for a drive combo box, leaving out pseudo file systems, sorts each
 * volume into a kind, and finds the volume that holds a path. MountedVolumes gives the list sorted
 * by root, with one entry per root. VolumeList::Fill shows that list with an icon per kind and
 * selects the volume holding a path; IndexFor and RootAt translate between combo rows and roots.
 */
#include "desktop/volume_list.h"

#include <QStorageInfo>

#include <algorithm>

namespace zq::desktop {

namespace {

bool IsPseudoFileSystem(const QByteArray& type) {
    static const char* const kPseudo[] = {"proc",   "sysfs",     "devtmpfs", "devpts",  "cgroup",     "cgroup2",
                                          "pstore", "securityfs", "debugfs",  "tracefs", "configfs",   "fusectl",
                                          "mqueue", "hugetlbfs", "bpf",      "autofs",  "binfmt_misc", "overlay",
                                          "nsfs",   "efivarfs",  "squashfs", "ramfs",   "rpc_pipefs"};
    return std::any_of(std::begin(kPseudo), std::end(kPseudo), [&](const char* p) { return type == p; });
}

bool IsUnder(const QString& path, const QString& root) {
    // "/" holds every absolute path. Other roots need a whole-component match, so "/mnt/a" holds
    // "/mnt/a/x" but not "/mnt/ab".
    if (root == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

}  // namespace

VolumeKind KindOfVolume(const QString& fileSystemType, const QString& device, const QString& root) {
    static const QStringList kRemote{QStringLiteral("nfs"),  QStringLiteral("nfs4"),  QStringLiteral("cifs"),
                                     QStringLiteral("smb3"), QStringLiteral("smbfs"), QStringLiteral("fuse.sshfs"),
                                     QStringLiteral("9p")};
    static const QStringList kOptical{QStringLiteral("iso9660"), QStringLiteral("udf")};
    // Checked in order and the first match wins, so an nfs share mounted under /mnt/ is Remote,
    // not Removable.
    if (kRemote.contains(fileSystemType) || device.startsWith(QLatin1String("//"))) return VolumeKind::Remote;
    if (kOptical.contains(fileSystemType) || device.startsWith(QLatin1String("/dev/sr"))) return VolumeKind::Optical;
    if (root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/")) ||
        root.startsWith(QLatin1String("/mnt/")))
        return VolumeKind::Removable;
    // tmpfs outside the removable mount places is Other; everything else is Fixed.
    if (fileSystemType == QLatin1String("tmpfs")) return VolumeKind::Other;
    return VolumeKind::Fixed;
}

std::vector<Volume> MountedVolumes() {
    std::vector<Volume> volumes;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
        if (!s.isValid() || !s.isReady() || IsPseudoFileSystem(s.fileSystemType())) continue;
        Volume v;
        v.root = s.rootPath();
        const QString device = QString::fromLocal8Bit(s.device());
        // A volume with no label shows its device name.
        v.displayName = s.name().isEmpty() ? device : s.name();
        v.kind = KindOfVolume(QString::fromLatin1(s.fileSystemType()), device, v.root);
        volumes.push_back(v);
    }
    // Sorting brings equal roots together so that unique keeps one entry per root; the list ends
    // ascending by root.
    std::sort(volumes.begin(), volumes.end(), [](const Volume& a, const Volume& b) { return a.root < b.root; });
    volumes.erase(std::unique(volumes.begin(), volumes.end(),
                              [](const Volume& a, const Volume& b) { return a.root == b.root; }),
                  volumes.end());
    return volumes;
}

QString VolumeRootOf(const std::vector<Volume>& volumes, const QString& path) {
    QString best;
    for (const Volume& v : volumes)
        if (IsUnder(path, v.root) && v.root.size() > best.size()) best = v.root;
    return best;
}

VolumeList::VolumeList(QWidget* parent) : QComboBox(parent) { setIconSize(QSize(16, 16)); }

void VolumeList::Fill(const std::vector<Volume>& volumes, const QString& selectPath) {
    volumes_ = volumes;
    clear();
    for (const Volume& v : volumes_) {
        const int kind = static_cast<int>(v.kind);
        // Kind values below 4 index icons_; any other kind gets an empty icon.
        const QIcon icon = kind < 4 ? icons_[kind] : QIcon();
        // Shows the root and the name, and keeps the root as item data.
        addItem(icon, v.root + QLatin1Char(' ') + v.displayName, v.root);
    }
    // A path on no listed volume gives -1, which leaves no row selected.
    setCurrentIndex(IndexFor(selectPath));
}

int VolumeList::IndexFor(const QString& path) const {
    const QString root = VolumeRootOf(volumes_, path);
    // Rows are in volumes_ order because Fill adds them that way.
    for (int i = 0; i < static_cast<int>(volumes_.size()); ++i)
        if (volumes_[i].root == root) return i;
    return -1;
}

QString VolumeList::RootAt(int i) const {
    return i >= 0 && i < static_cast<int>(volumes_.size()) ? volumes_[i].root : QString();
}

}  // namespace zq::desktop
