#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace zm::remote::lan {

// How much of a run waits before it runs anyway: a phone sending without pause must still see
// its pointer move, and what waits is held in memory.
inline constexpr std::size_t MAX_PENDING_STEPS = 256;
inline constexpr std::size_t MAX_PENDING_ID_BYTES = 16 * 1024;

// A paired phone's pointer moves (or wheel turns) that have been read but have not run yet.
// While more of the phone's messages can be read without waiting, a run of steps of one kind
// waits here and then runs as one command of their sum, so that a phone sending faster than the
// desktop takes its input never leaves the pointer further behind than one injection. Every
// request still gets its own reply, in order, from that one command's result; a step never joins
// a run across any other message, which runs by itself once the run before it has.
class PendingInput {
public:
    using Result = std::expected<OrderedJson, std::string>;
    // Runs one command message (the session's dispatch).
    using Dispatch = std::function<Result(const Json& command)>;
    // Sends one reply text to the phone.
    using Reply = std::function<void(std::string_view text)>;

    PendingInput(Dispatch dispatch, Reply reply) : dispatch_(std::move(dispatch)), reply_(std::move(reply)) {}

    // Takes a move or wheel turn into the run, running the run before it first when that is of
    // the other kind, and the run at once when it is full. False for any other message, which
    // the caller runs by itself after run().
    bool take(const Json& message);
    // Runs what waits, as one command, and answers each of its requests; nothing when empty.
    void run();
    // Lets what waits go without running it.
    void clear();
    bool empty() const { return steps_ == 0; }

private:
    Dispatch dispatch_;
    Reply reply_;
    std::string_view command_;
    std::int64_t dx_ = 0;
    std::int64_t dy_ = 0;
    std::size_t steps_ = 0;
    // The "req_id" of each request that carried one, as compact JSON, in the order read.
    std::vector<std::string> ids_;
    std::size_t id_bytes_ = 0;
};

}  // namespace zm::remote::lan
