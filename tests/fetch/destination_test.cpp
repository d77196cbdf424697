// The destination dialog: how typed folders combine, the checks on OK, the
// folder list and the volume list.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "desktop/folder_list.h"
#include "desktop/volume_list.h"
#include "destination_dialog.h"
#include "destination_rules.h"
#include "fetch_strings.h"
#include "qt_test_env.h"
#include "settings/ini.h"

namespace zq::fetch {
namespace {

// One combining case: a name that also becomes the test suffix, the dialog's current folder, the
// text typed, and the folder expected.
struct CombineCase {
    const char* name;
    const char* current;
    const char* typed;
    const char* expected;
};

// googletest prints only the case name on failure instead of dumping the struct's bytes.
void PrintTo(const CombineCase& c, std::ostream* os) { *os << c.name; }

class Combine : public ::testing::TestWithParam<CombineCase> {};

TEST_P(Combine, TypedTextNamesTheFolder) {
    const CombineCase& c = GetParam();
    EXPECT_EQ(CombineFolder(QString::fromUtf8(c.current), QString::fromUtf8(c.typed)).toStdString(), c.expected);
}

// The name generator turns each row into a test such as
// Folders/Combine.TypedTextNamesTheFolder/Relative. The rows cover relative, absolute,
// blank-padded, whitespace-only, ".." and trailing-slash input.
INSTANTIATE_TEST_SUITE_P(
    Folders, Combine,
    ::testing::Values(CombineCase{"Relative", "/home/u/A", "sub", "/home/u/A/sub"},
                      CombineCase{"RelativeBelowRoot", "/", "sub", "/sub"},
                      CombineCase{"Absolute", "/home/u/A", "/srv/x", "/srv/x"},
                      CombineCase{"Blanks", "/home/u/A", "  sub  ", "/home/u/A/sub"},
                      CombineCase{"Empty", "/home/u/A", "   ", "/home/u/A"},
                      CombineCase{"Unchanged", "/home/u/A", "/home/u/A", "/home/u/A"},
                      CombineCase{"DotDotStepsUp", "/home/u/A", "../B", "/home/u/B"},
                      CombineCase{"TrailingSlash", "/home/u/A", "sub/", "/home/u/A/sub"},
                      CombineCase{"Nested", "/home/u/A", "x/y", "/home/u/A/x/y"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DestinationRules, OnlyTheRootPassesWithoutChecksAndFreeSpaceIsReported) {
    EXPECT_TRUE(IsRootFolder(QStringLiteral("/")));
    EXPECT_FALSE(IsRootFolder(QStringLiteral("/home")));
    // An empty path reports 0 KB free, while the temporary folder must report some space.
    EXPECT_EQ(FreeKilobytes(QString()), 0u);
    EXPECT_GT(FreeKilobytes(QDir::tempPath()), 0u);
}

TEST(VolumeList, KindsFollowTheFileSystemAndTheMountPoint) {
    using desktop::KindOfVolume;
    using desktop::VolumeKind;
    // KindOfVolume takes the file-system type, the device and the mount point. The cases cover
    // network file systems, optical media, a vfat card under /media, ext4 at / and tmpfs.
    EXPECT_EQ(KindOfVolume(QStringLiteral("nfs4"), QStringLiteral("srv:/x"), QStringLiteral("/net")),
              VolumeKind::Remote);
    EXPECT_EQ(KindOfVolume(QStringLiteral("cifs"), QStringLiteral("//srv/share"), QStringLiteral("/mnt/s")),
              VolumeKind::Remote);
    EXPECT_EQ(KindOfVolume(QStringLiteral("iso9660"), QStringLiteral("/dev/sr0"), QStringLiteral("/media/cd")),
              VolumeKind::Optical);
    EXPECT_EQ(KindOfVolume(QStringLiteral("vfat"), QStringLiteral("/dev/sdb1"), QStringLiteral("/media/u/CARD")),
              VolumeKind::Removable);
    EXPECT_EQ(KindOfVolume(QStringLiteral("ext4"), QStringLiteral("/dev/sda2"), QStringLiteral("/")),
              VolumeKind::Fixed);
    EXPECT_EQ(KindOfVolume(QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), QStringLiteral("/run")),
              VolumeKind::Other);

    const std::vector<desktop::Volume> volumes{{QStringLiteral("/"), {}, VolumeKind::Fixed},
                                               {QStringLiteral("/media/u/CARD"), {}, VolumeKind::Removable}};
    // The mount point must match whole path components: /media/u/CARDS is not under /media/u/CARD,
    // so it falls back to /. Paths outside every other volume also fall back to /.
    EXPECT_EQ(desktop::VolumeRootOf(volumes, QStringLiteral("/media/u/CARD/DCIM")), QStringLiteral("/media/u/CARD"));
    EXPECT_EQ(desktop::VolumeRootOf(volumes, QStringLiteral("/media/u/CARDS")), QStringLiteral("/"));
    EXPECT_EQ(desktop::VolumeRootOf(volumes, QStringLiteral("/home")), QStringLiteral("/"));
}

class DestinationDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // canonicalPath resolves symbolic links in the temporary path, so the expected paths
        // compare equal to the ones the dialog builds.
        root_ = QDir(dir_.path()).canonicalPath();
        // Four subfolders of pics; the tests below rely on that count and on the names' first
        // letters.
        for (const char* sub : {"pics", "pics/alpha", "pics/beta", "pics/Apple", "pics/gamma"})
            ASSERT_TRUE(QDir(root_).mkpath(QString::fromLatin1(sub)));
        // The settings file lives inside the temporary folder, so each test starts without stored
        // choices.
        settings_ = (root_ + QStringLiteral("/dcctrl.dat")).toStdString();
    }

    // Every dialog gets the temporary root as its home folder and the test's own settings file.
    DestinationDialog::Options Options(const QString& folder) const {
        DestinationDialog::Options o;
        o.folder = folder;
        o.homeFolder = root_;
        o.settingsPath = settings_;
        return o;
    }

    // Presses OK; true when the dialog closed.
    static bool PressOk(DestinationDialog& d) {
        // accept() runs the dialog's OK checks; result() is Accepted only if those checks let it
        // close.
        d.accept();
        return d.result() == QDialog::Accepted;
    }

    QTemporaryDir dir_;
    QString root_;
    std::string settings_;
};

TEST_F(DestinationDialogTest, OpensOnTheFolderWithItsPathAndSubfolders) {
    DestinationDialog d(Options(root_ + QStringLiteral("/pics")));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Selection of folders to be copied"));
    EXPECT_EQ(d.currentFolder(), root_ + QStringLiteral("/pics"));
    EXPECT_EQ(d.folderField()->text(), root_ + QStringLiteral("/pics"));
    desktop::FolderList* list = d.folderList();
    // The path from the volume root down, then the subfolders in name order.
    const int pathEntries = list->count() - 4;
    ASSERT_GE(pathEntries, 2);
    EXPECT_EQ(list->item(pathEntries - 1)->text(), QStringLiteral("pics"));
    EXPECT_EQ(list->currentRow(), pathEntries - 1);
    QStringList subfolders;
    for (int i = pathEntries; i < list->count(); ++i) {
        subfolders << list->item(i)->text();
        EXPECT_FALSE(list->item(i)->data(desktop::FolderList::OnPathRole).toBool());
        // Subfolders are not on the path, and they sit one level below the last path entry; their
        // level equals the number of path entries.
        EXPECT_EQ(list->item(i)->data(desktop::FolderList::LevelRole).toInt(), pathEntries);
    }
    // Apple sorts before alpha, so the order compares character codes, uppercase first, rather
    // than ignoring case.
    EXPECT_EQ(subfolders, (QStringList{QStringLiteral("Apple"), QStringLiteral("alpha"), QStringLiteral("beta"),
                                       QStringLiteral("gamma")}));
    EXPECT_TRUE(d.freeSpace()->text().endsWith(QStringLiteral(" KB")));
    EXPECT_GE(d.volumeList()->currentIndex(), 0);
}

TEST_F(DestinationDialogTest, AMissingStartFolderOpensTheHomeFolder) {
    DestinationDialog d(Options(root_ + QStringLiteral("/gone")));
    // A start folder that does not exist opens homeFolder instead.
    EXPECT_EQ(d.currentFolder(), root_);
}

TEST_F(DestinationDialogTest, TypingALetterMovesToTheNextMatchingFolderWithoutWrapping) {
    DestinationDialog d(Options(root_ + QStringLiteral("/pics")));
    desktop::FolderList* list = d.folderList();
    const int first = list->count() - 4;
    // Each letter moves to the next item below the current one whose name starts with it in either
    // case: Apple, then alpha. A third A finds nothing further down and stays put.
    QTest::keyClick(list, Qt::Key_A);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Apple"));
    QTest::keyClick(list, Qt::Key_A);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("alpha"));
    QTest::keyClick(list, Qt::Key_A);  // nothing after alpha starts with a
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("alpha"));
    QTest::keyClick(list, Qt::Key_G);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("gamma"));
    // The search never wraps back up into the path entries.
    EXPECT_GT(list->currentRow(), first);
    // Enter opens it.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(d.currentFolder(), root_ + QStringLiteral("/pics/gamma"));
    EXPECT_EQ(d.folderField()->text(), root_ + QStringLiteral("/pics/gamma"));
}

TEST_F(DestinationDialogTest, ARelativeFolderIsCreatedAfterTheQuestion) {
    DestinationDialog d(Options(root_ + QStringLiteral("/pics")));
    // Relative text is combined with the current folder, giving root/pics/new.
    d.folderField()->setText(QStringLiteral("new"));
    testing::MessageWatch watch;  // answers OK
    EXPECT_TRUE(PressOk(d));
    ASSERT_EQ(watch.seen().size(), 1u);
    // Exactly one question names the combined path, and answering OK creates the folder and makes
    // it current.
    EXPECT_EQ(watch.seen()[0].text, QStringLiteral("Folder %1/pics/new does not exist.\n\nCreate this folder?").arg(root_));
    EXPECT_EQ(watch.seen()[0].caption, QStringLiteral("Copy from camera"));
    EXPECT_TRUE(QFileInfo(root_ + QStringLiteral("/pics/new")).isDir());
    EXPECT_EQ(d.currentFolder(), root_ + QStringLiteral("/pics/new"));
}

TEST_F(DestinationDialogTest, RefusedFoldersKeepTheDialogOpen) {
    // An empty file named "file" makes typing that name collide with an existing non-folder.
    QFile plain(root_ + QStringLiteral("/pics/file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        QString typed;
        QString message;
    };
    const Case cases[] = {
        {QStringLiteral("x").repeated(kMaxFolderLength - root_.size() - 6),  // the folder reaches 247
         QStringLiteral("Cannot create folder.\nPossibly specified folder name is too long or write protected.")},
        {QStringLiteral("file"), QStringLiteral("Cannot create folder.\nFile with the same name already exists.")},
        {QStringLiteral("gone/deeper"),
         QStringLiteral("Cannot create folder.\nPossibly specified folder name is too long or write protected.")},
    };
    for (const Case& c : cases) {
        // A fresh dialog for each case, so a refused case leaves nothing behind for the next one.
        DestinationDialog d(Options(root_ + QStringLiteral("/pics")));
        d.folderField()->setText(c.typed);
        testing::MessageWatch watch;
        EXPECT_FALSE(PressOk(d)) << c.typed.toStdString();
        ASSERT_FALSE(watch.seen().empty());
        EXPECT_EQ(watch.seen().back().text, c.message) << c.typed.toStdString();
        EXPECT_EQ(watch.seen().back().icon, QMessageBox::Critical);
        // A refused OK shows a critical message, keeps the dialog open and leaves the current
        // folder unchanged.
        EXPECT_EQ(d.currentFolder(), root_ + QStringLiteral("/pics"));
    }
}

TEST_F(DestinationDialogTest, TheEraseChoiceIsReadAndWritten) {
    // The value "1" in DownLoadInfo/ImgEraseCheck makes the box start checked.
    ASSERT_TRUE(settings::IniWriteString(settings_, "DownLoadInfo", "ImgEraseCheck", "1"));
    {
        DestinationDialog d(Options(root_));
        EXPECT_TRUE(d.eraseBox()->isChecked());
        EXPECT_TRUE(d.eraseBox()->isEnabled());
        d.eraseBox()->setChecked(false);
        EXPECT_TRUE(PressOk(d));
        EXPECT_FALSE(d.eraseAfterCopy());
    }
    // Pressing OK writes the box's state back, here "0". The "?" default tells a missing key apart
    // from a stored one.
    EXPECT_EQ(settings::IniReadString(settings_, "DownLoadInfo", "ImgEraseCheck", "?"), "0");
    {
        DestinationDialog d(Options(root_));
        d.eraseBox()->setChecked(true);
        // Cancelling writes nothing, so the stored value stays "0" even though the box was
        // checked.
        d.reject();
    }
    EXPECT_EQ(settings::IniReadString(settings_, "DownLoadInfo", "ImgEraseCheck", "?"), "0");
    auto o = Options(root_);
    // With typeCode 1 the erase box is disabled.
    o.typeCode = 1;
    DestinationDialog d(o);
    EXPECT_FALSE(d.eraseBox()->isEnabled());
}

}  // namespace
}  // namespace zq::fetch
