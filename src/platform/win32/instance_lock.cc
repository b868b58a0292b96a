// The single-instance lock on Windows: a loopback TCP port held bound, as on POSIX.

#include "core/instance_lock.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <system_error>

namespace zephrel {
namespace {

class SocketLock : public InstanceLock {
 public:
  explicit SocketLock(SOCKET socket) : socket_(socket) {}
  ~SocketLock() override {
    ::closesocket(socket_);
    ::WSACleanup();
  }
  SocketLock(const SocketLock&) = delete;
  SocketLock& operator=(const SocketLock&) = delete;

 private:
  SOCKET socket_;
};

}  // namespace

bool already_running(std::unique_ptr<InstanceLock>& lock, std::uint16_t port) {
  WSADATA data{};
  if (const int error = ::WSAStartup(MAKEWORD(2, 2), &data); error != 0) {
    throw std::system_error(error, std::system_category(), "cannot start Windows Sockets");
  }
  // No handle inheritance: Explorer or a browser we start must not inherit the socket and keep
  // the port bound after we exit.
  const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) {
    const int error = ::WSAGetLastError();
    ::WSACleanup();
    throw std::system_error(error, std::system_category(), "cannot create the lock socket");
  }
  // Windows lets a second socket bind a bound port when it asks for SO_REUSEADDR, unless the
  // first one took the port exclusively; without this another program could share our lock.
  // Should a system refuse the option, the plain bind below still keeps out a second instance.
  const BOOL exclusive = TRUE;
  (void)::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                     sizeof exclusive);

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = ::htons(port);
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::closesocket(socket);
    ::WSACleanup();
    return true;
  }
  lock = std::make_unique<SocketLock>(socket);
  return false;
}

}  // namespace zephrel
