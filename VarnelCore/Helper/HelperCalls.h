#pragma once
// The typed calls of the helper's interface on a Connection: for the caller,
// one blocking function per method that sends the call and waits for its
// reply; for the callee, a call handler that hands each incoming call to a
// HelperProtocol (the helper's end) or a ScanSink (the application's end).
//
// A call a side does not answer (a sink method sent to the helper, a helper
// method sent to the application) ends the connection, like a malformed
// frame. A reply whose integer does not fit its 32-bit field ends it too, and
// its call gets `malformed`.
//
// A call whose values cannot fit in one frame (FrameFormat::maxBody) throws
// FrameError and sends nothing.
//
// Thread rules are the Connection's: the blocking calls may come from any
// thread; handlers run on the connection's executor, except a sink's
// `receive`, which runs on the lane of its walker thread, beside the others.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "VarnelCore/Helper/Connection.h"
#include "VarnelCore/Helper/HelperIdentity.h"

namespace varnel {

namespace HelperCalls {

using std::chrono::milliseconds;

// What a blocking call got: status 0 and the reply's value, or one of
// Connection::connectionGone, Connection::timedOut, malformed.
template <typename T>
struct Answer {
    int32_t status = Connection::connectionGone;
    T value{};
    bool ok() const { return status == 0; }
};

inline constexpr int32_t malformed = 22;

struct Identity {
    int32_t uid = 0;
    int32_t pid = 0;
    std::string launchHash;
};
struct Coded {
    int32_t code = 0;
    std::string message;
};
struct Deleted {
    std::vector<uint8_t> resultsJSON;
    int32_t code = 0;
    std::string message;
};
struct Progress {
    int64_t items = 0;
    int64_t bytes = 0;
    std::string folder;
};
struct Nothing {};

// Calls to the helper.
Answer<Identity> identity(Connection& connection, milliseconds timeout);
Answer<Deleted> deleteItems(Connection& connection, std::vector<std::string> paths,
                            std::vector<uint8_t> authorization, milliseconds timeout);
Answer<int64_t> deleteProgress(Connection& connection, milliseconds timeout);
struct ResultsPart {
    std::vector<uint8_t> resultsJSON;
    int64_t partsLeft = 0;
};
Answer<ResultsPart> deleteResults(Connection& connection, milliseconds timeout);
Answer<Coded> scan(Connection& connection, std::vector<uint8_t> request, std::vector<uint8_t> authorization,
                   milliseconds timeout);
Answer<Progress> scanProgress(Connection& connection, milliseconds timeout);
Answer<Nothing> stopScan(Connection& connection, milliseconds timeout);
Answer<Nothing> quit(Connection& connection, milliseconds timeout);

// Calls to the application's sink.
Answer<int32_t> receive(Connection& connection, std::span<const uint8_t> chunk, int64_t thread,
                        milliseconds timeout);
// The same in two steps (Connection::send and wait): the chunk may change
// once sendReceive returns.
Connection::Sent sendReceive(Connection& connection, std::span<const uint8_t> chunk, int64_t thread);
Answer<int32_t> received(Connection& connection, Connection::Sent sent, std::chrono::steady_clock::time_point deadline);
Answer<Nothing> finish(Connection& connection, std::vector<uint8_t> result, milliseconds timeout);

// Call handlers. Each holds its object strongly until the connection ends.
Connection::CallHandler serve(std::shared_ptr<HelperProtocol> helper);
Connection::CallHandler serve(std::shared_ptr<ScanSink> sink);

}  // namespace HelperCalls
}  // namespace varnel
