#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "Varnel/Helper/PrivilegedHelper.h"
#include "tests/Varnel/Helper/HelperFixture.h"
#include "support/TempFolder.h"

namespace varnel {
// Readable failures: the record's four fields.
inline void PrintTo(const HelperDeleteResult& result, std::ostream* out) {
    *out << "{" << result.path << ", " << result.code << ", \"" << result.reason << "\", " << result.stillThere << "}";
}
}  // namespace varnel

namespace varnel::test {
namespace {

namespace fs = std::filesystem;

struct DeleteFixture {
    TempFolder folder;
    std::shared_ptr<ScriptedHelper> helper = std::make_shared<ScriptedHelper>();
    ScriptedConnector connector{helper};
    TestAuthority authority;
    std::vector<std::string> paths;

    DeleteFixture() {
        for (const char* name : {"a", "b", "c"}) {
            makeFile(folder / name, 100);
            paths.push_back(folder / name);
        }
    }
    PrivilegedHelper::DeleteOutcome run(std::atomic<int64_t>* progress = nullptr) {
        return PrivilegedHelper::deleteItems(paths, progress, environmentFor(connector, authority, "scripted"));
    }
    // A scripted helper that really removes the first `count` paths.
    void removeFirst(size_t count) {
        for (size_t i = 0; i < count; ++i) fs::remove(paths[i]);
    }
};

DeleteFailure failureOf(const PrivilegedHelper::DeleteOutcome& outcome) {
    EXPECT_TRUE(std::holds_alternative<DeleteFailure>(outcome));
    return std::holds_alternative<DeleteFailure>(outcome) ? std::get<DeleteFailure>(outcome) : DeleteFailure{};
}

// The application never asks for the delete right itself: the helper asks
// the administrator, in words it makes from the paths. Its refusal is one
// failure for the batch, with the first path, code -1 and stillThere, in the
// sentences of the administrator's answer.
TEST(HelperDelete, TheHelperAsksForThePasswordAndItsRefusalIsWorded) {
    struct Case {
        std::string message;
        std::string reason;
    };
    for (const Case& c :
         {Case{"not authorized: canceled", "The administrator password was not given."},
          Case{"not authorized: denied", "The system did not grant the right to delete (denied)."},
          Case{"not authorized: needs a prompt", "The system did not grant the right to delete (needs a prompt)."},
          Case{"not authorized: OSStatus -60008", "The system did not grant the right to delete (OSStatus -60008)."},
          Case{"not authorized: unknown client", "The helper refused: not authorized: unknown client"}}) {
        DeleteFixture f;
        f.helper->onDelete = [&](auto, HelperProtocol::DeleteReply reply) { reply({}, 1, c.message); };
        EXPECT_EQ(failureOf(f.run()), (DeleteFailure{f.paths[0], -1, c.reason, true}));
        EXPECT_EQ(f.authority.checks.load(), 0) << "the application asked for the right itself";
        EXPECT_EQ(f.connector.connects, 1);
    }
}

// While the helper's password dialog is up, its executor waits for polkit
// and answers no progress poll: the delete is not given up after the
// inactivity time, only after the dialog's own limit too.
TEST(HelperDelete, TheHelpersPasswordDialogIsWaitedFor) {
    DeleteFixture f;
    f.helper->onDelete = [&](std::vector<std::string> paths, HelperProtocol::DeleteReply reply) {
        // fixed wait: a dialog longer than the inactivity time (300 ms) and shorter than its own limit (1 s)
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        std::vector<HelperDeleteResult> results;
        for (auto& path : paths) {
            fs::remove(path);
            results.push_back({path, 0, "", false});
        }
        const std::string json = HelperDeleteResult::encode(results);
        reply({json.begin(), json.end()}, 0, "");
    };
    auto outcome = f.run();
    ASSERT_TRUE(std::holds_alternative<std::vector<HelperDeleteResult>>(outcome)) << failureOf(outcome).reason;
    for (size_t i = 0; i < f.paths.size(); ++i) EXPECT_EQ(std::get<0>(outcome)[i], (HelperDeleteResult{f.paths[i], 0, "", false}));

    // A helper that never answers at all is given up after both.
    auto release = std::make_shared<std::atomic<bool>>(false);  // the helper's executor may outlive this test
    DeleteFixture hung;
    hung.helper->onDelete = [release](auto, HelperProtocol::DeleteReply) {
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf(hung.run()).reason, "The helper stopped answering: no reply in time");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1300));
    *release = true;
}

TEST(HelperDelete, AHelperThatDoesNotAnswerOrIsStaleIsNotUsed) {
    DeleteFixture f;
    f.connector.refuse = true;
    EXPECT_EQ(failureOf(f.run()).reason, helperDidNotAnswer);
    // A helper of another build is asked to quit once, then tried once more.
    DeleteFixture stale;
    stale.helper->hash = "older";
    EXPECT_EQ(failureOf(stale.run()).reason, helperDidNotAnswer);
    EXPECT_EQ(stale.helper->quits, 1);
    EXPECT_EQ(stale.connector.connects, 2);
}

TEST(HelperDelete, TheHelpersRecordsComeBackAndItsRefusalIsWorded) {
    DeleteFixture f;
    f.helper->onDelete = [&](std::vector<std::string> paths, HelperProtocol::DeleteReply reply) {
        std::vector<HelperDeleteResult> results;
        for (auto& path : paths) results.push_back({path, 0, "", false});
        results[1] = {paths[1], 13, "No permission.", true};
        f.helper->removed = 2;
        const std::string json = HelperDeleteResult::encode(results);
        reply({json.begin(), json.end()}, 0, "");
    };
    auto outcome = f.run();
    ASSERT_TRUE(std::holds_alternative<std::vector<HelperDeleteResult>>(outcome));
    EXPECT_EQ(std::get<0>(outcome)[1].reason, "No permission.");

    DeleteFixture refused;
    refused.helper->onDelete = [](auto, HelperProtocol::DeleteReply reply) { reply({}, 22, "the request could not be read"); };
    EXPECT_EQ(failureOf(refused.run()),
              (DeleteFailure{refused.paths[0], -1, "The helper refused: the request could not be read", true}));
}

// The records of a delete of many paths come in parts: the reply holds the
// first, and the others are asked for until every path has its record.
TEST(HelperDelete, RecordsThatComeInPartsAreAllGathered) {
    DeleteFixture f;
    for (int i = 0; i < 20; ++i) {
        f.paths.push_back(f.folder / ("more-" + std::to_string(i)));
        makeFile(f.paths.back(), 10);
    }
    std::vector<HelperDeleteResult> results;
    for (const std::string& path : f.paths) results.push_back({path, 0, "", false});
    results.back() = {f.paths.back(), 13, "No permission.", true};  // a failure in the last part
    f.helper->onDelete = [&](std::vector<std::string>, HelperProtocol::DeleteReply reply) {
        std::vector<std::string> parts = HelperDeleteResult::encodeInParts(results, 300);
        f.helper->laterParts.assign(parts.begin() + 1, parts.end());
        reply({parts.front().begin(), parts.front().end()}, 0, "");
    };
    auto outcome = f.run();
    ASSERT_TRUE(std::holds_alternative<std::vector<HelperDeleteResult>>(outcome));
    EXPECT_EQ(std::get<0>(outcome), results);
    EXPECT_GE(f.helper->laterParts.size(), 3u);
    EXPECT_EQ(size_t(f.helper->partsAsked.load()), f.helper->laterParts.size());
}

// A reply that cannot be trusted does not hide deletes that ran: each path is
// looked at and reported as it is. A batch with nothing removed stays the one
// failure with the helper's sentence.
TEST(HelperDelete, AnUnreadableOrMissingReplyReportsWhatIsReallyGone) {
    struct Case {
        const char* name;
        std::function<void(DeleteFixture&, HelperProtocol::DeleteReply)> helper;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"not JSON", [](DeleteFixture& f, auto reply) { f.removeFirst(2); reply({'x'}, 0, ""); }, "The helper refused: "},
        // The helper ran the deletes, then went silent: no count moves, the
        // client gives up and looks.
        {"silent", [](DeleteFixture& f, auto) { f.removeFirst(2); }, "The helper stopped answering: no reply in time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFixture f;
        f.helper->onDelete = [&](auto, HelperProtocol::DeleteReply reply) { c.helper(f, std::move(reply)); };
        auto outcome = f.run();
        ASSERT_TRUE(std::holds_alternative<std::vector<HelperDeleteResult>>(outcome));
        const auto& results = std::get<0>(outcome);
        ASSERT_EQ(results.size(), 3u);
        EXPECT_EQ(results[0], (HelperDeleteResult{f.paths[0], 0, "", false}));
        EXPECT_EQ(results[1], (HelperDeleteResult{f.paths[1], 0, "", false}));
        EXPECT_EQ(results[2], (HelperDeleteResult{f.paths[2], -1, c.reason, true}));

        DeleteFixture none;
        none.helper->onDelete = [](auto, auto) {};
        EXPECT_EQ(failureOf(none.run()),
                  (DeleteFailure{none.paths[0], -1, "The helper stopped answering: no reply in time", true}));
    }
}

// The helper's records are matched to the paths by path, never by position:
// records in another order keep their own outcome, a path without a record
// fails (with what lstat finds), a record of a path not asked for is
// dropped, and a name that is not UTF-8 finds its record in the form the
// JSON gave it.
TEST(HelperDelete, RecordsAreMatchedToThePathsByPath) {
    const std::string noResult = PrivilegedHelper::noResultSentence;
    struct Case {
        const char* name;
        std::function<std::vector<HelperDeleteResult>(const std::vector<std::string>&)> records;
        std::vector<HelperDeleteResult> (*expected)(const std::vector<std::string>&, const std::string&);
    };
    const std::vector<Case> cases{
        {"out of order",
         [](const auto& p) {
             return std::vector<HelperDeleteResult>{
                 {p[2], 13, "No permission.", true}, {p[0], 0, "", false}, {p[1], 0, "", false}};
         },
         [](const auto& p, const std::string&) {
             return std::vector<HelperDeleteResult>{
                 {p[0], 0, "", false}, {p[1], 0, "", false}, {p[2], 13, "No permission.", true}};
         }},
        {"one record, another path and a stranger",
         [](const auto& p) {
             return std::vector<HelperDeleteResult>{{"/elsewhere", 0, "", false}, {p[0], 0, "", false}};
         },
         [](const auto& p, const std::string& none) {
             // The helper removed b without saying so; c is still there.
             return std::vector<HelperDeleteResult>{{p[0], 0, "", false}, {p[1], -1, none, false}, {p[2], -1, none, true}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFixture f;
        f.helper->onDelete = [&](std::vector<std::string> paths, HelperProtocol::DeleteReply reply) {
            f.removeFirst(2);
            const std::string json = HelperDeleteResult::encode(c.records(paths));
            reply({json.begin(), json.end()}, 0, "");
        };
        auto outcome = f.run();
        ASSERT_TRUE(std::holds_alternative<std::vector<HelperDeleteResult>>(outcome));
        EXPECT_EQ(std::get<0>(outcome), c.expected(f.paths, noResult));
    }

    // A path asked for twice gets a record each time only when there are two.
    TempFolder folder;
    const std::string odd = folder / "caf\xe9";
    const std::string wire = folder / "caf\xef\xbf\xbd";
    makeFile(odd, 10);
    const auto matched = PrivilegedHelper::resultsByPath(
        {odd, folder / "x", folder / "x"}, {{folder / "x", 0, "", false}, {wire, 1, "Locked.", true}});
    EXPECT_EQ(matched, (std::vector<HelperDeleteResult>{
                           {odd, 1, "Locked.", true}, {folder / "x", 0, "", false}, {folder / "x", -1, noResult, false}}));
}

// A helper whose count keeps moving is never cut off, however long it takes
// beyond the inactivity time-out; the progress follows the count.
TEST(HelperDelete, AWorkingHelperIsWaitedForAndItsCountShown) {
    DeleteFixture f;
    f.helper->onDelete = [&](std::vector<std::string> paths, HelperProtocol::DeleteReply reply) {
        std::thread([&f, paths, reply] {
            for (int i = 1; i <= 40; ++i) {
                f.helper->removed = i;
                // fixed wait: a helper at work, 800 ms in all, beyond the inactivity time of 300 ms
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            for (auto& path : paths) fs::remove(path);
            std::vector<HelperDeleteResult> results;
            for (auto& path : paths) results.push_back({path, 0, "", false});
            const std::string json = HelperDeleteResult::encode(results);
            reply({json.begin(), json.end()}, 0, "");
        }).detach();
    };
    std::atomic<int64_t> progress{0};
    auto outcome = f.run(&progress);
    ASSERT_TRUE(std::holds_alternative<std::vector<HelperDeleteResult>>(outcome));
    EXPECT_GT(progress.load(), 0);
}

}  // namespace
}  // namespace varnel::test
