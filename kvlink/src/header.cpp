// The acquisition header that the acquisition server publishes to the other
// processes of the library, its two notifications, the message settings of
// kv_msg_enable and the two dialog texts.
//
// A notification is a counter in the shared block per registered message. The
// publisher increments it and wakes every process sleeping on it (a shared
// futex woken for all), so any number of readers see each update; a reader
// that was busy when it came finds the counter moved on. Readers wait with
// kv_wait_notification().
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include "kvlink/src/export.h"
#include "kvlink/src/state.h"

namespace kv {
namespace {

constexpr std::string_view kUpdateName = "LumbexUpdate";
constexpr std::string_view kExitName = "LumbexExit";
/// Registered message identifiers lie at 0xC000 and above.
constexpr std::uint32_t kFirstRegistered = 0xC000;
/// Timeout of kv_wait_notification that means no limit.
constexpr std::uint32_t kWaitForever = 0xFFFFFFFF;

// The last failed notification of this process (an errno value).
std::atomic<std::uint32_t> gBroadcastError{0};

HeaderFields& fields() {
    return shared().header;
}

/// The identifier of a registered message: fixed by its name, so every process
/// and every copy of the library registers the same one (0xC000 to 0xFFFF).
std::uint32_t registerMessage(std::string_view name) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (char c : name) {
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return kFirstRegistered + (h % 0x4000);
}

std::uint32_t* counterOf(std::uint32_t message) {
    HeaderFields& h = fields();
    if (message >= kFirstRegistered && message == load(h.updateMessage)) {
        return &h.updateSequence;
    }
    if (message >= kFirstRegistered && message == load(h.exitMessage)) {
        return &h.exitSequence;
    }
    return nullptr;
}

std::uint32_t* counterOf(const char* name) {
    HeaderFields& h = fields();
    if (name == nullptr) {
        return nullptr;
    }
    if (kUpdateName == name) {
        return &h.updateSequence;
    }
    if (kExitName == name) {
        return &h.exitSequence;
    }
    return nullptr;
}

long futex(std::uint32_t* word, int op, std::uint32_t value, const timespec* timeout) {
    // Not FUTEX_PRIVATE: the word is in memory that other processes map.
    return ::syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

/// Sends a registered message to every waiting process: counts it and wakes
/// all sleepers on its counter.
void broadcast(std::uint32_t message) {
    std::uint32_t* counter = counterOf(message);
    if (counter == nullptr) {
        return;
    }
    std::atomic_ref<std::uint32_t>(*counter).fetch_add(1, std::memory_order_acq_rel);
    if (futex(counter, FUTEX_WAKE, INT_MAX, nullptr) < 0) {
        gBroadcastError.store(static_cast<std::uint32_t>(errno));
    }
}

/// The bytes of a header copy: at most `length`, never past the recorded
/// header length.
std::uint32_t copyableBytes(std::uint32_t offset, std::uint32_t length) {
    const std::uint32_t headerLength = load(fields().length);
    if (offset >= headerLength) {
        return 0;
    }
    std::uint32_t n = length < headerLength ? length : headerLength;
    if (n > headerLength - offset) {
        n = headerLength - offset;
    }
    return n;
}

/// kv_copy_header, also telling how many bytes it copied.
std::uint32_t copyHeader(std::uint32_t offset, void* destination, std::uint32_t length,
                         std::uint32_t clearBits, std::uint32_t& copied) {
    HeaderFields& h = fields();
    copied = 0;
    if (load(h.valid) == 0) {
        return 0;
    }
    if (destination != nullptr) {
        copied = copyableBytes(offset, length);
        std::memcpy(destination, h.header + offset, copied);
    }
    const auto clear = static_cast<std::uint16_t>(~clearBits);
    return std::atomic_ref<std::uint16_t>(h.changeMask).fetch_and(clear);
}

std::int16_t low16(std::int32_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(v) & 0xFFFF);
}

}  // namespace

// Close forgets the message window and interval (declared with the other
// steps of close in device.h).
void clearMessagesAtClose() {
    store(fields().messageWindow, 0u);
    store(fields().messageInterval, 0u);
}

}  // namespace kv

extern "C" {

std::int32_t set_acq_header(const void* source, std::uint32_t length) {
    using namespace kv;
    HeaderFields& h = fields();
    if (source == nullptr) {
        if (load(h.valid) != 0) {
            store(h.changeMask, std::uint16_t{0});
            // Invalid before the readers wake, so that none of them finds
            // the header still there.
            store(h.valid, 0u);
            broadcast(load(h.exitMessage));
        }
        return 0;
    }
    if (length > kHeaderBytes) {
        return 1;  // would overrun the header buffer: nothing is published
    }
    if (load(h.valid) == 0) {
        store(h.length, length);
        store(h.updateMessage, registerMessage(kUpdateName));
        store(h.exitMessage, registerMessage(kExitName));
        store(h.valid, 1u);
    }
    std::memcpy(h.header, source, length);
    std::atomic_thread_fence(std::memory_order_release);
    store(h.changeMask, std::uint16_t{0xFFFF});
    broadcast(load(h.updateMessage));
    return 0;
}

void* kv_get_acq_header(void) {
    kv::HeaderFields& h = kv::fields();
    return kv::load(h.valid) != 0 ? static_cast<void*>(h.header) : nullptr;
}

std::uint32_t kv_copy_header(std::uint32_t offset, void* destination, std::uint32_t length,
                             std::uint32_t clearBits) {
    std::uint32_t copied = 0;
    return kv::copyHeader(offset, destination, length, clearBits, copied);
}

std::uint32_t KvCopyHeader(std::uint32_t offset, void* destination, std::int32_t length,
                           std::int32_t clearBits) {
    return kv_copy_header(offset, destination,
                          static_cast<std::uint32_t>(std::int32_t{kv::low16(length)}),
                          static_cast<std::uint32_t>(std::int32_t{kv::low16(clearBits)}));
}

std::uint32_t kv_copy_header32(std::uint32_t offset, void* destination, std::uint32_t length,
                               std::uint32_t clearBits) {
    // The reader's view has two bytes inserted at offset 110: view offset v
    // of 112 and above is header offset v - 2.
    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint32_t copied = 0;
    if (offset >= 112) {
        return kv::copyHeader(offset - 2, out, length, clearBits, copied);
    }
    if (offset >= 110) {
        const std::uint32_t shift = 112 - offset;
        const std::uint32_t n = length > shift ? length - shift : 0;
        return kv::copyHeader(110, out != nullptr ? out + shift : nullptr, n, clearBits, copied);
    }
    if (offset + length > 112) {
        const std::uint32_t mask = kv::copyHeader(offset, out, length - 2, clearBits, copied);
        const std::uint32_t before = 110 - offset;  // bytes ahead of the inserted two
        if (copied > before) {
            std::memmove(out + before + 2, out + before, copied - before);
        }
        return mask;
    }
    return kv::copyHeader(offset, out, length, clearBits, copied);
}

double KvLbxSampleRate(void) {
    double secondsPerSample = 1.0;
    // A header too short to hold the value leaves the preset, never a
    // value pieced together from a few bytes.
    double stored = 0.0;
    std::uint32_t copied = 0;
    kv::copyHeader(28, &stored, sizeof stored, 0, copied);
    if (copied == sizeof stored) {
        secondsPerSample = stored;
    }
    if (secondsPerSample == 0.0) {
        return -1.0;
    }
    return 1.0 / secondsPerSample;
}

std::uint32_t kv_msg_enable(std::uint32_t window, std::uint32_t message, std::uint32_t interval) {
    kv::HeaderFields& h = kv::fields();
    kv::store(h.messageWindow, window);
    kv::store(h.broadcastWindow, window);
    kv::store(h.messageId, message);
    kv::store(h.messageInterval, interval);
    return message;
}

std::uint32_t gethWndApp(void) {
    return kv::load(kv::fields().messageWindow);
}

std::uint32_t getMsgId(void) {
    return kv::load(kv::fields().messageId);
}

std::uint32_t getMsgInterval(void) {
    return kv::load(kv::fields().messageInterval);
}

std::uint32_t kv_notification_count(const char* name) {
    std::uint32_t* counter = kv::counterOf(name);
    return counter != nullptr ? kv::load(*counter) : 0;
}

std::uint32_t kv_wait_notification(const char* name, std::uint32_t seen, std::uint32_t timeoutMs) {
    std::uint32_t* counter = kv::counterOf(name);
    if (counter == nullptr) {
        return seen;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::uint32_t now = kv::load(*counter);
        if (now != seen) {
            return now;
        }
        timespec left{};
        const timespec* limit = nullptr;
        if (timeoutMs != kv::kWaitForever) {
            const auto rest = deadline - Clock::now();
            if (rest <= Clock::duration::zero()) {
                return now;
            }
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(rest).count();
            left.tv_sec = static_cast<time_t>(ns / 1000000000);
            left.tv_nsec = static_cast<long>(ns % 1000000000);
            limit = &left;
        }
        // Sleeps only while the counter still reads `seen`; a notification
        // between the load and the sleep makes the call return at once.
        kv::futex(counter, FUTEX_WAIT, seen, limit);
    }
}

void kv_set_dlg_text(const char* text, std::uint32_t number) {
    if (number > 1) {
        return;
    }
    char* field = kv::fields().dialogText[number];
    const std::size_t n = text != nullptr ? strnlen(text, kv::kDialogTextChars - 1) : 0;
    if (n > 0) {
        std::memcpy(field, text, n);
    }
    field[n] = '\0';
}

std::uint32_t kv_copy_dlg_text(char* destination, std::uint32_t number, std::uint32_t maximum) {
    if (number > 1 || destination == nullptr || maximum == 0) {
        return 0;
    }
    const char* field = kv::fields().dialogText[number];
    std::size_t n = strnlen(field, kv::kDialogTextChars - 1);
    if (n == 0) {
        return 0;
    }
    if (n > maximum - 1) {
        n = maximum - 1;
    }
    std::memcpy(destination, field, n);
    destination[n] = '\0';
    return static_cast<std::uint32_t>(n + 1);
}

}  // extern "C"
