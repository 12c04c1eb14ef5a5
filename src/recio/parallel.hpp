#pragma once
// Work on items that need nothing of each other, on a few threads kept for
// the run: started when first needed, so that a run with little to do starts
// none, and reused after, so that work given in several parts pays for them
// once.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>

namespace csect {

// At most this many threads work at once, the caller's among them: the work
// given here is short (a batch's files and levels), and more threads cost
// more to start than they save.
inline constexpr std::size_t kMaxWorkThreads = 8;

// Tasks run on the kept threads while the caller goes on; wait() waits for
// them all, taking a share of them itself. When tasks throw, every task
// still runs, and wait() rethrows the exception of the task given first.
// Where no thread can be started (a build without threads), tasks run as
// they are given, in order.
class TaskGroup {
public:
  TaskGroup() = default;
  ~TaskGroup();  // waits; an exception not collected by wait() is dropped
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void run(std::function<void()> task);
  void wait();

private:
  friend class WorkThreads;
  void finished(std::size_t index, std::exception_ptr failure);  // called by whoever ran the task

  std::mutex mutex_;
  std::condition_variable done_cv_;
  std::size_t given_ = 0, done_ = 0;
  std::size_t failed_at_ = 0;
  std::exception_ptr failure_;
};

// Calls f(i) for every i in [0, n) on the kept threads and this one, each
// item once; the exception of the lowest item that throws is rethrown: the
// failure reported is the one a loop in order would have reported first.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& f);

}  // namespace csect
