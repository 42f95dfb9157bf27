// The shared fields of the acquisition header, its notifications, the dialog
// texts, the output-FIFO bookkeeping and the shared settings. They live in the
// shared block (SharedFields::header), so every process of one library file
// sees one header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

/// Bytes of the acquisition header buffer.
inline constexpr std::size_t kHeaderBytes = 9552;
/// Characters of a dialog text, terminating zero included.
inline constexpr std::size_t kDialogTextChars = 260;
/// Bytes of the acquisition-method table.
inline constexpr std::size_t kAcqMethods = 256;

struct HeaderFields {
    // --- Acquisition header and its notifications ---
    std::uint32_t valid;       ///< nonzero while a header is published
    std::uint32_t length;      ///< bytes given when the header became valid
    std::uint16_t changeMask;  ///< all ones at each publication
    std::uint16_t unused0;
    std::uint32_t updateMessage;    ///< identifier of "LumbexUpdate" once registered
    std::uint32_t exitMessage;      ///< identifier of "LumbexExit" once registered
    std::uint32_t messageWindow;    ///< kv_msg_enable's window
    std::uint32_t messageId;        ///< kv_msg_enable's message identifier
    std::uint32_t messageInterval;  ///< kv_msg_enable's interval
    std::uint32_t broadcastWindow;  ///< the window again, sent with every notification
    /// Notification counters, one per registered message; each is a futex
    /// word that every waiter sleeps on and every notification wakes.
    std::uint32_t updateSequence;
    std::uint32_t exitSequence;
    std::uint8_t header[kHeaderBytes];

    // --- Dialog texts ---
    char dialogText[2][kDialogTextChars];

    // --- Output FIFO bookkeeping ---
    std::uint16_t outputMask;      ///< output channels fed, 0 when unhooked
    std::uint16_t fifoWords;       ///< FIFO words reported at the last re-arm
    std::uint32_t outputHooked;    ///< nonzero between hook_dac_vert and vga_unhook
    std::uint32_t outputPosition;  ///< an address in the scan companion
    std::uint16_t gapFlag;         ///< bit 15 set when the device reports a gap
    std::uint16_t missedCount;
    std::uint32_t nextPosition;
    std::uint32_t stopPosition;

    // --- Shared settings ---
    std::uint16_t rmsAverageSamples;
    std::uint16_t f2vWindowSamples;
    std::uint32_t f2vTrigger;
    std::uint8_t acqMethods[kAcqMethods];
};

}  // namespace kv
