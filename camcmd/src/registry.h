#pragma once

// Process-wide state of the module (the session registry, the module
// defaults, the port set-up values) and the line-speed switch. Only the
// session, open/close and state code reach in here; the other operations go
// through session.h.

#include <cstdint>
#include <functional>

#include "session.h"

namespace zq::cmd {

inline constexpr int kMaxPorts = 256;

bool PortInRegistry(uint16_t portNumber);
void RegisterSession(uint16_t portNumber, Zm1Session session);
void UnregisterSession(Zm1Session session);

link::LinkConfig ModuleDefaultConfig();
uint16_t ModuleDefaultWorkerThread();

// Reads or writes the record in a session block whether or not it is
// registered (open fills it before registering it).
bool ReadSessionBlock(Zm1Session session, SessionRecord* out);
bool WriteSessionBlock(Zm1Session session, const SessionRecord& record);

// Runs one port set-up step up to the set-up retry count, clearing the line
// errors and pausing the set-up pause after each failure. 0 or failCode.
uint16_t RetryPortStep(platform::PortHandle port, const std::function<platform::PortResult()>& step,
                       uint16_t failCode);

// Tells the camera a speed code (command 0x32), pauses for the camera's
// switch-over, sets the PC side to it and pauses again. The camera's status
// decoded, or the port's failure (0xFF9A, 0xFF9B).
uint32_t SwitchLineSpeed(Zm1Session session, CommandLink& link, platform::PortHandle port, uint16_t speedCode);

}  // namespace zq::cmd
