/*
 * Turns the helper's typed calls into lists of frame values and back, for both ends of the
 * connection. On the calling side a function lists its arguments in the order of the method's
 * signature, has the Connection send them and wait, then passes the outcome through status()
 * before it takes any value from it. On the answering side the serve() handlers unpack the values
 * by position, call the HelperProtocol or ScanSink object and pack its answer in a reply callback.
 * Positions and types must therefore agree between a calling function, its case in serve() and the
 * signature in Frame.h.
 */
#include "VarnelCore/Helper/HelperCalls.h"

#include <limits>

namespace varnel::HelperCalls {
namespace {

// Both ends of the range are included: 2147483647 and -2147483648 fit, 2147483648 does not.
bool fits32(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// The outcome's status; `malformed` (and the connection ended) when one of
// the integers at `narrow` does not fit 32 bits.
int32_t status(Connection& connection, const Connection::Outcome& outcome, std::initializer_list<size_t> narrow = {}) {
    // A failed call is returned before any value is looked at, since its outcome need not carry
    // the values of a reply.
    if (outcome.code != 0) return outcome.code;
    // `narrow` lists the positions that the caller is about to cast to int32_t. Without this check
    // 4294967296 would be cast to 0 and read as success.
    for (size_t at : narrow) {
        if (!fits32(std::get<int64_t>(outcome.values[at]))) {
            connection.invalidate();
            return malformed;
        }
    }
    return 0;
}

// Moves the value out, so each position may be taken once. T must be the exact type held there:
// std::get throws std::bad_variant_access for another one, and `at` is not checked against the
// list's size.
template <typename T>
T take(std::vector<Value>& values, size_t at) {
    return std::move(std::get<T>(values[at]));
}

// A bytes value, lent or owned.
std::span<const uint8_t> bytesAt(const std::vector<Value>& values, size_t at) {
    // The span points at the lent bytes or into `values` itself, so it must not be used after
    // either is gone.
    if (auto* lent = std::get_if<BorrowedBytes>(&values[at])) return lent->bytes;
    return std::get<std::vector<uint8_t>>(values[at]);
}

}  // namespace

Answer<Identity> identity(Connection& connection, milliseconds timeout) {
    auto outcome = connection.call(Method::identity, {}, timeout);
    Answer<Identity> answer;
    // Positions 0 and 1 are the uid and pid, which the casts below narrow to 32 bits. The hash at
    // position 2 is text and needs no range check.
    answer.status = status(connection, outcome, {0, 1});
    if (answer.ok()) {
        answer.value = {int32_t(take<int64_t>(outcome.values, 0)), int32_t(take<int64_t>(outcome.values, 1)),
                        take<std::string>(outcome.values, 2)};
    }
    return answer;
}

Answer<Deleted> deleteItems(Connection& connection, std::vector<std::string> paths, std::vector<uint8_t> authorization,
                            milliseconds timeout) {
    auto outcome = connection.call(Method::deleteItems, {std::move(paths), std::move(authorization)}, timeout);
    Answer<Deleted> answer;
    // Two results are kept apart here: answer.status tells whether a usable reply came,
    // answer.value.code what the helper reported. A delete that the helper refuses still gives
    // ok() with a nonzero code.
    answer.status = status(connection, outcome, {1});
    if (answer.ok()) {
        answer.value = {take<std::vector<uint8_t>>(outcome.values, 0), int32_t(take<int64_t>(outcome.values, 1)),
                        take<std::string>(outcome.values, 2)};
    }
    return answer;
}

Answer<int64_t> deleteProgress(Connection& connection, milliseconds timeout) {
    auto outcome = connection.call(Method::deleteProgress, {}, timeout);
    Answer<int64_t> answer;
    // The count stays 64 bits wide all the way, so no position is given for the range check.
    answer.status = status(connection, outcome);
    if (answer.ok()) answer.value = take<int64_t>(outcome.values, 0);
    return answer;
}

// Each call fetches one further part, so a caller that wants every record repeats it after
// deleteItems until partsLeft is 0.
Answer<ResultsPart> deleteResults(Connection& connection, milliseconds timeout) {
    auto outcome = connection.call(Method::deleteResults, {}, timeout);
    Answer<ResultsPart> answer;
    answer.status = status(connection, outcome);
    if (answer.ok()) answer.value = {take<std::vector<uint8_t>>(outcome.values, 0), take<int64_t>(outcome.values, 1)};
    return answer;
}

Answer<Coded> scan(Connection& connection, std::vector<uint8_t> request, std::vector<uint8_t> authorization,
                   milliseconds timeout) {
    auto outcome = connection.call(Method::scan, {std::move(request), std::move(authorization)}, timeout);
    Answer<Coded> answer;
    // Only the code at position 0 is narrowed. As with deleteItems, a nonzero code in the value
    // comes from the helper, while a nonzero status means that no usable reply arrived.
    answer.status = status(connection, outcome, {0});
    if (answer.ok()) answer.value = {int32_t(take<int64_t>(outcome.values, 0)), take<std::string>(outcome.values, 1)};
    return answer;
}

Answer<Progress> scanProgress(Connection& connection, milliseconds timeout) {
    auto outcome = connection.call(Method::scanProgress, {}, timeout);
    Answer<Progress> answer;
    answer.status = status(connection, outcome);
    if (answer.ok()) {
        answer.value = {take<int64_t>(outcome.values, 0), take<int64_t>(outcome.values, 1),
                        take<std::string>(outcome.values, 2)};
    }
    return answer;
}

Answer<Nothing> stopScan(Connection& connection, milliseconds timeout) {
    // The reply has no values, so only the status matters. The temporary outcome lives until
    // status() has returned.
    return {status(connection, connection.call(Method::stopScan, {}, timeout)), {}};
}

Answer<Nothing> quit(Connection& connection, milliseconds timeout) {
    return {status(connection, connection.call(Method::quit, {}, timeout)), {}};
}

Answer<int32_t> receive(Connection& connection, std::span<const uint8_t> chunk, int64_t thread,
                        milliseconds timeout) {
    Connection::Sent sent = sendReceive(connection, chunk, thread);
    // The deadline is computed once the send has returned, so `timeout` limits the wait for the
    // reply and does not include the time spent writing the chunk.
    return received(connection, std::move(sent), std::chrono::steady_clock::now() + timeout);
}

Connection::Sent sendReceive(Connection& connection, std::span<const uint8_t> chunk, int64_t thread) {
    // The chunk is lent to the frame, not copied: send returns only once it
    // has been written or the connection has ended.
    return connection.send(Method::receive, {BorrowedBytes{chunk}, thread});
}

// Takes over `sent` and so is called once for each sendReceive. The deadline is a point in time,
// which lets a caller do other work between the two steps without lengthening the wait.
Answer<int32_t> received(Connection& connection, Connection::Sent sent, std::chrono::steady_clock::time_point deadline) {
    auto outcome = connection.wait(std::move(sent), deadline);
    Answer<int32_t> answer;
    answer.status = status(connection, outcome, {0});
    if (answer.ok()) answer.value = int32_t(take<int64_t>(outcome.values, 0));
    return answer;
}

Answer<Nothing> finish(Connection& connection, std::vector<uint8_t> result, milliseconds timeout) {
    return {status(connection, connection.call(Method::finish, {std::move(result)}, timeout)), {}};
}

Connection::CallHandler serve(std::shared_ptr<HelperProtocol> helper) {
    // The handler holds its own shared_ptr to the helper, and each callback below holds its own
    // copy of `reply`, so an implementation may answer after the handler has returned.
    return [helper](Method method, std::vector<Value> values, Connection::Reply reply) {
        switch (method) {
        case Method::identity:
            helper->identity([reply](int32_t uid, int32_t pid, std::string hash) {
                // Frame integers are 64 bits wide, so 32-bit results are widened here; status() on
                // the calling side checks the range before narrowing them again.
                reply({int64_t(uid), int64_t(pid), std::move(hash)});
            });
            return;
        case Method::deleteItems:
            // The two arguments may be evaluated in either order, which is harmless because each
            // take() moves from a different position.
            helper->deleteItems(take<std::vector<std::string>>(values, 0), take<std::vector<uint8_t>>(values, 1),
                                [reply](std::vector<uint8_t> json, int32_t code, std::string message) {
                                    reply({std::move(json), int64_t(code), std::move(message)});
                                });
            return;
        case Method::deleteProgress:
            helper->deleteProgress([reply](int64_t removed) { reply({removed}); });
            return;
        case Method::deleteResults:
            helper->deleteResults([reply](std::vector<uint8_t> json, int64_t partsLeft) {
                reply({std::move(json), partsLeft});
            });
            return;
        case Method::scan:
            helper->scan(take<std::vector<uint8_t>>(values, 0), take<std::vector<uint8_t>>(values, 1),
                         [reply](int32_t code, std::string message) { reply({int64_t(code), std::move(message)}); });
            return;
        case Method::scanProgress:
            helper->scanProgress([reply](int64_t items, int64_t bytes, std::string folder) {
                reply({items, bytes, std::move(folder)});
            });
            return;
        case Method::stopScan: helper->stopScan([reply] { reply({}); }); return;
        case Method::quit: helper->quit([reply] { reply({}); }); return;
        // The sink's methods are listed instead of caught by a default, so a compiler that warns
        // about unhandled enum values points here when a Method is added. They leave the switch
        // and reach refuse(), which the answered cases avoid by returning.
        case Method::receive:
        case Method::finish: break;
        }
        reply.refuse();
    };
}

Connection::CallHandler serve(std::shared_ptr<ScanSink> sink) {
    return [sink](Method method, std::vector<Value> values, Connection::Reply reply) {
        switch (method) {
        case Method::receive:
            // The chunk is handed on as a view, which avoids copying up to a whole frame body.
            // When it is an owned value it lies in `values`, which is destroyed when this handler
            // returns.
            sink->receive(bytesAt(values, 0), take<int64_t>(values, 1),
                          [reply](int32_t status) { reply({int64_t(status)}); });
            return;
        case Method::finish:
            sink->finish(take<std::vector<uint8_t>>(values, 0), [reply] { reply({}); });
            return;
        // Every method outside the sink's two, a later addition to Method included, ends in
        // refuse().
        default: break;
        }
        reply.refuse();
    };
}

}  // namespace varnel::HelperCalls
