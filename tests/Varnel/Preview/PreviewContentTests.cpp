// What the preview shows for each kind of item, read from the item itself:
// a picture decoded at the size shown, the start of a text, a folder's
// figures from the scan, and only facts for everything else; a FIFO never
// blocks, a device is never opened, a link is never followed, and a huge
// sparse file is read no further than its first bytes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <QImage>
#include <QtTest/QTest>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Preview/PreviewContent.h"
#include "Varnel/Preview/PreviewWindow.h"
#include "support/AsNobody.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace preview_content_tests {

using Kind = PreviewContent::Kind;

TEST(PreviewContent, EachKindOfItem) {
    TempFolder folder;
    QImage picture(4000, 3000, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(folder / "photo.png")));
    // A PNG under a name that says nothing: the bytes decide.
    ASSERT_TRUE(picture.save(QString::fromStdString(folder / "photo.dat"), "PNG"));
    std::ofstream(folder / "notes.txt") << "caf\xc3\xa9 menu\nsecond line\n";
    {
        std::ofstream binary(folder / "tool.bin", std::ios::binary);
        for (int i = 0; i < 4096; ++i) binary.put(char(i % 256));
    }
    ::mkdir((folder / "docs").c_str(), 0755);
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("loop", (folder / "loop").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "notes.txt").c_str(), (folder / "link.txt").c_str()), 0);

    struct Case {
        const char* name;
        Kind kind;
        const char* mimeType;
    };
    const std::vector<Case> cases{
        {"photo.png", Kind::image, "image/png"},
        {"photo.dat", Kind::image, "image/png"},
        {"notes.txt", Kind::text, "text/plain"},
        {"tool.bin", Kind::other, "application/octet-stream"},
        {"docs", Kind::folder, "inode/directory"},
        {"pipe", Kind::other, "inode/fifo"},
        {"loop", Kind::other, "inode/symlink"},
        {"link.txt", Kind::other, "inode/symlink"},  // shown as the link it is, not followed
        {"gone", Kind::missing, ""},
        {"/dev/null", Kind::other, "inode/chardevice"},  // a device: never opened for reading
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const std::string path = c.name[0] == '/' ? std::string(c.name) : folder / c.name;
        const PreviewContent content = PreviewContent::of(PreviewItem{path, 12, 34000}, QSize(640, 480));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // the FIFO never blocks
        EXPECT_EQ(content.kind, c.kind);
        EXPECT_EQ(content.mimeType.toStdString(), c.mimeType);
        EXPECT_EQ(content.name.toStdString(), c.name[0] == '/' ? "null" : c.name);
    }
    // The picture is decoded at the size shown, not in full.
    const PreviewContent photo = PreviewContent::of(PreviewItem{folder / "photo.png"}, QSize(640, 480));
    EXPECT_EQ(photo.image.size(), QSize(640, 480));
    const PreviewContent text = PreviewContent::of(PreviewItem{folder / "notes.txt"}, {});
    EXPECT_EQ(text.text, QString::fromUtf8("caf\xc3\xa9 menu\nsecond line\n"));
    EXPECT_FALSE(text.truncated);
    const PreviewContent docs = PreviewContent::of(PreviewItem{folder / "docs", 12, 34000}, {});
    EXPECT_EQ(docs.items, 12);
    EXPECT_EQ(docs.size, 34000);
}

TEST(PreviewContent, AHugeSparseFileIsReadNoFurtherThanItsStart) {
    TempFolder folder;
    const std::string path = folder / "disk.img";
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "hello text\n", 11), 11);
        ASSERT_EQ(::ftruncate(fd, int64_t(2) << 30), 0);  // 2 GiB, holes after the start
        ::close(fd);
    }
    const auto start = std::chrono::steady_clock::now();
    const PreviewContent content = PreviewContent::of(PreviewItem{path}, {});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(content.size, int64_t(2) << 30);
    // Its start reads as text but holds zeros: no text, only its facts.
    EXPECT_EQ(content.kind, Kind::other);
    // A long text is cut at what is shown.
    std::ofstream(folder / "long.txt") << std::string(PreviewContent::textBytes + 100, 'a');
    const PreviewContent longText = PreviewContent::of(PreviewItem{folder / "long.txt"}, {});
    EXPECT_EQ(longText.kind, Kind::text);
    EXPECT_TRUE(longText.truncated);
    EXPECT_EQ(longText.text.size(), PreviewContent::textBytes);
}

TEST(PreviewContent, AnUnreadableFileShowsItsFactsOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to look as another user";
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    const std::string path = folder / "secret.txt";
    std::ofstream(path) << "hidden";
    ::chmod(path.c_str(), 0600);
    const int status = runAsNobody([&] {
        const PreviewContent content = PreviewContent::of(PreviewItem{path}, {});
        return content.kind == Kind::other && content.note == "Not readable" && content.text.isEmpty() ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(PreviewWindowTest, SpaceAndEscapeCloseLeftAndRightMove) {
    TempFolder folder;
    std::ofstream(folder / "a.txt") << "first";
    std::ofstream(folder / "b.txt") << "second";
    PreviewWindow& window = PreviewWindow::shared();
    QObject owner;
    window.present({PreviewItem{folder / "a.txt"}, PreviewItem{folder / "b.txt"}}, 0, &owner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.content().text == "first"; }, 5000));
    EXPECT_TRUE(PreviewWindow::shownFor(&owner));
    QTest::keyClick(&window, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.content().text == "second"; }, 5000));
    QTest::keyClick(&window, Qt::Key_Right);  // past the end: stays
    EXPECT_EQ(window.current(), 1u);
    QTest::keyClick(&window, Qt::Key_Left);
    EXPECT_EQ(window.current(), 0u);
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_FALSE(window.isVisible());
    window.present({PreviewItem{folder / "a.txt"}}, 0, &owner);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

// The preview follows the appearance as every other surface does: in dark,
// its name, facts and text are drawn light on its dark surface, not in the
// application palette's black; back in light, dark on light.
TEST(PreviewWindow, ItsTextsFollowTheAppearance) {
    TempFolder folder;
    makeFolder(folder / "Holiday");
    std::ofstream(folder / "notes.txt") << "some words\n";
    const Appearance before = currentAppearance();
    PreviewWindow& window = PreviewWindow::shared();
    QObject owner;
    for (const bool dark : {true, false}) {
        setCurrentAppearance({dark, false});
        const QColor surface = Palette::surface();
        for (const PreviewItem& item : {PreviewItem{folder / "Holiday", 3, 4096}, PreviewItem{folder / "notes.txt"}}) {
            SCOPED_TRACE(item.path + (dark ? " dark" : " light"));
            bool shown = false;
            auto connection = QObject::connect(&window, &PreviewWindow::contentShown, [&] { shown = true; });
            window.present({item}, 0, &owner);
            ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 10'000));
            QObject::disconnect(connection);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            const QImage picture = window.grab().toImage();
            // Where the window shows the item's words: its name and facts,
            // or the text.
            std::vector<QWidget*> texts;
            for (const char* name : {"preview name", "preview details", "preview text"}) {
                auto* shown = window.findChild<QWidget*>(QString::fromUtf8(name));
                if (shown && shown->isVisible()) texts.push_back(shown);
            }
            ASSERT_FALSE(texts.empty());
            for (QWidget* text : texts) {
                SCOPED_TRACE(text->objectName().toStdString());
                const QRect area(text->mapTo(&window, QPoint(0, 0)), text->size());
                // The pixel that stands out most from the surface is the
                // text's: lighter than the surface in dark, darker in light.
                int farthest = 0, at = surface.lightness();
                for (int y = area.top(); y <= area.bottom() && y < picture.height(); ++y)
                    for (int x = area.left(); x <= area.right() && x < picture.width(); ++x) {
                        const int lightness = picture.pixelColor(x, y).lightness();
                        if (std::abs(lightness - surface.lightness()) > farthest) {
                            farthest = std::abs(lightness - surface.lightness());
                            at = lightness;
                        }
                    }
                ASSERT_GT(farthest, 60) << "some text shows";
                if (dark) EXPECT_GT(at, surface.lightness()) << "text lighter than the dark surface";
                else EXPECT_LT(at, surface.lightness()) << "text darker than the light surface";
            }
        }
    }
    window.hide();
    setCurrentAppearance(before);
}

}  // namespace preview_content_tests
}  // namespace varnel::test
