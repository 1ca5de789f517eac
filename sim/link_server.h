// zelt-sim's server: the virtual devices on the loopback link.  It owns the
// devices (virtual apparatus and foreign HID devices), accepts the program's
// connections on 127.0.0.1, paces every apparatus's input reports by the
// machine's steady clock and takes output reports and console commands.
//
// The server runs on a thread of its own; every public operation may be
// called from any thread and is carried out on the server's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/apparatus_model.h"
#include "sim/archive.h"

namespace sim {

enum class DeviceKind { Apparatus, Foreign };

// Parses "foreign,apparatus" style lists; false with a message on a bad name.
bool ParseDeviceList(const std::string& text, std::vector<DeviceKind>& devices,
                     std::string& error);

struct ServerOptions {
    std::uint16_t port = 0;  // 0: any free port (see Port())
    ModelOptions model;
    std::vector<DeviceKind> devices{DeviceKind::Apparatus};
    // The first apparatus's serial string (empty: none); a second one is
    // given "-2" after it, and so on, so that each is an apparatus of its own.
    std::u16string serial;
    ArchiveMemory archive;        // every apparatus starts with this archive
    double unplugAfterSeconds = 0;  // > 0: unplug every device after that long
    // A connection over which nothing has come or gone for this long is
    // closed, so that connections left open cannot use up the server's.
    std::uint32_t idleTimeoutMs = 5000;
};

class LinkServer {
public:
    using Log = std::function<void(const std::string& line)>;

    LinkServer(ServerOptions options, Log log);
    ~LinkServer();
    LinkServer(const LinkServer&) = delete;
    LinkServer& operator=(const LinkServer&) = delete;

    // Listens on 127.0.0.1 and starts serving.  Fails with a message when the
    // port cannot be had.
    Result Start();
    // Stops serving: every connection is closed.  Also done by the destructor.
    void Stop();
    std::uint16_t Port() const;

    // One console command (see Help()).  Returns the lines to show; `quit`
    // turns true for "quit".
    std::vector<std::string> Command(const std::string& line, bool& quit);
    static std::vector<std::string> Help();

    // The same operations for tests and tools.  `device` counts from 1 in the
    // order of the device list; 0 means every device (every apparatus for the
    // front panel).
    void Unplug(int device = 0);
    void Plug(int device = 0);
    void SetLid(bool open, int device = 0);
    void PressStart(int device = 0);
    void PressStop(int device = 0);
    // Output reports received so far, as they arrived.
    std::vector<std::vector<std::uint8_t>> SentReports() const;
    // Runs `fn` on the server's thread with the apparatus (1-based index among
    // all devices); false when that device is no apparatus.
    bool WithApparatus(int device, const std::function<void(ApparatusModel&)>& fn);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace sim
