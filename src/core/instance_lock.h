#pragma once

// The single-instance lock: a loopback TCP port held bound for the life of the process.

#include <cstdint>
#include <memory>

#include "core/constants.h"

namespace zephrel {

// Holding one means this is the only instance; destroying it frees the port.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// Binds an IPv4 TCP socket (close-on-exec, no address-reuse option, never listening) to
// 127.0.0.1:`port`. True when the bind is refused for any reason (another instance, another
// program, a reserved port); otherwise false, with the lock in `lock`. Throws std::system_error
// when no socket can be created at all.
bool already_running(std::unique_ptr<InstanceLock>& lock, std::uint16_t port = LOCK_PORT);

}  // namespace zephrel
