#pragma once
// A scan store for scan-model tests: every call goes to a real store in a
// temporary folder, but first waits at a gate the test opens, and may fail
// there with an error the test gives instead. A scan's job is gated the same
// way and answers progress and cancel itself. Gates are numbered per kind of
// call and saved scan id (none for runs) in the order the calls arrive;
// either side may make a gate first.

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QString>
#include <ostream>
#include <QElapsedTimer>

#include "Varnel/Model/ScanClock.h"
#include "Varnel/Model/ScanStore.h"
#include "tests/Varnel/Model/ForwardingStore.h"

namespace varnel::test {

class Gate {
public:
    void open(std::exception_ptr failure = nullptr) {
        std::lock_guard<std::mutex> hold(mutex_);
        failure_ = failure;
        open_ = true;
        changed_.notify_all();
    }
    // Waits until opened, then throws the failure it was given, if any.
    void pass() {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [&] { return open_; });
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::exception_ptr failure_;
};

// Administrator scans and the other calls not gated here pass straight
// through: their waits are the helper's and the password dialog's.
class GatedStore final : public ForwardingStore {
public:
    enum Call { prepareCall, runCall, openCall, rescanCall, recordCall };

    explicit GatedStore(SavedScanStore real) : ForwardingStore(ScanStore::on(std::move(real))) {}

    // Calls pass at once while false.
    std::atomic<bool> holding{true};

    std::shared_ptr<Gate> gate(Call call, size_t number, const std::string& id = {}) {
        std::lock_guard<std::mutex> hold(mutex_);
        auto& gates = gates_[{call, id}];
        while (gates.size() <= number) {
            gates.push_back(std::make_shared<Gate>());
            if (!holding) gates.back()->open();
        }
        return gates[number];
    }
    size_t calls(Call call) const {
        std::lock_guard<std::mutex> hold(mutex_);
        auto found = counts_.find(call);
        return found == counts_.end() ? 0 : found->second;
    }

    class Job final : public ScanJob {
    public:
        Job(std::shared_ptr<ScanJob> real, std::shared_ptr<Gate> gate) : real_(std::move(real)), gate_(std::move(gate)) {}
        ScanProgress progress() const override { return {7, 7000, "/somewhere"}; }
        void cancel() override {
            cancelled_ = true;
            real_->cancel();
        }
        PreparedScan::Result run() override {
            gate_->pass();
            if (cancelled_) throw ScanError::cancelled();
            return real_->run();
        }

    private:
        std::shared_ptr<ScanJob> real_;
        std::shared_ptr<Gate> gate_;
        std::atomic<bool> cancelled_{false};
    };

    std::shared_ptr<ScanJob> prepare(const std::string& root, FullDiskAccess access, const std::string& home,
                                     std::shared_ptr<LiveTree> live) override {
        arrive(prepareCall);  // on the main thread: counted, never held
        return std::make_shared<Job>(ForwardingStore::prepare(root, access, home, std::move(live)), arrive(runCall));
    }
    std::shared_ptr<ScanIndex> open(const SavedScan& saved) override {
        arrive(openCall, saved.id)->pass();
        return ForwardingStore::open(saved);
    }
    PreparedScan::Result rescan(uint32_t folder, const SavedScan& saved, const ScanIndex& index, FullDiskAccess access,
                                const std::string& home) override {
        arrive(rescanCall, saved.id)->pass();
        return ForwardingStore::rescan(folder, saved, index, access, home);
    }
    void record(const std::vector<IndexEdit>& edits, const SavedScan& saved, const ScanIndex& index) override {
        arrive(recordCall, saved.id)->pass();
        step("record");
        ForwardingStore::record(edits, saved, index);
    }
    // Delete intents pass at once; they are noted in order with the journal
    // writes ("intent", "record", "finished"), with whether every path was
    // still there when the intent came, and fail while `failIntents` is set.
    std::atomic<bool> failIntents{false};
    std::vector<std::string> deleteSteps() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return steps_;
    }
    bool allThereAtIntent() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return allThere_;
    }
    // What each delete recorded was asked, in order.
    std::vector<IndexJournal::DeleteAsked> askedAtIntent() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return asked_;
    }
    void recordDeleteIntent(const std::vector<std::string>& paths, const SavedScan& saved, const ScanIndex& index,
                            const IndexJournal::DeleteAsked& asked) override {
        if (failIntents) throw IndexError::write("/journal", ENOSPC);
        bool there = true;
        for (const std::string& path : paths) there = there && std::filesystem::symlink_status(path).type() !=
                                                                   std::filesystem::file_type::not_found;
        step("intent");
        {
            std::lock_guard<std::mutex> hold(mutex_);
            allThere_ = allThere_ && there;
            asked_.push_back(asked);
        }
        ForwardingStore::recordDeleteIntent(paths, saved, index, asked);
    }
    void recordDeleteFinished(const SavedScan& saved, const ScanIndex& index) override {
        step("finished");
        ForwardingStore::recordDeleteFinished(saved, index);
    }

private:
    void step(std::string name) {
        std::lock_guard<std::mutex> hold(mutex_);
        steps_.push_back(std::move(name));
    }
    std::vector<std::string> steps_;
    bool allThere_ = true;
    std::vector<IndexJournal::DeleteAsked> asked_;
    std::shared_ptr<Gate> arrive(Call call, const std::string& id = {}) {
        size_t number;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            counts_[call]++;
            number = arrivals_[{call, id}]++;
        }
        return gate(call, number, id);
    }

    mutable std::mutex mutex_;
    std::map<std::pair<Call, std::string>, std::vector<std::shared_ptr<Gate>>> gates_;
    std::map<std::pair<Call, std::string>, size_t> arrivals_;
    std::map<Call, size_t> counts_;
};

// A clock the test sets.
class SetClock final : public ScanClock {
public:
    std::atomic<int64_t> nanoseconds{1'000'000'000};
    std::chrono::nanoseconds continuous() const override { return std::chrono::nanoseconds(nanoseconds.load()); }
    double mediaSeconds() const override { return double(nanoseconds.load()) / 1e9; }
    void advance(std::chrono::nanoseconds by) { nanoseconds += by.count(); }
};

// Runs the main thread's events until `done` holds; false when it never
// does (a generous bound only against hanging, not a measured interval: an
// open that rescans what sixty deletes cut short took 10 s alone under the
// thread sanitizer, and over a minute beside fifteen other test programs).
template <typename Predicate>
bool settle(Predicate done) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 300'000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace varnel::test

// Readable failures for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
