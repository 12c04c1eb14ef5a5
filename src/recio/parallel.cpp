#include "recio/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if !defined(__EMSCRIPTEN__)
#include <signal.h>
#endif

namespace csect {

class WorkThreads {
public:
  static WorkThreads& shared() {
    static WorkThreads threads;
    return threads;
  }

  // Queues the task for the kept threads; false where there are none. The
  // task is copied in, so that it is still whole here when queueing fails.
  bool push(TaskGroup* group, std::size_t index, const std::function<void()>& task) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_) start();
    if (threads_.empty()) return false;
    queue_.push_back({group, index, task});
    lock.unlock();
    ready_.notify_one();
    return true;
  }

  // Runs one queued task of `group` on the calling thread; false when none
  // is queued.
  bool run_one(TaskGroup* group) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto it = std::find_if(queue_.begin(), queue_.end(), [group](const Task& t) { return t.group == group; });
    if (it == queue_.end()) return false;
    Task t = std::move(*it);
    queue_.erase(it);
    lock.unlock();
    run(t);
    return true;
  }

  ~WorkThreads() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

private:
  struct Task {
    TaskGroup* group;
    std::size_t index;
    std::function<void()> work;
  };

  WorkThreads() = default;

  static void run(Task& t) {
    std::exception_ptr failure;
    try {
      t.work();
    } catch (...) {
      failure = std::current_exception();
    }
    t.work = nullptr;  // what the task holds goes before it is reported done
    t.group->finished(t.index, failure);
  }

  // Under mutex_.
  void start() {
    started_ = true;
#if !defined(__EMSCRIPTEN__)
    const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    const std::size_t n = std::min(kMaxWorkThreads, cores) - 1;
    // The kept threads take no signal from outside: an interrupt (or a
    // watchdog's alarm) is handled by the thread that made the temporary
    // files it removes (recio/interrupt_cleanup.hpp), which blocks it while
    // it makes one. A fault of their own (SIGSEGV...) stays theirs, for the
    // crash guard to report.
    struct Mask {
      sigset_t old;
      Mask() {
        sigset_t outside;
        sigemptyset(&outside);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGPIPE, SIGUSR1, SIGUSR2, SIGCHLD, SIGWINCH}) {
          sigaddset(&outside, sig);
        }
        pthread_sigmask(SIG_BLOCK, &outside, &old);
      }
      ~Mask() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
    } const mask;
    for (std::size_t i = 0; i < n; ++i) {
      try {
        threads_.emplace_back([this] { loop(); });
      } catch (const std::exception&) {
        break;  // the tasks run on the threads there are
      }
    }
#endif
  }

  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping
      Task t = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run(t);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  std::vector<std::thread> threads_;
  bool started_ = false, stop_ = false;
};

void TaskGroup::run(std::function<void()> task) {
  std::size_t index;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    index = given_++;
  }
  // Queued, or (no threads, or no memory to queue it) run here.
  try {
    if (WorkThreads::shared().push(this, index, task)) return;
  } catch (const std::exception&) {
  }
  std::exception_ptr failure;
  try {
    task();
  } catch (...) {
    failure = std::current_exception();
  }
  finished(index, failure);
}

void TaskGroup::finished(std::size_t index, std::exception_ptr failure) {
  // Told under the lock: once wait() sees the last task done, no thread
  // touches the group again.
  const std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  if (failure && (!failure_ || index < failed_at_)) {
    failure_ = failure;
    failed_at_ = index;
  }
  done_cv_.notify_all();
}

void TaskGroup::wait() {
  while (WorkThreads::shared().run_one(this)) {
  }
  std::unique_lock<std::mutex> lock(mutex_);
  done_cv_.wait(lock, [this] { return done_ == given_; });
  std::exception_ptr failure = std::exchange(failure_, nullptr);
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

TaskGroup::~TaskGroup() {
  try {
    wait();
  } catch (...) {
  }
}

void parallel_for(std::size_t n, const std::function<void(std::size_t)>& f) {
  // A task per share rather than per item: each takes the next item left.
  const std::size_t shares = std::min(n, kMaxWorkThreads);
  std::atomic<std::size_t> next{0};
  std::mutex failed_mutex;
  std::size_t failed_at = n;
  std::exception_ptr failure;
  const auto share = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= n) return;
      try {
        f(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failed_mutex);
        if (i < failed_at) {
          failed_at = i;
          failure = std::current_exception();
        }
      }
    }
  };
  // Last, so that it waits for its tasks before what they use goes.
  TaskGroup group;
  for (std::size_t s = 1; s < shares; ++s) group.run(share);
  share();
  group.wait();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace csect
