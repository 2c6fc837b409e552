// The session's unlock from D-Bus: logind's Session.Unlock for this process's
// login session on the system bus, and the screen saver's ActiveChanged(false)
// on the session bus, whichever the desktop has. Runs its own thread
// ("tovik-session-bus"); a bus that is not there is simply not watched.
#pragma once

#include <functional>
#include <memory>

namespace tovik::platform::x11 {

class SessionBusWatch {
 public:
  // `unlocked` runs on the watch's thread, once per signal.
  explicit SessionBusWatch(std::function<void()> unlocked);
  ~SessionBusWatch();
  SessionBusWatch(const SessionBusWatch&) = delete;
  SessionBusWatch& operator=(const SessionBusWatch&) = delete;

  // Returns once the buses that are there are watched.
  void wait_until_watching();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovik::platform::x11
