#pragma once
// One administrator scan: the helper walks as root and streams its spilled
// chunks back over the link; this process stores them and builds the index
// itself (StreamedScanReceiver).
//
// Threads: start and finish block and run on pool threads, never the GUI
// thread. progress and cancel may be called from any thread. A polling thread
// reads the helper's progress until finish ends it, so every started scan is
// finished (the destructor ends it too).

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Varnel/Helper/HelperEnvironment.h"
#include "VarnelCore/Scan/ScanControl.h"
#include "VarnelCore/Delete/Deleter.h"
#include "VarnelCore/Helper/HelperIdentity.h"
#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Scan/ScanError.h"
#include "VarnelCore/Scan/StreamedScanReceiver.h"

namespace varnel {

// What the helper hands the application during the scan: every chunk, then
// the final result. The first ending wins: the result, or the connection's
// end (code 54). Chunks of different helper threads arrive at once, each on
// its connection lane; the receiver stores them side by side.
class ScanSinkObject final : public ScanSink {
public:
    explicit ScanSinkObject(std::shared_ptr<StreamedScanReceiver> receiver) : receiver_(std::move(receiver)) {}

    void receive(std::span<const uint8_t> chunk, int64_t thread, ReceiveReply reply) override;
    void finish(std::vector<uint8_t> result, FinishReply reply) override;

    // The connection ended before the result.
    void connectionEnded() { end(ScanError::indexNotWritten(54)); }
    // Blocks until the sink has ended: the result bytes, or throws ScanError.
    std::vector<uint8_t> result();
    // The same, waiting at most `wait`: nothing when the sink has not ended.
    std::optional<std::vector<uint8_t>> resultWithin(std::chrono::milliseconds wait);

private:
    void end(std::variant<std::vector<uint8_t>, ScanError> outcome);

    std::shared_ptr<StreamedScanReceiver> receiver_;
    std::mutex lock_;  // guards ending_
    std::condition_variable ended_;
    std::optional<std::variant<std::vector<uint8_t>, ScanError>> ending_;
};

class AdministratorScan final : public ScanControl {
public:
    // Set by the window's owner when nobody waits for the scan any more (the
    // window closed while the password dialog was up): a start that comes
    // back late is stopped and finished instead of handed on.
    using Abandoned = std::shared_ptr<std::atomic<bool>>;

    using Started = std::variant<std::unique_ptr<AdministratorScan>, DeleteFailure>;
    // Asks for the scan right, makes the receiver, verifies the helper and
    // sends the request. Blocks. A failure carries the request's root, code
    // -1, stillThere and the sentence; it leaves no scratch folder and no
    // open connection behind.
    static Started start(const ScanRequest& request, const std::string& indexFile, const std::string& prompt,
                         const HelperEnvironment& environment, Abandoned abandoned = nullptr);

    ~AdministratorScan() override;

    ScanProgress progress() const override;
    // Asks the helper to stop; returns at once.
    void cancel() override;
    // Waits for the helper's result and builds the index. Throws ScanError or
    // IndexError; the scratch folder is gone either way. Once only. When
    // nothing moves for the timings' scanInactivity (no chunk, the helper's
    // counts the same or no answer), the helper is asked to stop and the
    // wait ends in indexNotWritten(ETIMEDOUT).
    std::shared_ptr<ScanIndex> finish();
    // For a scan nobody waits for any more: stops the walk and waits for its
    // end, but builds nothing, so the index file (an earlier scan's of the
    // place, maybe) stays as it was; the scratch folder goes. Blocks. Instead
    // of finish, once only.
    void abandon();

    // The sentence of a start that nobody waits for any more.
    static constexpr const char* abandonedSentence = "The scan was stopped.";

private:
    AdministratorScan(std::shared_ptr<StreamedScanReceiver> receiver, std::shared_ptr<HelperLink> link,
                      std::shared_ptr<ScanSinkObject> sink, HelperTimings timings);
    void stopPolling();
    // What moves while the walk goes on: the chunks' and the polled counts.
    std::array<int64_t, 4> activity() const;
    // Ends a failed finish: no scratch folder, no polling, no link.
    void endFailed();

    std::shared_ptr<StreamedScanReceiver> receiver_;
    std::shared_ptr<HelperLink> link_;
    std::shared_ptr<ScanSinkObject> sink_;
    const HelperTimings timings_;

    mutable std::mutex polledLock_;
    std::optional<ScanProgress> polled_;
    std::atomic<bool> running_{true};
    std::mutex pauseLock_;
    std::condition_variable pause_;  // wakes the polling thread when running_ turns false
    std::thread poller_;
};

}  // namespace varnel
