#include "shell/gtk/reply_slots.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zm::shell::gtk {
namespace {

using namespace std::chrono_literals;

constexpr const char* PAGE = "https://zolmar.app";
const ReplySlots::Clock::time_point T0{};

Bytes pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return bytes;
}

// What the web process does with a lease: maps its own copy of the descriptor.
SharedMemory map_lease(const ReplySlots::Lease& lease) {
    auto memory = SharedMemory::map_for_reading(dup(lease.fd), lease.size);
    EXPECT_TRUE(memory) << memory.error();
    return std::move(*memory);
}

Bytes leased_bytes(const ReplySlots::Lease& lease) {
    const auto memory = map_lease(lease);
    const auto bytes = memory.bytes().first(lease.size);
    return Bytes(bytes.begin(), bytes.end());
}

TEST(ReplySlots, AReplyIsTakenOnceByItsOwnPageAndItsSlotReusedOnlyAfterItCameBack) {
    ReplySlots slots;
    const Bytes all = pattern(256, 0);
    const auto id = slots.put(all, PAGE, T0);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 32u);

    // A frame of another origin that learnt the id cannot take it, and does not spend it.
    EXPECT_EQ(slots.lend(*id, "https://evil.example", T0).error(), "the reply belongs to another page");
    EXPECT_EQ(slots.read(*id, "null", T0).error(), "the reply belongs to another page");
    const auto lease = slots.lend(*id, PAGE, T0);
    ASSERT_TRUE(lease) << lease.error();
    EXPECT_EQ(leased_bytes(*lease), all);
    EXPECT_EQ(slots.lend(*id, PAGE, T0).error(), "the reply was already read or has expired");
    EXPECT_EQ(slots.read(*id, PAGE, T0).error(), "the reply was already read or has expired");

    // Until the slot comes back, the next reply goes elsewhere.
    const auto second = slots.put(pattern(256, 1), PAGE, T0);
    const auto second_lease = slots.lend(*second, PAGE, T0);
    ASSERT_TRUE(second_lease);
    EXPECT_NE(second_lease->slot, lease->slot);
    EXPECT_EQ(leased_bytes(*lease), all);

    // A return naming another reply changes nothing; its own frees the slot for the next reply.
    slots.returned(lease->slot, *second, true, T0);
    slots.returned(lease->slot, *id, true, T0);
    const auto third = slots.put(pattern(100, 2), PAGE, T0);
    const auto third_lease = slots.lend(*third, PAGE, T0);
    EXPECT_EQ(third_lease->slot, lease->slot);
    EXPECT_EQ(third_lease->serial, lease->serial);  // the same memory, mapped once by the web process
    EXPECT_NE(*third, *id);
}

TEST(ReplySlots, AReplyTheWebProcessCouldNotCopyIsReadBackOnce) {
    ReplySlots slots;
    const Bytes bytes = pattern(5000, 7);
    const auto id = slots.put(bytes, PAGE, T0);
    const auto lease = slots.lend(*id, PAGE, T0);
    EXPECT_EQ(slots.read(*id, PAGE, T0).error(), "the reply was already read or has expired");
    slots.returned(lease->slot, *id, false, T0);
    EXPECT_FALSE(slots.lend(*id, PAGE, T0));
    EXPECT_EQ(slots.read(*id, PAGE, T0).value(), bytes);
    EXPECT_FALSE(slots.read(*id, PAGE, T0));

    // A reply never taken can be read back as well, once.
    const auto waiting = slots.put(bytes, PAGE, T0);
    EXPECT_EQ(slots.read(*waiting, PAGE, T0).value(), bytes);
    EXPECT_FALSE(slots.lend(*waiting, PAGE, T0));
}

TEST(ReplySlots, ThePageHoldsAFewSlotsWithinItsBound) {
    ReplySlots slots;
    std::vector<ReplySlots::Lease> leases;
    for (unsigned i = 0; i < REPLY_SLOT_COUNT; ++i) {
        const auto id = slots.put(pattern(3686400, i), PAGE, T0);
        ASSERT_TRUE(id) << i;
        leases.push_back(slots.lend(*id, PAGE, T0).value());
    }
    EXPECT_FALSE(slots.put(pattern(10, 0), PAGE, T0)) << "every slot is lent";
    EXPECT_EQ(slots.capacity(), REPLY_SLOT_COUNT * 4 * ReplySlots::GRANULE);
    for (unsigned i = 0; i < REPLY_SLOT_COUNT; ++i) EXPECT_EQ(leased_bytes(leases[i]), pattern(3686400, i));

    ReplySlots big;
    EXPECT_FALSE(big.put(Bytes(ReplySlots::MAX_BYTES + 1), PAGE, T0));
    EXPECT_TRUE(big.put(Bytes(ReplySlots::MAX_BYTES), PAGE, T0));
    EXPECT_FALSE(big.put(Bytes(1), PAGE, T0)) << "all memory is taken by the waiting reply";

    // New sizes take empty slots first, then replace the memory of a free one as far as the
    // bound allows.
    constexpr std::size_t MIB = 1u << 20;
    ReplySlots growing;
    for (const std::size_t size : {std::size_t{10}, 20 * MIB, 30 * MIB}) {
        const auto id = growing.put(Bytes(size, 1), PAGE, T0);
        ASSERT_TRUE(id) << size;
        ASSERT_TRUE(growing.read(*id, PAGE, T0));
    }
    EXPECT_EQ(growing.capacity(), 51 * MIB);
    EXPECT_TRUE(growing.put(Bytes(30 * MIB), PAGE, T0));
    EXPECT_TRUE(growing.put(Bytes(30 * MIB), PAGE, T0));  // in place of the 20 MiB slot
    EXPECT_EQ(growing.capacity(), 61 * MIB);
    EXPECT_FALSE(growing.put(Bytes(30 * MIB), PAGE, T0));
    EXPECT_TRUE(growing.put(Bytes(MIB), PAGE, T0));
}

TEST(ReplySlots, RepliesLeftBehindExpire) {
    ReplySlots slots;
    const auto waiting = slots.put(pattern(64, 1), PAGE, T0);
    EXPECT_EQ(slots.lend(*waiting, PAGE, T0 + ReplySlots::HOLD).error(),
              "the reply was already read or has expired");

    // A slot lent and never returned gets new memory: the late reader still sees its own bytes.
    std::vector<ReplySlots::Lease> leases;
    for (unsigned i = 0; i < REPLY_SLOT_COUNT; ++i)
        leases.push_back(slots.lend(*slots.put(pattern(64, i), PAGE, T0), PAGE, T0).value());
    const SharedMemory late = map_lease(leases[0]);
    const auto later = T0 + ReplySlots::HOLD + 1s;
    const auto id = slots.put(pattern(64, 99), PAGE, later);
    const auto lease = slots.lend(*id, PAGE, later).value();
    EXPECT_NE(lease.serial, leases[lease.slot].serial);
    EXPECT_EQ(leased_bytes(lease), pattern(64, 99));
    EXPECT_TRUE(std::ranges::equal(late.bytes().first(64), pattern(64, 0)));
    slots.returned(leases[0].slot, "", true, later);  // the old id is forgotten
}

TEST(ReplySlots, FreshSlotsNeverRepeatASerialOfTheOnesTheyReplace) {
    // A web process that still maps the old memory under its serial must not mistake the new
    // memory for it.
    ReplySlots slots;
    const auto old_lease = slots.lend(*slots.put(pattern(64, 1), PAGE, T0), PAGE, T0).value();
    slots = ReplySlots();  // as when the page's web process ends
    const auto id = slots.put(pattern(64, 2), PAGE, T0);
    const auto lease = slots.lend(*id, PAGE, T0).value();
    EXPECT_EQ(lease.slot, old_lease.slot);
    EXPECT_NE(lease.serial, old_lease.serial);
    EXPECT_EQ(leased_bytes(lease), pattern(64, 2));
}

TEST(SharedMemory, TheOtherSideOnlyReadsASealedRegion) {
    auto memory = SharedMemory::create("zolmar-test", 10000);
    ASSERT_TRUE(memory) << memory.error();
    std::ranges::fill(memory->writable(), 0x5a);
    const int fd = memory->reader_fd();
    EXPECT_EQ(memory->size(), 10000u);

    // The handed-out descriptor neither writes, nor maps for writing, nor resizes; nor does a
    // descriptor the other side opens anew for writing through /proc.
    EXPECT_EQ(write(fd, "x", 1), -1);
    EXPECT_EQ(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
    const int writer = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR);
    if (writer >= 0) {
        EXPECT_EQ(write(writer, "x", 1), -1);
        EXPECT_EQ(pwrite(writer, "x", 1, 9999), -1);
        EXPECT_EQ(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, writer, 0), MAP_FAILED);
        EXPECT_NE(ftruncate(writer, 1), 0) << "the size is sealed";
        close(writer);
    }
    // The program's own mapping still writes.
    memory->writable()[9999] = 0xa5;
    auto mapped = SharedMemory::map_for_reading(dup(fd), 10000);
    ASSERT_TRUE(mapped) << mapped.error();
    EXPECT_TRUE(mapped->writable().empty());
    EXPECT_EQ(mapped->bytes()[0], 0x5a);
    EXPECT_EQ(mapped->bytes()[9999], 0xa5);
    EXPECT_EQ(SharedMemory::map_for_reading(dup(fd), 10001).error(), "shared memory smaller than its reply");

    const int unsealed = memfd_create("zolmar-test", MFD_CLOEXEC);
    ASSERT_EQ(ftruncate(unsealed, 4096), 0);
    EXPECT_EQ(SharedMemory::map_for_reading(unsealed, 1).error(), "shared memory whose size is not sealed");
}

}  // namespace
}  // namespace zm::shell::gtk
