// helper-scan PATH [--threads N] and helper-delete PATH [--copies]: an
// administrator scan and a delete through the helper's service running in a
// child process on a socket pair, with a granting test authority in place
// of polkit (the installed helper has none). This process plays the
// application: it receives the scan's chunks and builds the index, as
// `stream` does in one process, or sends the delete and waits for its reply.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include "VarnelCore/Helper/HelperCalls.h"
#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Scan/ScanError.h"
#include "VarnelCore/Scan/StreamedScanReceiver.h"
#include "VarnelCore/Walk/Walker.h"
#include "bench/Commands.h"
#include "support/HelperChild.h"

namespace bench {

using namespace varnel;
using namespace std::chrono_literals;

namespace {

// Copies the form that the test support makes for `right` into the byte vector that the scan and
// delete calls take as their claim.
std::vector<uint8_t> claim(std::string_view right) {
    auto form = test::claimFor(std::string(right));
    return {form.begin(), form.end()};
}

int endChild(test::HelperChild& child) {
    // The order matters: waitpid has no time limit, so this side gives up the connection before it
    // starts to wait for the child.
    child.connection->invalidate();
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // A child ended by a signal has no exit code and counts as 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int helperScan(int argc, char** argv) {
    std::string path;
    int threads = Walker::processors();
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (path.empty()) path = argv[i];
        else return std::fprintf(stderr, "helper-scan: unexpected argument %s\n", argv[i]), 2;
    }
    if (path.empty()) return std::fprintf(stderr, "usage: varnel-bench helper-scan PATH [--threads N]\n"), 2;
    while (path.size() > 1 && path.back() == '/') path.pop_back();

    const char* tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp replaces the XXXXXX inside the
    // string itself, so from then on `store` holds the name of the folder that was made.
    std::string store = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnel-store-XXXXXX";
    if (!mkdtemp(store.data())) return std::perror("helper-scan: mkdtemp"), 1;

    int status = 0;
    try {
        const ScanRequest request = StreamedScanReceiver::prepareRequest(path, threads, {}, Firmlinks::current());
        // The sink is shared: the connection's handler gets it to deliver into, and this function
        // keeps it to wait for the result and finish the index. The index file lies inside
        // `store`, so removing that folder at the end removes it too.
        auto sink = std::make_shared<test::ReceivingSink>(request, store + "/" + newUUID() + ".varnelindex");
        // The child is forked before this process has threads of its own;
        // its start is not timed, as the installed helper is started by
        // systemd before the application's first call.
        test::HelperChild child = test::startHelperChild(HelperCalls::serve(sink));
        if (child.pid <= 0) return std::fprintf(stderr, "helper-scan: no child\n"), 1;
        const auto start = std::chrono::steady_clock::now();
        // This reply only tells whether the scan was accepted; the outcome of the scan itself
        // comes later, through the sink's `result`.
        auto started = HelperCalls::scan(*child.connection, request.encode(), claim(HelperIdentity::scanRight), 30s);
        // Two things can fail: the call itself (`status`) or the helper's answer to it (`code`).
        // Both must be good before waiting on the sink, as a refused scan would leave nothing to
        // wait for.
        if (!started.ok() || started.value.code != 0) {
            std::fprintf(stderr, "helper-scan: refused: %d %s\n", started.status, started.value.message.c_str());
            endChild(child);
            return 1;
        }
        // The argument is evaluated first, so get() blocks, without a time limit, until the result
        // is set, and only then does finish() build the index. The clock stops after both, so the
        // time covers the call, the walk, the transfer and the finishing.
        auto index = sink->receiver.finish(sink->result.get_future().get());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The root is a node but not an item: an index of 4 nodes prints items=3. Node 0 is the
        // root, so its total size is that of the whole scan.
        std::printf("helper-scan items=%lld bytes=%lld seconds=%.4f threads=%d\n", (long long)(index->count() - 1),
                    (long long)index->totalSize()[0], seconds, request.walkerThreads());
        endChild(child);
    } catch (const ScanError& error) {
        std::fprintf(stderr, "helper-scan: %s (%s)\n", error.what(), error.path().c_str());
        status = 1;
    } catch (const IndexError& error) {
        std::fprintf(stderr, "helper-scan: %s (%s)\n", error.what(), error.path().c_str());
        status = 1;
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "helper-scan: %s\n", error.what());
        status = 1;
    }
    // The index and the sink were locals of the try block and are released by now. The error_code
    // overload keeps a failed removal from throwing or changing the status.
    std::error_code ignored;
    std::filesystem::remove_all(store, ignored);
    return status;
}

int helperDelete(int argc, char** argv) {
    std::string path;
    bool copies = false;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--copies")) copies = true;
        else if (path.empty()) path = argv[i];
        else return std::fprintf(stderr, "helper-delete: unexpected argument %s\n", argv[i]), 2;
    }
    if (path.empty()) return std::fprintf(stderr, "usage: varnel-bench helper-delete PATH [--copies]\n"), 2;
    while (path.size() > 1 && path.back() == '/') path.pop_back();

    std::error_code error;
    std::filesystem::path given(path);
    // Only the folder above is resolved: with `a` a link to /data/x, "a/b" becomes /data/x/b, and
    // `b` stays a link if it is one. absolute() comes first because a bare name such as "b" has no
    // parent path of its own.
    auto above = std::filesystem::canonical(std::filesystem::absolute(given).parent_path(), error);
    if (error) return std::fprintf(stderr, "helper-delete: %s: %s\n", path.c_str(), error.message().c_str()), 1;
    // Relies on the trailing slashes being stripped above: filename() of "a/b/" is empty, and the
    // target would then be the folder above.
    std::string target = (above / given.filename()).string();
    if (copies) {
        std::string copy = target + ".varnel-bench-copy";
        pid_t cp = fork();
        if (cp == 0) {
            execlp("cp", "cp", "-a", "--", target.c_str(), copy.c_str(), static_cast<char*>(nullptr));
            // Reached only if cp could not be started. _exit leaves without flushing the stdio
            // buffers inherited from the parent or running its exit handlers; the parent sees 127
            // and reports the copy as failed.
            _exit(127);
        }
        int status = 0;
        if (cp < 0 || waitpid(cp, &status, 0) != cp || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::fprintf(stderr, "helper-delete: cp -a %s failed\n", target.c_str()), 1;
        target = copy;
    }

    // No handler is passed, as a delete answers in its reply and sends no scan chunks. The copy is
    // finished by now, so neither it nor the child's start is timed.
    test::HelperChild child = test::startHelperChild(nullptr);
    if (child.pid <= 0) return std::fprintf(stderr, "helper-delete: no child\n"), 1;
    const auto start = std::chrono::steady_clock::now();
    auto answer = HelperCalls::deleteItems(*child.connection, {target}, claim(HelperIdentity::deleteRight), 3600s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int result = 0;
    // A good answer does not mean that everything was deleted: the call can succeed with code 0
    // while an item carries its own error. The items are therefore checked one by one, and a
    // single failed one makes the exit status 1.
    if (!answer.ok() || answer.value.code != 0) {
        std::fprintf(stderr, "helper-delete: %d %s\n", answer.status, answer.value.message.c_str());
        result = 1;
    } else {
        const std::string json(answer.value.resultsJSON.begin(), answer.value.resultsJSON.end());
        for (const HelperDeleteResult& item : HelperDeleteResult::decode(json)) {
            if (item.code != 0) {
                std::fprintf(stderr, "helper-delete: %s: %s (%d)\n", item.path.c_str(), item.reason.c_str(), item.code);
                result = 1;
            }
        }
    }
    // Asked after the clock has stopped, so this extra call is not timed, but before endChild,
    // which gives up the connection it needs.
    const auto removed = HelperCalls::deleteProgress(*child.connection, 10s);
    std::printf("helper-delete entries=%lld seconds=%.3f\n", (long long)removed.value, seconds);
    endChild(child);
    return result;
}

}  // namespace bench
