#pragma once
// The Experiment page's work on a runs folder: planning one, opening it,
// running it here, submitting it to the cluster and cancelling, with the
// folder's runs table. Whatever waits (writing thousands of run folders,
// reading every status, squeue, sbatch, scancel, hashing the engine) runs
// off the window's thread and comes back to it; every scheduler command has
// its time limit (experiment/slurm.h). Runs here are stepped by a thread of
// the controller's that lives as long as the runner; the runner starts the
// engines from its own launcher thread, never from a pool thread.
//
// A use case returns a future that is done once its outcome has been said
// (true when it did what was asked). One waits at a time: while one does,
// busy() says which, and the others are refused rather than queued behind
// a scheduler that does not answer.
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "experiment/folder_lock.h"
#include "experiment/runner.h"
#include "experiment/slurm.h"
#include "ui/runs_model.h"
#include "ui/window_context.h"

namespace pellumar::ui {

// The future of a use case, done once its outcome has been said.
class Outcome {
 public:
  Outcome();
  QFuture<bool> future() const;
  void operator()(bool ok) const;
  // A use case that ended before it waited for anything.
  static QFuture<bool> said(bool ok);

 private:
  std::shared_ptr<QPromise<bool>> promise_;
};

class RunController : public QObject {
  Q_OBJECT

 public:
  explicit RunController(WindowContext& context, QObject* parent = nullptr);
  // What runs here stops as Ctrl-C stops it: interrupted runs resume later.
  ~RunController() override;

  RunsModel& runs() { return *runs_; }
  const RunsModel& runs() const { return *runs_; }
  // The folder's runs were submitted to SLURM at some time.
  bool submitted() const { return submitted_; }
  // Runs go on here.
  bool running() const { return runnerThread_.joinable(); }
  // They were told to stop and are stopping.
  bool stopping() const {
    std::lock_guard<std::mutex> hold(runnerLock_);
    return running() && cancelled_;
  }
  // A use case waits; what it does, in words ("" when none).
  bool busy() const { return !doing_.isEmpty(); }
  const QString& doing() const { return doing_; }

  // The runner's counts, and an estimate of the time left (seconds; < 0
  // when there is none yet).
  RunnerCounts counts() const;
  double secondsLeft() const;

  // Plans the saved experiment file into folder (empty or missing), then
  // opens it.
  QFuture<bool> createRuns(const QString& experimentFile, const QString& folder);
  QFuture<bool> openRunsFolder(const QString& folder);
  // Runs here what is left to run (or only the runs named), asking first
  // how many it will start. Done once the runs have started (or not).
  QFuture<bool> runHere(int parallel, const std::vector<long long>& rerun = {});
  QFuture<bool> submit(const SubmitOptions& options);
  // Stops the runs going here, or cancels the folder's SLURM jobs.
  QFuture<bool> cancel();
  // Every status read again, off the window's thread (with askSlurm, squeue
  // is asked too); nothing when busy or already reading.
  void refresh(bool askSlurm);
  // Before something that would stop the runs going here (then: "close"):
  // asks "N runs are running here. Stop them and close? …", No being the
  // default, and on Yes stops them (they end as interrupted, and resume
  // later). True when nothing runs here or the user chose to stop them.
  bool mayStopRuns(const QString& then);
  // The pellumar-cli that SLURM tasks run: beside the window's program, else on the PATH.
  static std::string cliProgram();

 signals:
  // Busy, running, the folder or a run's state changed.
  void changed();
  // A runs folder is shown in runs().
  void folderOpened(const QString& folder);
  // A runner here has ended and its runs' states are shown.
  void runsEnded();

 private:
  // Runs work on the pool, then then(result) on the window's thread; the
  // use case is busy with doing meanwhile.
  template <class T, class Work, class Then>
  void wait(const QString& doing, Work work, Then then);
  // A use case may start: not busy (else says so).
  bool mayStart(const QString& title);
  // Reads the folder's table (and asks squeue), then shows it.
  void open(const QString& folder, const Outcome& done);
  void startRunner(std::shared_ptr<Runner> runner, long long total);
  void runnerEnded(const std::string& error, RunsModel::Statuses statuses);

  WindowContext& ctx_;
  RunsModel* runs_;
  QString doing_;
  bool refreshing_ = false;
  bool submitted_ = false;

  // The runner is made on the pool, then stepped, and at its end destroyed
  // (which stops what still runs), by runnerThread_. The window's thread
  // reaches it only to cancel, and takes its counts, under runnerLock_.
  std::thread runnerThread_;
  mutable std::mutex runnerLock_;
  Runner* runner_ = nullptr;
  RunnerCounts counts_;
  bool cancelled_ = false;
  std::optional<FolderLock> lock_;
  double runStart_ = 0;
  long long runTotal_ = 0;
};

}  // namespace pellumar::ui
