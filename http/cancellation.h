#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>

// How a cancel from another thread reaches a connection that does not exist
// yet: a name lookup or a connect that waits on the network.
namespace qiro::http {

class HttpError;

// The error of whatever a cancel ended: HttpError of Kind::Cancelled.
HttpError cancelled_error();

// Raised once, from any thread, and never lowered. Whoever waits on the
// network meanwhile registers a wake-up (setting an event, writing to a
// pipe) for the time it waits, so that its wait ends at once.
class CancelSignal {
 public:
  class Registration;

  CancelSignal() = default;
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  // Runs every registered wake-up; those registered later run at once.
  void raise() noexcept;
  bool raised() const noexcept { return raised_.load(); }

  // Waits `duration`, or less when the signal is raised meanwhile; true when
  // it is raised (also when it was before the call). For the pauses between
  // two tries, which a close must end at once.
  bool wait_for(std::chrono::milliseconds duration);

  // `wake` must not throw and must stay callable until the registration
  // ends; it runs at most once, on the raising thread (or here, when the
  // signal is already raised).
  [[nodiscard]] Registration on_raise(std::function<void()> wake);

  // Removes its wake-up when it ends, waiting for one that runs right now,
  // so that what the wake-up touches may go right after.
  class Registration {
   public:
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class CancelSignal;
    Registration(CancelSignal& signal, std::list<std::function<void()>>::iterator wake)
        : signal_(signal), wake_(wake) {}
    CancelSignal& signal_;
    std::list<std::function<void()>>::iterator wake_;
  };

 private:
  std::mutex mutex_;  // guards wakes_ and orders raise() against registrations
  std::atomic<bool> raised_{false};
  std::list<std::function<void()>> wakes_;
};

// Runs `work` on a thread of its own and returns once it has finished, or
// throws HttpError (Kind::Cancelled) as soon as `cancel` is raised, without
// waiting for `work`: for calls that nothing can interrupt (getaddrinfo waits
// for the resolver's own timeouts, and neither BSD sockets nor Winsock can
// stop it). An abandoned `work` finishes later, unobserved, so it must own
// everything it touches (captured by value or through a shared_ptr) and must
// not throw. When no thread can be started, `work` runs here, uncancellable.
void run_abandonable(std::function<void()> work, CancelSignal& cancel);

// As run_abandonable, and also gives up on `work` once `limit` has passed,
// for calls whose own timeouts are not ours to set (WinHTTP's fetch and run
// of a PAC script): false then, with `work` abandoned as on a cancel.
bool run_abandonable_within(std::function<void()> work, CancelSignal& cancel, std::chrono::milliseconds limit);

}  // namespace qiro::http
