/*
 * Looks up a range of extensions with classes() and compares each answer with the exact flags
 * expected, or with 0 where nothing may be found.
 */
#include "VarnelCore/Kinds/TypeTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel {
namespace {

TEST(TypeTableTest, ClassesOfKnownAndUnknownExtensions) {
    using namespace TypeTable;
    // Each expected value is the whole flag set, so pdf | compositeContent fails if either flag is
    // missing and also if another one is set.
    const std::vector<std::pair<std::string, uint16_t>> cases = {
        {"mp4", audiovisual},
        {"heic", image},
        {"dmg", diskImage},
        {"cpp", text},
        {"pdf", pdf | compositeContent},
        {"pptx", presentation},
        {"xlsx", spreadsheet},
        {"docx", compositeContent},
        {"tgz", archive},
        {"deb", installer},
        {"rpm", installer},
        {"key", presentation | package},
        {"app", package},
        {"xcodeproj", package},
        // Not found: lookups are of lower-case extensions only, never partial or empty.
        {"JPG", 0},
        {"jp", 0},
        {"jpgx", 0},
        {"", 0},
        {"nosuchtype", 0},
    };
    for (const auto& [extension, expected] : cases) EXPECT_EQ(classes(extension), expected) << extension;
}

}  // namespace
}  // namespace varnel
