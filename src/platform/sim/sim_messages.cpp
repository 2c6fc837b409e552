// Message delivery of the simulated desktop. Sent messages and hook calls for
// another thread wait in that thread's queue ahead of posted messages and run
// while it reads its queue; the sender waits for them, serving its own queue
// meanwhile so that two threads sending to each other cannot lock up.
#include "platform/sim/sim_messages.hpp"

#include <algorithm>
#include <cctype>

#include "platform/sim/sim_state.hpp"

namespace tovik::platform::sim {

// ---- the desktop's delivery machinery ----

std::uint32_t SimDesktop::thread_id_locked() {
  // The first call from a thread gives it an id and a message queue together. Other methods depend
  // on this when they pass the returned id to queues.at, which would throw for a thread without a
  // queue.
  const auto me = std::this_thread::get_id();
  auto it = state_->thread_ids.find(me);
  if (it != state_->thread_ids.end()) return it->second;
  const std::uint32_t id = state_->next_thread_id;
  state_->next_thread_id += 4;
  state_->thread_ids.emplace(me, id);
  state_->queues.emplace(id, std::make_unique<ThreadQueue>());
  return id;
}

// Called with the mutex held, so it only collects the wake callback; the caller runs the list
// after unlocking. Returns false when the thread has no queue.
bool SimDesktop::post_thread_locked(std::uint32_t thread_id, const Message& message, Wakes& wakes) {
  auto it = state_->queues.find(thread_id);
  if (it == state_->queues.end()) return false;
  ThreadQueue& q = *it->second;
  q.posted.push_back(message);
  q.changed.notify_all();
  if (q.wake) wakes.push_back(q.wake);
  return true;
}

bool SimDesktop::post_locked(const Message& message, Wakes& wakes) {
  const SimWindow* w = state_->find(message.window);
  if (!w) return false;
  // Windows of other programs read no messages here; what reaches them is dropped.
  if (w->thread_id == 0) return true;
  return post_thread_locked(w->thread_id, message, wakes);
}

// The caller holds the lock and gets it back held, but it is released in between, so pointers into
// the desktop state must be looked up again afterwards.
bool SimDesktop::run_on_thread(Lock& lock, std::uint32_t thread_id, std::function<void()> work) {
  auto target_it = state_->queues.find(thread_id);
  if (target_it == state_->queues.end()) return false;
  // Work is accepted only by a thread that reads its queue or is itself waiting in the loop below,
  // since those are the places that run it. Otherwise the sender would wait forever.
  if (!target_it->second->reading && target_it->second->awaiting_reply == 0) return false;
  ThreadQueue& target = *target_it->second;
  ThreadQueue& me = *state_->queues.at(thread_id_locked());
  auto done = std::make_shared<bool>(false);
  // The work runs without the mutex; the flag is then set under it, so the sender cannot miss the
  // change between its check and its wait.
  target.work.push_back([this, work = std::move(work), done, &me] {
    work();
    std::lock_guard hold(mutex_);
    *done = true;
    me.changed.notify_all();
  });
  target.changed.notify_all();
  if (auto wake = target.wake) {
    lock.unlock();
    wake();
    lock.lock();
  }
  // A count and not a flag, because work served during the wait may send again and nest another
  // wait.
  ++me.awaiting_reply;
  while (!*done) {
    // If A sends to B and B's procedure sends back to A, A runs that second call here, B gets its
    // answer, and then A gets its own.
    if (!me.work.empty()) {
      auto item = std::move(me.work.front());
      me.work.pop_front();
      lock.unlock();
      item();
      lock.lock();
      continue;
    }
    me.changed.wait(lock);
  }
  --me.awaiting_reply;
  return true;
}

std::int64_t SimDesktop::call_procedure(const Message& message) {
  WindowProcedure procedure;
  {
    std::lock_guard hold(mutex_);
    const SimWindow* w = state_->find(message.window);
    if (!w) return 0;
    // Copied under the lock and called without it, so the procedure can use the desktop or even
    // destroy its own window.
    procedure = w->procedure;
  }
  return procedure ? procedure(message) : 0;
}

// ---- one instance's view ----

namespace {

void run_wakes(const std::vector<std::function<void()>>& wakes) {
  for (const auto& wake : wakes) wake();
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // Taking unsigned char matters: std::tolower is undefined for negative values other than EOF.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::uint32_t SimMessages::current_thread_id() {
  std::lock_guard hold(desktop_.mutex_);
  return desktop_.thread_id_locked();
}

Result<std::uint32_t> SimMessages::register_message(std::string_view name) {
  if (auto failed = desktop_.faults().failure(Fault::register_message, "register message")) {
    return fail(*failed);
  }
  if (name.empty()) return fail("register message: The parameter is incorrect. (os error 87)");
  std::lock_guard hold(desktop_.mutex_);
  SimState& s = *desktop_.state_;
  // Lowercasing makes names that differ only in ASCII case share an id. try_emplace returns the
  // existing entry for a known name, so the counter advances only for a new one.
  auto [it, added] = s.registered_messages.try_emplace(lower_ascii(name), s.next_registered);
  if (added) {
    // The entry was inserted before the range check, so it is taken out again; known names still
    // resolve once the range is used up.
    if (s.next_registered > msg::kLastRegistered) {
      s.registered_messages.erase(it);
      return fail("register message: Not enough quota is available to process this command. (os error 1816)");
    }
    ++s.next_registered;
  }
  return it->second;
}

Status SimMessages::post_message(const Message& message) {
  if (auto failed = desktop_.faults().failure(Fault::post_message, "post message")) {
    return fail(*failed);
  }
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard hold(desktop_.mutex_);
    if (!message.window) {
      // Without a window the message goes to the calling thread's own queue, which
      // thread_id_locked creates if needed, so this post cannot fail.
      desktop_.post_thread_locked(desktop_.thread_id_locked(), message, wakes);
    } else if (!desktop_.post_locked(message, wakes)) {
      return fail(std::string("post message: ") + kInvalidWindowText);
    }
  }
  run_wakes(wakes);
  return {};
}

Status SimMessages::post_thread_message(std::uint32_t thread_id, const Message& message) {
  if (auto failed = desktop_.faults().failure(Fault::post_message, "post thread message")) {
    return fail(*failed);
  }
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard hold(desktop_.mutex_);
    Message to_thread = message;
    // An empty window marks a thread message: dispatch_message ignores it, and get_message accepts
    // kQuit only in this form.
    to_thread.window = {};
    if (!desktop_.post_thread_locked(thread_id, to_thread, wakes)) {
      return fail("post thread message: Invalid thread identifier. (os error 1444)");
    }
  }
  run_wakes(wakes);
  return {};
}

Result<std::int64_t> SimMessages::send_message(const Message& message) {
  if (auto failed = desktop_.faults().failure(Fault::send_message, "send message")) {
    return fail(*failed);
  }
  SimDesktop::Lock lock(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(message.window);
  if (!w) return fail(std::string("send message: ") + kInvalidWindowText);
  const std::uint32_t owner = w->thread_id;
  if (owner == 0) return 0;
  if (owner == desktop_.thread_id_locked()) {
    // A send to the same thread is a direct call and overtakes whatever is posted in its queue.
    lock.unlock();
    return desktop_.call_procedure(message);
  }
  std::int64_t answer = 0;
  // Capturing answer by reference works because run_on_thread returns true only after the work has
  // finished.
  if (!desktop_.run_on_thread(lock, owner, [&] { answer = desktop_.call_procedure(message); })) {
    return fail("send message: the window's thread does not read its messages");
  }
  return answer;
}

Status SimMessages::broadcast(std::uint32_t id, std::uint64_t wparam, std::int64_t lparam,
                              Delivery delivery) {
  if (auto failed = desktop_.faults().failure(Fault::broadcast, "broadcast message")) {
    return fail(*failed);
  }
  SimDesktop::Lock lock(desktop_.mutex_);
  // A copy, since the lock is released during the loop and procedures may change the window order.
  // Each handle is looked up again before use for the same reason.
  const std::vector<WindowHandle> targets = desktop_.state_->z_order;
  const std::uint32_t me = desktop_.thread_id_locked();
  std::vector<std::function<void()>> wakes;
  for (WindowHandle target : targets) {
    const SimWindow* w = desktop_.state_->find(target);
    if (!w || w->thread_id == 0) continue;
    const Message message{target, id, wparam, lparam};
    const std::uint32_t owner = w->thread_id;
    if (delivery == Delivery::post) {
      desktop_.post_locked(message, wakes);
    } else if (owner == me) {
      // Windows of the calling thread are called directly for every delivery except post.
      lock.unlock();
      desktop_.call_procedure(message);
      lock.lock();
    } else if (delivery == Delivery::send) {
      // A thread that reads no messages would hang the sender; it is passed over.
      desktop_.run_on_thread(lock, owner, [this, message] { desktop_.call_procedure(message); });
    } else {
      ThreadQueue& q = *desktop_.state_->queues.at(owner);
      // Queued without waiting for an answer, so the message is captured by value to outlive this
      // loop.
      q.work.push_back([this, message] { desktop_.call_procedure(message); });
      q.changed.notify_all();
      if (q.wake) wakes.push_back(q.wake);
    }
  }
  lock.unlock();
  run_wakes(wakes);
  return {};
}

// Blocks until there is something to return. Sent work runs first, then a posted message is
// returned, and the quit request comes last, so messages already posted are delivered before the
// loop ends. An empty optional means quit.
Result<std::optional<Message>> SimMessages::get_message() {
  if (auto failed = desktop_.faults().failure(Fault::get_message, "get message")) {
    return fail(*failed);
  }
  SimDesktop::Lock lock(desktop_.mutex_);
  ThreadQueue& q = *desktop_.state_->queues.at(desktop_.thread_id_locked());
  // Tells run_on_thread that this thread will serve work.
  q.reading = true;
  for (;;) {
    if (!q.work.empty()) {
      auto item = std::move(q.work.front());
      q.work.pop_front();
      lock.unlock();
      item();
      lock.lock();
      continue;
    }
    if (!q.posted.empty()) {
      Message m = q.posted.front();
      q.posted.pop_front();
      if (m.id == msg::kQuit && !m.window) {
        // After quitting, the thread counts as reading only if a wake callback is set.
        q.reading = static_cast<bool>(q.wake);
        return std::optional<Message>{};
      }
      return std::optional<Message>{m};
    }
    if (q.quit) {
      q.quit = false;
      q.reading = static_cast<bool>(q.wake);
      return std::optional<Message>{};
    }
    q.changed.wait(lock);
  }
}

std::optional<Message> SimMessages::peek_message() {
  SimDesktop::Lock lock(desktop_.mutex_);
  ThreadQueue& q = *desktop_.state_->queues.at(desktop_.thread_id_locked());
  // Runs all waiting work but takes at most one posted message, and does not wait. Unlike
  // get_message it reports quit as a kQuit message carrying the exit code, because an empty result
  // here means there is nothing to read.
  while (!q.work.empty()) {
    auto item = std::move(q.work.front());
    q.work.pop_front();
    lock.unlock();
    item();
    lock.lock();
  }
  if (!q.posted.empty()) {
    Message m = q.posted.front();
    q.posted.pop_front();
    return m;
  }
  if (q.quit) {
    q.quit = false;
    return Message{{}, msg::kQuit, q.quit_code, 0};
  }
  return std::nullopt;
}

std::int64_t SimMessages::dispatch_message(const Message& message) {
  if (!message.window) return 0;
  return desktop_.call_procedure(message);
}

void SimMessages::post_quit_message(int exit_code) {
  std::function<void()> wake;
  {
    std::lock_guard hold(desktop_.mutex_);
    ThreadQueue& q = *desktop_.state_->queues.at(desktop_.thread_id_locked());
    // Kept as a flag beside the queue, which lets both readers hand out the posted messages first.
    // Reading it clears it, so one request ends one loop.
    q.quit = true;
    // Widening through a signed type keeps the sign: -1 becomes a value with all 64 bits set.
    q.quit_code = static_cast<std::uint64_t>(static_cast<std::int64_t>(exit_code));
    q.changed.notify_all();
    wake = q.wake;
  }
  if (wake) wake();
}

void SimMessages::set_wake_callback(std::function<void()> wake) {
  std::lock_guard hold(desktop_.mutex_);
  ThreadQueue& q = *desktop_.state_->queues.at(desktop_.thread_id_locked());
  q.wake = std::move(wake);
  // A thread with a wake callback counts as reading even before its first get_message, so others
  // can send to it. Clearing the callback does not reset the mark.
  q.reading = q.reading || static_cast<bool>(q.wake);
}

}  // namespace tovik::platform::sim
