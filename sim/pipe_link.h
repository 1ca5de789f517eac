// The apparatus's side of the virtual HID driver's data path (Windows only).
//
// Under Wine, the virtual HID minidriver zelt-vhid.sys (tools/wine-hid) puts
// the apparatus on the platform's real HID stack and opens the named pipe
// \\.\pipe\zelt-vhid in the same Wine session.  PipeLink serves that pipe:
// it opens the first apparatus of zelt-sim's own link server, as any link
// client does, and relays its input reports to the driver and the driver's
// output reports to it.  So everything zelt-sim does for the loopback link
// (pacing, the console's lid, start, stop, unplug, plug, sent, status) holds
// for the driver's device too.
//
// The pipe's messages are those of link/pipe_messages.h; a message
// that breaks them drops the driver's connection, and the pipe waits for the
// driver to connect again.  While zelt-sim's apparatus is unplugged, its
// reports stop and output reports are dropped; the link is opened again once
// it is plugged back in.  Everything runs on one thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/archive.h"

namespace sim {

class PipeLink {
public:
    using Log = std::function<void(const std::string& line)>;

    // `name` is the pipe's name under \\.\pipe\; `serverPort` the link
    // server's port on 127.0.0.1.
    PipeLink(std::string name, std::uint16_t serverPort, Log log);
    ~PipeLink();
    PipeLink(const PipeLink&) = delete;
    PipeLink& operator=(const PipeLink&) = delete;

    // Creates the pipe and starts serving it.  Fails with a message when the
    // pipe cannot be created (the name is taken by another server, say).
    Result Start();
    // Stops serving; also done by the destructor.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace sim
