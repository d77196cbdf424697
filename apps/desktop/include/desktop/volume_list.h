#pragma once

#include <QComboBox>
#include <QIcon>
#include <QString>

#include <array>
#include <vector>

#include "desktop/export.h"

// The drop-down list of the computer's volumes that the copy programs'
// folder dialogs show where a desktop of drive letters would list drives.
// Each mounted, ready volume is one entry: its root folder and its name,
// with a small icon for its kind.
namespace zq::desktop {

enum class VolumeKind { Removable = 0, Fixed = 1, Remote = 2, Optical = 3, Other = 4 };

struct Volume {
    QString root;         // mount point, no trailing "/" except for "/"
    QString displayName;  // the volume's label, else its device
    VolumeKind kind = VolumeKind::Other;
};

// The mounted volumes that hold files a user can choose (pseudo file
// systems such as proc or sysfs left out), ordered by root.
ZQ_DESKTOP_API std::vector<Volume> MountedVolumes();

// The kind of a volume from its file-system type, device and root.
ZQ_DESKTOP_API VolumeKind KindOfVolume(const QString& fileSystemType, const QString& device, const QString& root);

// The root of the listed volume that holds `path` (the longest root that
// is a leading folder of it); empty when none does.
ZQ_DESKTOP_API QString VolumeRootOf(const std::vector<Volume>& volumes, const QString& path);

class ZQ_DESKTOP_API VolumeList : public QComboBox {
    Q_OBJECT
public:
    explicit VolumeList(QWidget* parent = nullptr);

    // Icons for removable, fixed, remote and optical volumes; other kinds
    // show none.
    void SetKindIcons(const std::array<QIcon, 4>& icons) { icons_ = icons; }

    // Fills the list and selects the entry of the volume holding
    // `selectPath` (none when no listed volume holds it).
    void Fill(const std::vector<Volume>& volumes, const QString& selectPath);

    const std::vector<Volume>& volumes() const { return volumes_; }
    // Index of the entry whose volume holds path, -1 for none.
    int IndexFor(const QString& path) const;
    QString RootAt(int index) const;

private:
    std::array<QIcon, 4> icons_;
    std::vector<Volume> volumes_;
};

}  // namespace zq::desktop
