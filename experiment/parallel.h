#pragma once
// Work on many runs at once: reading thousands of small files per run is
// bound by the system calls, which the cores can make side by side.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace pellumar {

// Calls work(i) for every i in [0, n), spread over the cores (this thread
// among them). done, when given, is told on this thread how many are done,
// from time to time and at the end. The first exception thrown by work
// stops the rest and is rethrown here.
inline void parallelFor(std::size_t n, const std::function<void(std::size_t)>& work,
                        const std::function<void(std::size_t)>& done = {}) {
  constexpr std::size_t kChunk = 64;
  const std::size_t threads = std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, (n + kChunk - 1) / kChunk});
  std::atomic<std::size_t> next{0}, finished{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto worker = [&](bool reporting) {
    try {
      for (std::size_t start; !stop && (start = next.fetch_add(kChunk)) < n;) {
        const std::size_t end = std::min(n, start + kChunk);
        for (std::size_t i = start; i < end; ++i) work(i);
        const std::size_t total = finished += end - start;
        if (reporting && done && total < n) done(total);
      }
    } catch (...) {
      std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(worker, false);
  } catch (const std::system_error&) {
    // No thread to be had (a process limit): fewer hands do the same work.
  }
  worker(true);
  for (auto& h : helpers) h.join();
  if (failure) std::rethrow_exception(failure);
  if (done && n > 0) done(n);
}

}  // namespace pellumar
