// The About panel's credits: reflowing hard-wrapped licence texts, the
// credits with and without their licence texts, and the panel itself.

#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QTextBrowser>

#include "Varnel/Design/KitText.h"
#include "Varnel/Settings/Acknowledgements.h"
#include "support/TempFolder.h"

namespace varnel {
namespace acknowledgements_tests {

using Acknowledgements::reflowed;

TEST(Acknowledgements, ReflowingAHardWrappedText) {
    struct Case {
        const char* name;
        const char* text;
        const char* reflowed;
    } cases[] = {
        {"paragraphs keep their blank lines", "A\nb\n\nC", "A b\n\nC"},
        {"numbered clauses start a line", "1. A\nb\n2. C", "1. A b\n2. C"},
        {"a heading underlined stays apart", "Title\n=====\ntext", "Title\n=====\ntext"},
        {"a number without a full stop and space joins", "text\n2 bytes", "text 2 bytes"},
        {"indentation goes", "  first\n\tsecond\n   ", "first second\n"},
        {"copyright lines one a line", "Copyright 1 A\nCopyright 2 B\nAll rights", "Copyright 1 A\nCopyright 2 B\nAll rights"},
        {"a final line break stays", "a\nb\n", "a b\n"},
        {"a rule of dashes", "x\n---\ny", "x\n---\ny"},
    };
    for (const Case& c : cases) EXPECT_EQ(reflowed(QString::fromUtf8(c.text)).toStdString(), c.reflowed) << c.name;

    // A licence as it ships: its paragraphs become lines of their own.
    const QString mit = QStringLiteral(
        "Copyright (c) 2013-2022 Niels Lohmann\n"
        "\n"
        "Permission is hereby granted, free of charge, to any person\n"
        "obtaining a copy of this software and associated\n"
        "documentation files (the \"Software\"), to deal in the\n"
        "Software without restriction.\n"
        "\n"
        "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY\n"
        "KIND.\n");
    EXPECT_EQ(reflowed(mit), QStringLiteral("Copyright (c) 2013-2022 Niels Lohmann\n\nPermission is hereby granted, free "
                                            "of charge, to any person obtaining a copy of this software and associated "
                                            "documentation files (the \"Software\"), to deal in the Software without "
                                            "restriction.\n\nTHE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF "
                                            "ANY KIND.\n"));
}

TEST(Acknowledgements, CreditsWithTheLicenceTextsThereAreAndWithout) {
    using Style = Acknowledgements::Run::Style;
    // The program's own: a heading and a text for every library.
    const auto all = Acknowledgements::credits();
    ASSERT_EQ(all.size(), 2 + 2 * Acknowledgements::libraries().size());
    EXPECT_EQ(all[0].style, Style::title);
    EXPECT_EQ(all[0].text, QStringLiteral("Acknowledgements"));
    EXPECT_EQ(all[1].style, Style::introduction);
    EXPECT_EQ(all[2].text, QStringLiteral("Qt, under the GNU Lesser General Public License, version 3"));
    EXPECT_TRUE(all[3].text.contains(QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE")));
    for (size_t i = 3; i < all.size(); i += 2) EXPECT_EQ(all[i].style, Style::licence);
    // The Apache licence's numbered clauses each begin a line.
    EXPECT_TRUE(all[5].text.contains(QStringLiteral("\n1. Definitions.\n")));
    EXPECT_TRUE(all[5].text.contains(QStringLiteral("\n2. Grant of Copyright License. Subject to the terms")));

    // A folder with one text, one that is not UTF-8, and none of the others:
    // only the readable one is credited, without a word on the rest.
    test::TempFolder folder;
    std::ofstream(folder / "icu.txt") << "Copyright © 1991 Unicode, Inc.\n\nPermission is\ngranted.\n";
    std::ofstream(folder / "qt.txt") << "\xff\xfe not text\n";
    const auto some = Acknowledgements::credits(QString::fromStdString(folder.path()));
    ASSERT_EQ(some.size(), 4u);
    EXPECT_EQ(some[2].text, QStringLiteral("ICU, under the Unicode licence"));
    EXPECT_EQ(some[3].text, QStringLiteral("Copyright © 1991 Unicode, Inc.\n\nPermission is granted.\n"));
    // No texts at all: the title and the introduction only.
    EXPECT_EQ(Acknowledgements::credits(QString::fromStdString(folder / "none")).size(), 2u);
}

TEST(Acknowledgements, ThePanelShowsNameVersionAndCredits) {
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    Acknowledgements::showAboutPanel();
    Acknowledgements::showAboutPanel();  // one panel, brought forward again
    QWidget* panel = nullptr;
    int panels = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("about")) {
            panel = window;
            ++panels;
        }
    }
    ASSERT_EQ(panels, 1);
    EXPECT_EQ(panel->findChild<KitText*>("about name")->text(), QStringLiteral("Varnel"));
    EXPECT_EQ(panel->findChild<KitText*>("about version")->text(), QStringLiteral("Version 0.1.0"));
    const QString credits = panel->findChild<QTextBrowser*>("about credits")->toPlainText();
    EXPECT_TRUE(credits.startsWith(QStringLiteral("Acknowledgements\nVarnel includes Qt, OpenSSL, ICU and nlohmann/json")));
    EXPECT_TRUE(credits.contains(QStringLiteral("nlohmann/json, under the MIT licence")));
    delete panel;
    QApplication::setApplicationVersion(QString());
}

}  // namespace acknowledgements_tests
}  // namespace varnel
