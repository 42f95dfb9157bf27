#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/acquisition/server_protocol.h"
#include "platform/acquisition/shared_ring.h"
#include "platform/acquisition/source.h"

namespace acqserver {

/// One attached tool as the status line shows it.
struct ToolStatus {
    long pid = 0;
    std::string program;  ///< the process's name
    bool attached = false;
    std::uint64_t lag = 0;  ///< scans produced that it has not read
};

struct Status {
    std::string source;
    std::string note;
    double sampleRate = 0.0;
    int channels = 0;
    bool running = true;
    std::string fault;  ///< why the source gives no scans while it should
    std::uint64_t produced = 0;
    std::int16_t outputs = 0;
    std::vector<ToolStatus> tools;

    /// One line: source, rate, channels, tools and their lag, the output word.
    std::string line() const;
};

/// The acquisition server of one device: runs a source into the shared ring
/// and serves it to the tools that connect (server_protocol.h).
///
/// Plain C++ without threads: whoever runs the server calls runOnce() in a
/// loop (the headless loop, or a timer of the window).
class Server {
  public:
    /// Takes the device's socket and starts serving `source`. A second server
    /// for the same device is refused; what a dead one left (its socket file)
    /// is taken over. Nothing, with `error` set, when it cannot start.
    static std::unique_ptr<Server> start(int device, std::unique_ptr<Source> source,
                                         std::string& error);
    /// Ends the acquisition: tools see the server closed; the socket goes.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// Takes new tools, notices tools that ended, applies digital-output
    /// writes, produces what is due and tells the tools. Waits at most
    /// `timeoutMs` for something to happen (0: not at all).
    void runOnce(int timeoutMs);

    /// Stops the acquisition (tools get "acquisition stopped").
    void stop();
    /// Scans again; tools get "acquisition running".
    void restart();
    bool running() const { return running_; }

    Status status() const;
    /// Scans produced so far, and the read position of the attached tool
    /// furthest behind (the scans produced when none is attached).
    std::uint64_t produced() const { return ring_->produced(); }
    std::uint64_t slowestReader() const;
    const std::string& socketPath() const { return path_; }
    int device() const { return device_; }

  private:
    Server() = default;
    struct Client {
        int socket = -1;
        std::unique_ptr<acqlink::SlotPage> page;  // this tool's own words
        std::uint64_t outputsSeen = 0;
        long pid = 0;
        std::string program;
    };
    /// Applies the digital-output writes of the tools since the last look.
    void applyOutputs();
    void accept();
    void drop(std::size_t index);
    void append(const acq::CountBlock& block);
    /// Tells every connected tool of a stop or of a return to running.
    void notify(acqlink::MessageType type);

    int device_ = 0;
    std::string path_;
    int listen_ = -1;
    std::unique_ptr<Source> source_;
    std::unique_ptr<acqlink::RingWriter> ring_;
    std::vector<Client> clients_;
    std::int16_t outputs_ = 0;
    bool running_ = true;
    bool faulted_ = false;
    std::string folderNote_;  // where the socket went when the shared place was taken  // the tools
                              // were told "stopped" for the source's fault
};

}  // namespace acqserver
