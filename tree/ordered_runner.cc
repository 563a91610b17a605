// Hands out files to worker threads and delivers their results in order.
#include "tree/ordered_runner.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace zaptor {

namespace {

// Bounds how far hand-out may run ahead of delivery: with 4 jobs the window is 32, so files 0 to
// 31 may be handed out before file 0 is delivered.
constexpr std::size_t kAheadPerThread = 8;

// A null `stop` never stops the run.
bool stopped(const RunnerOptions& options) { return options.stop != nullptr && options.stop->load(); }

// The serial path, with work and delivery in the calling thread; it returns fewer than `count`
// when the stop is set between files.
std::size_t run_here(std::size_t count, const RunnerOptions& options,
                     const std::function<FileResult(std::size_t)>& work,
                     const std::function<void(std::size_t, FileResult&)>& deliver) {
  std::size_t delivered = 0;
  for (; delivered < count && !stopped(options); ++delivered) {
    FileResult result = work(delivered);
    deliver(delivered, result);
  }
  return delivered;
}

}  // namespace

std::size_t run_in_order(std::size_t count, const RunnerOptions& options,
                         const std::function<FileResult(std::size_t)>& work,
                         const std::function<void(std::size_t, FileResult&)>& deliver) {
  // One job or one file needs no threads, and no window or locking.
  if (options.jobs <= 1 || count <= 1) return run_here(count, options, work, deliver);
  std::size_t delivered = 0;

  const std::size_t window = kAheadPerThread * options.jobs;
  std::mutex mutex;
  std::condition_variable changed;
  // Slot k holds the result of file `delivered + k`; it stays empty until a worker stores that
  // file's result.
  std::deque<std::optional<FileResult>> waiting;  // results from `delivered` on
  std::size_t next = 0;                           // the next file to hand out
  std::exception_ptr failure;                     // the first thrown, thrown on here
  bool quit = false;

  const auto worker = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      // A worker sleeps until some file inside the window is still free, or until quit or the stop
      // tells it to leave.
      changed.wait(lock, [&] { return quit || stopped(options) || (next < count && next < delivered + window); });
      if (quit || stopped(options) || next >= count) break;
      const std::size_t i = next++;
      // The index was taken under the lock, so no file is handed out twice; the work itself runs
      // unlocked.
      lock.unlock();
      std::optional<FileResult> result;
      std::exception_ptr thrown;
      try {
        result = work(i);
      } catch (...) {
        thrown = std::current_exception();
      }
      lock.lock();
      if (thrown) {
        // Only the first exception is kept; quit makes the other workers leave and the delivery
        // loop stop.
        if (!failure) failure = thrown;
        quit = true;
      } else {
        // Delivery is in order and this file is not yet delivered, so `i - delivered` is below the
        // window and inside `waiting`.
        waiting[i - delivered] = std::move(result);
      }
      changed.notify_all();
    }
    changed.notify_all();
  };

  std::vector<std::thread> threads;
  {
    std::unique_lock lock(mutex);
    waiting.resize(std::min(count, window));
  }
  // A process or memory limit may refuse threads: the run makes do with
  // those it has, and never aborts.
  threads.reserve(options.jobs);
  std::string refused;
  for (unsigned t = 0; t < options.jobs && refused.empty(); ++t) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error& e) {
      refused = e.code().message();
    } catch (const std::bad_alloc&) {
      refused = "out of memory";
    }
  }
  if (!refused.empty() && options.fewer_threads) {
    options.fewer_threads(static_cast<unsigned>(threads.size()), refused);
  }
  // When not even one thread could be started, all the work runs here.
  if (threads.empty()) return run_here(count, options, work, deliver);
  {
    std::unique_lock lock(mutex);
    while (delivered < count) {
      // A signal sets the stop without telling the condition: look again now and then.
      changed.wait_for(lock, std::chrono::milliseconds(100), [&] {
        // With the stop set, delivery goes on until every file already handed out is delivered
        // (`next == delivered`).
        return quit || waiting.front().has_value() || (stopped(options) && next == delivered);
      });
      // A timeout with nothing ready goes back to waiting, so the stop is checked about every 100
      // ms.
      if (!quit && !waiting.front().has_value() && !(stopped(options) && next == delivered)) continue;
      if (quit || !waiting.front().has_value()) break;
      FileResult result = std::move(*waiting.front());
      waiting.pop_front();
      ++delivered;
      // Keeps the window full while files remain: with 40 files and a window of 32, delivering
      // file 0 adds the slot for file 32.
      if (delivered + waiting.size() < count) waiting.emplace_back();
      changed.notify_all();
      lock.unlock();
      // Delivery runs unlocked, so the workers can keep filling slots meanwhile.
      deliver(delivered - 1, result);
      lock.lock();
    }
    quit = true;
    changed.notify_all();
  }
  for (std::thread& t : threads) t.join();
  // The first exception a worker threw reaches the caller only after every thread is joined.
  if (failure) std::rethrow_exception(failure);
  return delivered;
}

}  // namespace zaptor
