// SPDX-License-Identifier: MIT
// The parts of one pass of the Theil-Sen selection, run on a few threads
// beside the calling one; a stop signal the calling thread would notice ends
// the other threads' parts too, and the calling thread's stop point then
// ends the run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Lets the pools of the process use at most `threads` threads in all, the
// calling one among them (the run's `-j`): one helper fewer. Called before
// any pool starts.
void limit_part_threads(unsigned threads);

class PartPool {
 public:
  // Up to `threads` threads in all, the calling one among them; fewer when
  // no more can be started, or when the pools of the process already have
  // a helper for every core but one.
  explicit PartPool(unsigned threads);
  ~PartPool();
  PartPool(const PartPool&) = delete;
  PartPool& operator=(const PartPool&) = delete;

  // The threads that run parts, the calling one included.
  unsigned threads() const { return static_cast<unsigned>(helpers_.size()) + 1; }

  // Runs work(k) once for every k below `parts`, on all the threads, and
  // returns once every part is done. A part's exception is thrown here once
  // the others have ended (a stop signal's first, through stop_point()).
  void run(std::size_t parts, const std::function<void(std::size_t)>& work);

 private:
  void serve();
  bool wait_for_job(std::uint64_t seen);
  // Runs parts until none is left; the first exception is kept in `failure`.
  void take_parts(const std::function<void(std::size_t)>& work, std::size_t parts,
                  std::exception_ptr& failure);

  int taken_ = 0;  // helpers taken from the process's share
  std::vector<std::thread> helpers_;
  // The job, written before job_ counts it.
  const std::function<void(std::size_t)>* work_ = nullptr;
  std::size_t parts_ = 0;
  bool stops_ = false;                          // the calling thread stops at stop points
  const std::atomic<bool>* request_ = nullptr;  // the calling thread's stop request
  std::atomic<std::size_t> next_{0};
  std::atomic<std::uint64_t> job_{0};    // jobs started
  std::atomic<std::uint64_t> state_{0};  // open flag (bit 32) and helpers in the job
  std::atomic<int> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable wake_;  // sleeping helpers wait here for a job
  bool ending_ = false;
  std::exception_ptr failure_;  // a helper's first exception
};
