// The lock on Windows: one bind of the port wins, exclusively; closing it frees the port at once.

#include "core/instance_lock.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace zephrel {
namespace {

class WinsockTest : public ::testing::Test {
 protected:
  WinsockTest() {
    WSADATA data{};
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockTest() override {
    if (started_) ::WSACleanup();
  }

  // A loopback port that was free a moment ago: the tests stay off the real lock port, which a
  // running Zephrel or another test run may hold.
  std::uint16_t free_port() {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = loopback(0);
    EXPECT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    int size = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &size);
    ::closesocket(s);
    return ntohs(addr.sin_port);
  }

  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }

  // Whether a plain socket with SO_REUSEADDR (what another program might try) binds `port`.
  static bool another_program_binds(std::uint16_t port) {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const BOOL reuse = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    const sockaddr_in addr = loopback(port);
    const bool bound = ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::closesocket(s);
    return bound;
  }

  bool started_ = false;
};

// The lock on `port`, or nullptr when another holds it (already_running said so).
std::unique_ptr<InstanceLock> lock_of(std::uint16_t port) {
  std::unique_ptr<InstanceLock> lock;
  const bool running = already_running(lock, port);
  EXPECT_EQ(running, lock == nullptr);
  return lock;
}

TEST_F(WinsockTest, SecondBindIsRefusedUntilTheFirstLockGoes) {
  ASSERT_TRUE(started_);
  const std::uint16_t port = free_port();
  std::unique_ptr<InstanceLock> first = lock_of(port);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(lock_of(port), nullptr);
  EXPECT_FALSE(another_program_binds(port));
  first.reset();
  std::unique_ptr<InstanceLock> again = lock_of(port);
  EXPECT_NE(again, nullptr);
}

TEST_F(WinsockTest, PortHeldByAnotherProgramMeansNoLock) {
  ASSERT_TRUE(started_);
  const std::uint16_t port = free_port();
  const SOCKET other = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const sockaddr_in addr = loopback(port);
  ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(lock_of(port), nullptr);
  ::closesocket(other);
  EXPECT_NE(lock_of(port), nullptr);
}

// The socket must not pass to programs we start (Explorer, a browser), or the port would stay
// bound after we exit.
TEST_F(WinsockTest, LockSocketIsNotInherited) {
  ASSERT_TRUE(started_);
  const std::uint16_t port = free_port();
  std::unique_ptr<InstanceLock> lock = lock_of(port);
  ASSERT_NE(lock, nullptr);
  // The lock's socket is the only one bound to the port; find it among this process's handles by
  // asking each candidate for its name.
  bool found = false;
  for (UINT_PTR value = 4; value < 0x10000 && !found; value += 4) {
    const SOCKET s = static_cast<SOCKET>(value);
    sockaddr_in name{};
    int size = sizeof name;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&name), &size) != 0) continue;
    if (name.sin_family != AF_INET || ntohs(name.sin_port) != port) continue;
    found = true;
    DWORD flags = 0;
    ASSERT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(s), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace zephrel
