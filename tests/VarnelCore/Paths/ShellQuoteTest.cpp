// Paths as shell words: GNU ls (`--quoting-style=shell-escape`, UTF-8
// locale) is the oracle for how a name is quoted, and bash for what the
// word gives back: the exact bytes, whatever they are.

#include "VarnelCore/Paths/ShellQuote.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace varnel::test {
namespace {

// The program's standard output, run without a shell in `folder` (when
// given); none when it cannot run or fails.
std::optional<std::string> output(std::vector<std::string> arguments, const std::string& folder = {}) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::dup2(pipeEnds[1], 1);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// The bytes bash gets from the word as a user pastes it after `printf %s`.
std::optional<std::string> pastedBack(const std::string& word) {
    return output({"bash", "--norc", "--noprofile", "-c", "printf %s " + word});
}

// ls's word for `name` (in `folder`), without the line feed after it.
std::optional<std::string> lsWord(const std::string& name, const std::string& folder = {}) {
    std::optional<std::string> out = output({"ls", "-d", "--quoting-style=shell-escape", "--", name}, folder);
    if (!out || out->empty() || out->back() != '\n') return std::nullopt;
    out->pop_back();
    return out;
}

// What each of `pieces` gives, from one run of a program for all of them
// (a table's worth of processes costs more than the test's own work): `run`
// gives that run's output, `separator` ends each piece's part of it. Where
// the run fails or does not give one part per piece (a piece that broke out
// of its own part), each piece is asked alone, as `alone` does.
template <typename Run, typename Alone>
std::vector<std::optional<std::string>> eachOf(const std::vector<std::string>& pieces, char separator, Run run,
                                               Alone alone) {
    std::vector<std::optional<std::string>> results;
    if (const std::optional<std::string> out = run(); out) {
        size_t start = 0;
        for (size_t end; results.size() < pieces.size() && (end = out->find(separator, start)) != std::string::npos;
             start = end + 1) {
            results.emplace_back(out->substr(start, end - start));
        }
        if (results.size() == pieces.size() && start == out->size()) return results;
    }
    results.clear();
    for (const std::string& piece : pieces) results.push_back(alone(piece));
    return results;
}

// pastedBack of each word, from one bash: each word's printf on a line of
// its own, followed by a NUL, which no word can give back (bash's strings
// cannot hold one).
std::vector<std::optional<std::string>> pastedBack(const std::vector<std::string>& words) {
    return eachOf(
        words, '\0',
        [&] {
            std::string script;
            for (const std::string& word : words) script += "printf %s " + word + "\nprintf '\\0'\n";
            return output({"bash", "--norc", "--noprofile", "-c", script});
        },
        [](const std::string& word) { return pastedBack(word); });
}

// lsWord of each name (in `folder`), from one ls, which lists its arguments
// in their order with -U, one line each (its words hold no line feed).
std::vector<std::optional<std::string>> lsWords(const std::vector<std::string>& names, const std::string& folder = {}) {
    return eachOf(
        names, '\n',
        [&] {
            std::vector<std::string> arguments{"ls", "-d", "-U", "--quoting-style=shell-escape", "--"};
            arguments.insert(arguments.end(), names.begin(), names.end());
            return output(arguments, folder);
        },
        [&](const std::string& name) { return lsWord(name, folder); });
}

const std::vector<std::string> names{
    "plain.txt",      "a b",           "it's",           "say \"hi\"",          "a\nb",
    "tab\there",      "cr\rx",         "bad\xFFname",    "$HOME",               "a$b",
    "x*y",            "q?",            "~tilde",         "a~b",                 "#hash",
    "a#b",            "semi;colon",    "amp&",           "back\\slash",         "caf\xC3\xA9",
    "it's a\nb",      "-dash",         "=eq",            "a=b",                 "{",
    "}",              "{}",            "x{",             "[x]",                 "a!b",
    "%p",             "a:b",           "a@b",            "(p)",                 "<lt>",
    "`bq`",           "del\x7F",       "esc\x1B[0m",     "c1\xC2\x85",          "nbsp\xC2\xA0x",
    "zw\xE2\x80\x8Bx", "emoji\xF0\x9F\x98\x80", "only'", "'\"",                "+plus",
    "it's \xC3\xA9",  "it's@",         "it's#",          "it's{x}",             "'",
    "a\n'b",          "\xFF'",         "x\xE2\x80",      "it's\x7F",            "ab\xED\xA0\x80",
    "ov\xC0\xAF",     "\nx",           "a b'",           "q'r\ns",              "ls\xE2\x80\xA8sep",
    "it's\n",         "a'\x7F",        "\x01'\x02",      "noncode\xEF\xBF\xBE", "private\xEE\x80\x80",
};

TEST(ShellQuoteTest, QuotedAsLsQuotesAndPastedBackByteForByte) {
    if (!output({"ls", "--version"}) || !output({"bash", "-c", "true"})) GTEST_SKIP() << "no ls or bash";
    TempFolder folder;
    std::vector<std::string> words, paths, pathWords;
    for (const std::string& name : names) {
        { std::ofstream(folder / name) << "x"; }
        words.push_back(ShellQuote::word(name));
        paths.push_back(folder / name);
        pathWords.push_back(ShellQuote::word(paths.back()));
    }
    // The oracles' answers for the whole table at once: ls's words, and what
    // bash gives back from ls's words and from ours.
    const std::vector<std::optional<std::string>> ls = lsWords(names, folder.path()), lsPaths = lsWords(paths);
    std::vector<std::string> lsFound;
    for (const auto* found : {&ls, &lsPaths}) {
        for (const std::optional<std::string>& word : *found) lsFound.push_back(word.value_or(""));
    }
    const std::vector<std::optional<std::string>> lsBack = pastedBack(lsFound), back = pastedBack(words),
                                                  pathBack = pastedBack(pathWords);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        SCOPED_TRACE(testing::PrintToString(name));
        ASSERT_TRUE(ls[i]);
        // ls 9.1 gets a few names with a quote between two escapes wrong
        // (its own word gives other bytes back): those only round-trip.
        if (lsBack[i] == name) {
            EXPECT_EQ(words[i], *ls[i]);
        }
        EXPECT_EQ(back[i], name) << words[i];
        // A whole path is one word too.
        const std::string& path = paths[i];
        EXPECT_EQ(pathBack[i], path);
        ASSERT_TRUE(lsPaths[i]);
        if (lsBack[names.size() + i] == path) {
            EXPECT_EQ(pathWords[i], *lsPaths[i]);
        }
    }
}

// The marks that reorder text are written as ls writes bytes it cannot
// print (where ls itself leaves them, in a UTF-8 locale), so the pasted
// line reads in order; a name without them is left alone.
TEST(ShellQuoteTest, MarksThatReorderTextAreEscaped) {
    struct Case {
        std::string name, word;
    };
    const std::vector<Case> cases{
        {"rtl\xE2\x80\xAEtxt.exe", "'rtl'$'\\342\\200\\256''txt.exe'"},
        {"/home/ada/\xE2\x81\xA6x\xE2\x81\xA9", "'/home/ada/'$'\\342\\201\\246''x'$'\\342\\201\\251'"},
        {"lrm\xE2\x80\x8E", "'lrm'$'\\342\\200\\216'"},
        {"/home/ada/caf\xC3\xA9", "/home/ada/caf\xC3\xA9"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShellQuote::word(c.name), c.word) << c.name;
        if (!c.name.empty() && output({"bash", "-c", "true"})) {
            EXPECT_EQ(pastedBack(c.word), c.name);
        }
    }
}

// Copy Path gives a path as it stands, as a file manager's Copy Location
// does, so that it pastes into a file dialog or a browser; only a path a
// plain paste cannot carry becomes its shell word, which bash gives back
// byte for byte.
TEST(ShellQuoteTest, CopiedAsItStandsUnlessAPasteCannotCarryIt) {
    const std::vector<std::string> plain{
        "/home/ada/Documents/Ferien \xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA",
        "/home/ada/a b",
        "/home/ada/it's",
        "/home/ada/$HOME",
        "/home/ada/say \"hi\"",
        "/home/ada/~tilde",
        "/home/ada/\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xE2\x80\x8F.txt",
        "/home/ada/rtl\xE2\x80\xAEtxt.exe",
        "/home/ada/caf\xC3\xA9",
        "/home/ada/emoji\xF0\x9F\x98\x80",
        "",
    };
    for (const std::string& path : plain) EXPECT_EQ(ShellQuote::copied(path), path) << path;
    const std::vector<std::string> quoted{
        "/home/ada/a\nb",       "/home/ada/tab\there", "/home/ada/cr\rx",        "/home/ada/esc\x1B[0m",
        "/home/ada/del\x7F",    "/home/ada/bad\xFFname", "/home/ada/c1\xC2\x85", "/home/ada/ls\xE2\x80\xA8sep",
        "/home/ada/x\xE2\x80", "/home/ada/it's\n",
    };
    const bool bash = output({"bash", "-c", "true"}).has_value();
    for (const std::string& path : quoted) {
        SCOPED_TRACE(testing::PrintToString(path));
        const std::string copied = ShellQuote::copied(path);
        EXPECT_EQ(copied, ShellQuote::word(path));
        EXPECT_NE(copied, path);
        if (bash) {
            EXPECT_EQ(pastedBack(copied), path);
        }
    }
    // Every name of the table: as it stands, or a word that pastes back.
    for (const std::string& name : names) {
        const std::string copied = ShellQuote::copied("/home/ada/" + name);
        if (copied != "/home/ada/" + name && bash) {
            EXPECT_EQ(pastedBack(copied), "/home/ada/" + name) << copied;
        }
    }
}

}  // namespace
}  // namespace varnel::test
