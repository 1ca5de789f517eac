/*
 * Turns a command into the leading bytes of an output report and returns how many it wrote, two or
 * four, so the caller knows which part of its buffer was set.
 */
#include "protocol/connection_controller.h"

namespace controller {

std::size_t EncodeCommand(Command command, TestParameters parameters, std::uint8_t* out) {
    switch (command) {
    case Command::Parameters:
        out[0] = report::IdSetParameters;
        out[1] = report::SetParametersTag;
        out[2] = parameters.setupA;
        out[3] = parameters.setupB;
        return report::ParametersCommandLength;
    case Command::Stop:
    case Command::Start:
        out[0] = report::IdStartStop;
        out[1] = command == Command::Stop ? report::CommandStop : report::CommandStart;
        return report::StartStopCommandLength;
    // None writes nothing, so its length is 0.
    case Command::None:
        break;
    }
    return 0;
}

}  // namespace controller
