/*
 * Checks how mounted volumes turn into cards: which volumes get one, what text and symbol it
 * carries and in what order the cards come. The first tests fill in MountedVolume values by hand
 * and give them to VolumeCards::make, singly or as a list, with a fixed US English locale so that
 * the size texts don't follow the machine's settings. The last test takes its volumes from
 * LinuxVolumes over a fixture machine, so listing and card making are covered together. Its record
 * of space requests also shows which mounts were left alone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <QLocale>

#include "Varnel/Model/VolumeCard.h"
#include "Varnel/Platform/VolumeSource.h"
#include "tests/Varnel/Platform/VolumeMachine.h"

namespace varnel {
namespace {

// Fills in a volume that gets a card as it stands. isLocal and isBrowsable keep their defaults, so
// a test that needs a network or hidden volume changes them on the result.
MountedVolume volume(std::string mountPoint, std::optional<std::string> name, bool internal = false,
                     bool removable = false) {
    MountedVolume v;
    v.mountPoint = std::move(mountPoint);
    v.name = std::move(name);
    v.isInternal = internal;
    v.isRemovable = removable;
    VolumeSpace space;
    // Far below the capacity, so a card that mixed up the two numbers would fail both the "2 TB"
    // texts and the checks on used.
    space.used = 100;
    space.capacity = 2'000'000'000'000;
    v.space = space;
    return v;
}

const QLocale english(QLocale::English, QLocale::UnitedStates);

TEST(VolumeCards, kindWordAndSymbol) {
    const struct {
        MountedVolume volume;
        const char* detail;
        const char* symbol;
    } cases[] = {
        {volume("/", "Debian"), "Internal \u00B7 2 TB", "internaldrive"},
        {volume("/media/a", "A", true, true), "Internal \u00B7 2 TB", "internaldrive"},  // removable but says internal
        {volume("/media/b", "B", false, true), "Removable \u00B7 2 TB", "externaldrive"},
        {volume("/media/c", "C"), "External \u00B7 2 TB", "externaldrive"},
    };
    for (const auto& c : cases) {
        const auto card = VolumeCards::make(c.volume, english);
        ASSERT_TRUE(card) << c.volume.mountPoint;
        EXPECT_EQ(card->detail, c.detail) << c.volume.mountPoint;
        EXPECT_EQ(card->symbol, c.symbol) << c.volume.mountPoint;
        EXPECT_EQ(card->id, card->scanRoot);
    }
    // Every volume, the startup one too, counts what its file system uses.
    EXPECT_EQ(VolumeCards::make(volume("/", "Debian"), english)->used, 100);
    EXPECT_EQ(VolumeCards::make(volume("/media/c", "C"), english)->used, 100);
    // With no volume name the card takes the last part of the mount path, here "My Disk" with its
    // space kept.
    EXPECT_EQ(VolumeCards::make(volume("/media/My Disk", std::nullopt), english)->name, "My Disk");
}

// Each volume differs from one that gets a card in a single property, so each of the three reasons
// has to work by itself.
TEST(VolumeCards, noCardForNetworkHiddenOrUnreadableVolumes) {
    MountedVolume network = volume("/mnt/nas", "NAS");
    network.isLocal = false;
    MountedVolume hidden = volume("/boot/efi", "EFI");
    hidden.isBrowsable = false;
    MountedVolume unreadable = volume("/media/dead", "Dead");
    unreadable.space.reset();
    EXPECT_TRUE(VolumeCards::make({network, hidden, unreadable}, english).empty());
}

TEST(VolumeCards, startupFirstThenByNameInCodePointOrder) {
    std::vector<MountedVolume> volumes{
        volume("/media/1", "beta"), volume("/media/2", "Zeta"), volume("/media/3", "alpha"),
        volume("/", "Debian"),      volume("/media/4", "beta"), volume("/media/5", "\u00C9t\u00E9"),
        volume("/media/6", "E\u0301t\u00E9"),  // the same name decomposed
    };
    std::vector<std::string> order;
    for (const VolumeCard& card : VolumeCards::make(volumes, english)) order.push_back(card.scanRoot);
    // Capitals come before small letters, so Zeta precedes alpha. The decomposed name begins with
    // a plain E, yet it comes last beside its composed twin, so names are not compared by their
    // raw bytes. The two betas come out in an order that both the input and the mount paths have.
    EXPECT_EQ(order, (std::vector<std::string>{"/", "/media/2", "/media/3", "/media/1", "/media/4", "/media/5",
                                               "/media/6"}));
    // Without a startup card, by name alone.
    volumes.erase(volumes.begin() + 3);
    // Index 3 was the volume at "/". Without it nothing is pulled to the front, and Zeta leads.
    EXPECT_EQ(VolumeCards::make(volumes, english).front().scanRoot, "/media/2");
}

// The cards of the volumes the volume source finds on a whole machine.
TEST(VolumeSource, cardsOfAFixtureMachine) {
    test::VolumeMachine machine;
    test::VolumeSpaces spaces;
    LinuxVolumes source({machine.root, std::chrono::milliseconds(200), spaces.reader(), {}});
    const std::vector<MountedVolume> volumes = source.volumes();
    const std::vector<VolumeCard> cards = VolumeCards::make(volumes, QLocale(QLocale::English, QLocale::UnitedStates));

    std::vector<std::string> shown;
    for (const VolumeCard& card : cards) shown.push_back(card.scanRoot + " " + card.name + " " + card.detail + " " + card.symbol);
    const std::vector<std::string> expected{
        "/ System Internal \u00B7 500.11 GB internaldrive",
        "/media/ann/Backup Disk Backup Disk External \u00B7 500.11 GB externaldrive",
        "/media/ann/STICK STICK ONE Removable \u00B7 500.11 GB externaldrive",
        "/srv/data data Internal \u00B7 500.11 GB internaldrive",
        "/home home Internal \u00B7 500.11 GB internaldrive",
    };
    // "/" leads although System would sort after Backup Disk. The rest follow by name: Backup
    // Disk, STICK ONE, data, home.
    EXPECT_EQ(shown, expected);

    // The network share is listed, not local, and was never asked for its space.
    const MountedVolume* nas = test::volumeAt(volumes, "/mnt/nas");
    ASSERT_NE(nas, nullptr);
    EXPECT_FALSE(nas->isLocal);
    EXPECT_FALSE(spaces.wasAsked("/mnt/nas"));
    // Hidden mounts are not asked either.
    for (const char* hidden : {"/proc", "/sys", "/boot/efi", "/run/user/1000", "/snap/core/123", "/mnt/hidden",
                               "/media/ann/DVD", "/media/ann/LOCKED", "/mnt/stick again", "/srv/photos",
                               "/srv/photos-first", "/srv/music"}) {
        EXPECT_FALSE(spaces.wasAsked(hidden)) << hidden;
        // The mount must be in the list before its flag is read through the pointer, and this also
        // shows that hidden mounts are listed rather than dropped.
        ASSERT_NE(test::volumeAt(volumes, hidden), nullptr) << hidden;
        EXPECT_FALSE(test::volumeAt(volumes, hidden)->isBrowsable) << hidden;
    }
}

}  // namespace
}  // namespace varnel
