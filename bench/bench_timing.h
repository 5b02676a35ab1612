#pragma once
// Timing and memory readings, and the scratch folder, the window benchmarks
// share.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace bench {

inline double milliseconds(const std::function<void()>& step) {
  const auto t0 = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One line per measured step; false when its median misses the goal.
inline bool report(const char* what, const std::vector<double>& times, double goal) {
  const double m = median(times);
  std::printf("%-48s median %9.2f ms   min %9.2f   max %9.2f   %s (< %g ms)\n", what, m,
              *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
              m < goal ? "ok" : "SLOW", goal);
  return m < goal;
}

// The process's resident memory now, in MB.
inline double residentMB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// A new folder under the temporary one, made the working folder when asked;
// the working folder is given back and the folder removed at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(bool enter) {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("pellumar-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
    if (enter) {
      oldCwd_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!oldCwd_.empty()) std::filesystem::current_path(oldCwd_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_, oldCwd_;
};

}  // namespace bench
