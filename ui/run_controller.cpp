/*
 * Drives the Experiment page's runs: creating a runs folder from an experiment file, opening one
 * into the runs table, running it on this machine, submitting it to SLURM, and cancelling either.
 * Each step that touches files or the scheduler goes through wait. wait names the task in doing_,
 * runs the work on Qt's thread pool, and hands the result to a continuation on the controller's
 * thread. The calls that return a QFuture<bool> resolve it through an Outcome once their
 * continuation is done. A local run has its own std::thread, with counts_ and runner_ shared under
 * runnerLock_. Its end comes back as a queued runnerEnded, which emits runsEnded for any open
 * waiting on it.
 */
#include "ui/run_controller.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <filesystem>

#include "experiment/engine_record.h"
#include "experiment/plan.h"

namespace pellumar::ui {

namespace fs = std::filesystem;

// The promise is started at once and held by a shared pointer, so every copy of an Outcome, such
// as those captured by continuations, resolves the same future.
Outcome::Outcome() : promise_(std::make_shared<QPromise<bool>>()) { promise_->start(); }

QFuture<bool> Outcome::future() const { return promise_->future(); }

// Stores the answer and finishes the future, so whoever waits on it sees ok.
void Outcome::operator()(bool ok) const {
  promise_->addResult(ok);
  promise_->finish();
}

// A future already finished with ok, for calls that answer before any work starts.
QFuture<bool> Outcome::said(bool ok) {
  Outcome o;
  o(ok);
  return o.future();
}

namespace {

QFuture<bool> said(bool ok) { return Outcome::said(ok); }

QString fromSystem(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

}  // namespace

RunController::RunController(WindowContext& context, QObject* parent)
    : QObject(parent), ctx_(context), runs_(new RunsModel(this)) {}

RunController::~RunController() {
  // Without a running runner there is no thread to join.
  if (!running()) return;
  {
    std::lock_guard<std::mutex> hold(runnerLock_);
    // runner_ is read under the lock because the runner's thread clears it when it ends. cancel
    // only asks the runner to stop; join then waits for the thread to finish its steps.
    if (runner_) runner_->cancel();
  }
  runnerThread_.join();
}

template <class T, class Work, class Then>
void RunController::wait(const QString& doing, Work work, Then then) {
  // doing_ names the task for mayStart's warning while the work runs.
  doing_ = doing;
  emit changed();
  auto* watcher = new QFutureWatcher<T>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, then = std::move(then)]() mutable {
    // The continuation runs on the controller's thread, since finished is connected with this as
    // context. doing_ is cleared before then runs, so the task's name is gone when a continuation
    // starts a further step.
    watcher->deleteLater();
    doing_.clear();
    then(watcher->result());
    emit changed();
  });
  watcher->setFuture(QtConcurrent::run(std::move(work)));
}

bool RunController::mayStart(const QString& title) {
  // One waited task at a time; a second is refused with a warning naming the first.
  if (!busy()) return true;
  ctx_.warn(title, tr("The Experiment page is still %1; try again when it is done.").arg(doing_));
  return false;
}

RunnerCounts RunController::counts() const {
  // counts_ is written by the runner's thread, so it is copied under the lock.
  std::lock_guard<std::mutex> hold(runnerLock_);
  return counts_;
}

double RunController::secondsLeft() const {
  if (!running()) return -1;
  const RunnerCounts c = counts();
  const long long done = c.finished + c.failed;
  // -1 means no estimate: no runner, nothing done yet, or nothing left. Example: 20 of 120 runs
  // done 100 seconds after the start gives 100 / 20 × 100 = 500 seconds.
  if (done <= 0 || runTotal_ <= done) return -1;
  return (wallSeconds() - runStart_) / static_cast<double>(done) * static_cast<double>(runTotal_ - done);
}

QFuture<bool> RunController::createRuns(const QString& experimentFile, const QString& folder) {
  if (!mayStart(tr("Runs not created"))) return said(false);
  const std::string out = localFileName(folder);
  std::error_code ec;
  // A folder that exists and holds anything is refused; one that does not exist yet passes, and
  // the error_code keeps a failing check from throwing. The user is then asked to stop any local
  // runs, and a yes cancels the runner, which may still be stopping when the plan is written.
  if (fs::exists(out, ec) && !fs::is_empty(out, ec)) {
    ctx_.warn(tr("Runs not created"), tr("\"%1\" is not empty. Choose an empty folder, or make a new one in the dialog.").arg(folder));
    return said(false);
  }
  // The new folder takes the table's place: what runs here stops first.
  if (!mayStopRuns(tr("create runs in \"%1\"").arg(folder))) return said(false);
  struct Planned {
    std::string error;
    long long runs = 0;
    std::vector<std::string> notes;
  };
  Outcome done;
  ctx_.post(tr("Creating runs in %1…").arg(folder));
  // Writing thousands of run folders takes seconds.
  wait<Planned>(
      tr("creating runs"),
      [file = localFileName(experimentFile), out] {
        // The work only builds and writes the plan. Notes and warnings are joined into one list
        // for the status line, and any exception becomes the error text.
        Planned r;
        try {
          Plan p = makePlan(file);
          r.runs = p.runCount();
          r.notes = p.notes;
          r.notes.insert(r.notes.end(), p.warnings.begin(), p.warnings.end());
          writePlan(p, out);
        } catch (const std::exception& e) {
          r.error = e.what();
        }
        return r;
      },
      [this, done, folder](const Planned& r) {
        if (!r.error.empty()) {
          ctx_.warn(tr("Runs not created"), QString::fromStdString(r.error) + tr("\nNothing was written."));
          done(false);
          return;
        }
        QStringList notes;
        for (const auto& n : r.notes) notes << QString::fromStdString(n);
        ctx_.post(tr("Created %n run(s) in %1.", nullptr, static_cast<int>(r.runs)).arg(folder) +
                  (notes.isEmpty() ? QString() : QStringLiteral(" ") + notes.join(QStringLiteral(" "))));
        // A runner still stopping defers open to its runsEnded, for one emission; the future stays
        // unresolved until then.
        if (running()) {
          // Stopping, as the user chose before the plan: opened once stopped.
          connect(
              this, &RunController::runsEnded, this,
              [this, folder, done] {
                // The deferred open still checks mayStart, since another task may have begun
                // meanwhile; a refusal answers false.
                if (mayStart(tr("Runs folder not opened"))) open(folder, done);
                else done(false);
              },
              Qt::SingleShotConnection);
          return;
        }
        open(folder, done);
      });
  return done.future();
}

QFuture<bool> RunController::openRunsFolder(const QString& folder) {
  // While runs go on, opening needs the user's consent and waits for the runner to end before the
  // folder is read.
  if (running()) {
    if (!mayStopRuns(tr("open the runs folder \"%1\"").arg(folder))) return said(false);
    // Opened once the runner has stopped what it ran and said so.
    Outcome done;
    connect(
        this, &RunController::runsEnded, this,
        [this, folder, done] {
          if (mayStart(tr("Runs folder not opened"))) open(folder, done);
          else done(false);
        },
        Qt::SingleShotConnection);
    return done.future();
  }
  if (!mayStart(tr("Runs folder not opened"))) return said(false);
  Outcome done;
  open(folder, done);
  return done.future();
}

std::string RunController::cliProgram() {
  QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/pellumar-cli");
  // The program beside the window's own executable is preferred; otherwise the search path is
  // asked.
  if (!QFileInfo(cli).isExecutable()) cli = QStandardPaths::findExecutable(QStringLiteral("pellumar-cli"));
  return localFileName(cli);
}

bool RunController::mayStopRuns(const QString& then) {
  if (!running()) return true;
  const RunnerCounts c = counts();
  // The count shown is the running runs. If none are running yet, it is the selected runs not yet
  // started, at least 1: 0 running, 50 selected and 48 started gives 2.
  const long long n = c.running > 0 ? c.running : std::max<long long>(1, c.selected - c.started);
  const QString runs = n == 1 ? tr("1 run is running here.") : tr("%1 runs are running here.").arg(n);
  // No is the default answer, so stopping the runs takes an explicit yes.
  if (!ctx_.dialogs.askYesNo(&ctx_.window,
                             runs + tr(" Stop them and %1? (They resume with Run here or pellumar-cli experiment run.)")
                                        .arg(then),
                             UserDialogs::Answer::No)) {
    ctx_.post(tr("The runs go on here."));
    return false;
  }
  cancel();
  return true;
}

void RunController::open(const QString& folder, const Outcome& done) {
  struct Opened {
    std::string error;
    std::optional<RunsModel::Table> table;
    bool submitted = false;
  };
  // Every status is read, and squeue asked about the folder's jobs.
  wait<Opened>(
      tr("opening %1").arg(folder),
      [root = localFileName(folder)] {
        Opened r;
        try {
          ExperimentFolder f = openExperimentFolder(root);
          // The folder counts as submitted when its SLURM file exists; cancel relies on this to
          // decide whether there are SLURM jobs to cancel.
          r.submitted = fs::exists(f.file(runs_folder::kSlurm));
          r.table = RunsModel::read(f, true);
        } catch (const std::exception& e) {
          r.error = e.what();
        }
        return r;
      },
      [this, done, folder](Opened r) {
        if (!r.error.empty()) {
          ctx_.warn(tr("Runs folder not opened"), fromSystem(r.error));
          done(false);
          return;
        }
        // The table, the submitted flag and folderOpened change only after a read that worked; a
        // failed open leaves the table as it was.
        runs_->show(std::move(*r.table));
        submitted_ = r.submitted;
        emit folderOpened(folder);
        done(true);
      });
}

QFuture<bool> RunController::runHere(int parallel, const std::vector<long long>& rerun) {
  if (!runs_->isOpen()) {
    ctx_.warn(tr("Nothing run"), tr("Create runs or open a runs folder first."));
    return said(false);
  }
  // A second local runner is never started while one runs.
  if (running() || !mayStart(tr("Nothing run"))) return said(false);
  const ExperimentFolder folder = runs_->folder();
  std::string holder;
  // The lock sits behind a shared pointer so the continuation below can take it over. An empty
  // optional from tryTake means another holder has the lock, and that holder is named in holder.
  auto lock = std::make_shared<std::optional<FolderLock>>();
  try {
    *lock = FolderLock::tryTake(folder.file(runs_folder::kLock), "the Pellumar window", &holder);
  } catch (const std::exception& e) {
    ctx_.warn(tr("Nothing run"), fromSystem(e.what()));
    return said(false);
  }
  if (!*lock) {
    ctx_.warn(tr("Nothing run"), tr("%1 is already being run or submitted by %2.")
                                     .arg(QString::fromStdString(folder.root), QString::fromStdString(holder)));
    return said(false);
  }
  struct Prepared {
    std::string error;
    bool clusterBusy = false;
    std::shared_ptr<Runner> runner;
    std::string engine;
  };
  Outcome done;
  // squeue, the engine's hash and every run's status.
  wait<Prepared>(
      tr("preparing the runs"),
      [folder, parallel, rerun] {
        Prepared p;
        try {
          // Live SLURM jobs of this folder stop the local run before any runner is built.
          if (!liveJobs(folder, askScheduler(folder)).empty()) {
            p.clusterBusy = true;
            return p;
          }
          RunnerOptions o;
          o.jobs = parallel;
          o.rerun = rerun;
          o.engine = p.engine = settleEngine(folder, {}).path;
          p.runner = std::make_shared<Runner>(folder, o);
        } catch (const std::exception& e) {
          p.error = e.what();
        }
        return p;
      },
      [this, done, lock, parallel, rerun](Prepared p) {
        // held lets the folder lock go when this continuation returns, unless it is moved into
        // lock_ as the runs start.
        std::optional<FolderLock> held = std::move(*lock);  // let go unless the runs start
        if (p.clusterBusy) {
          ctx_.warn(tr("Nothing run"), tr("SLURM still has jobs of this folder queued or running; cancel them first."));
        } else if (!p.error.empty()) {
          ctx_.warn(tr("Nothing run"), fromSystem(p.error));
        }
        // Both warned cases leave no runner, and their warning has already been shown.
        if (!p.runner) {
          done(false);
          return;
        }
        const long long n = static_cast<long long>(p.runner->selected().size());
        const ExperimentFolder& folder = runs_->folder();
        // A runner that selects nothing is not started. The message counts the finished runs and
        // points failed or timed-out ones at Re-run.
        if (n == 0) {
          const long long failed = runs_->count(RunState::Failed) + runs_->count(RunState::TimedOut);
          ctx_.inform(tr("Nothing to run: %1 of %2 run(s) finished.").arg(runs_->count(RunState::Finished)).arg(folder.runs) +
                      (failed ? tr(" %1 failed or timed out; choose them and press Re-run to run them again.").arg(failed)
                              : QString()));
          done(false);
          return;
        }
        QString question =
            rerun.empty() ? tr("Start %n run(s) here, %1 at once?", nullptr, static_cast<int>(n)).arg(parallel)
                          : tr("Run %n run(s) again? Their earlier outputs move into attempt-N folders.", nullptr,
                               static_cast<int>(n));
        // On a first run the finished runs are skipped, and the question says how many.
        if (rerun.empty() && runs_->count(RunState::Finished) > 0)
          question += tr(" The %1 finished run(s) are not run again.").arg(runs_->count(RunState::Finished));
        if (!ctx_.dialogs.askYesNo(&ctx_.window, question, UserDialogs::Answer::Yes)) {
          done(false);
          return;
        }
        // From here the lock lives until runnerEnded.
        lock_ = std::move(held);
        startRunner(std::move(p.runner), n);
        ctx_.post(tr("Running %n run(s) here with %1.", nullptr, static_cast<int>(n)).arg(QString::fromStdString(p.engine)));
        done(true);
      });
  return done.future();
}

void RunController::startRunner(std::shared_ptr<Runner> runner, long long total) {
  // The start time and total feed secondsLeft; cancelled_ picks the first word of the end message.
  runStart_ = wallSeconds();
  runTotal_ = total;
  cancelled_ = false;
  Runner* r = runner.get();
  {
    std::lock_guard<std::mutex> hold(runnerLock_);
    // runner_ is a plain pointer, used by cancel and the destructor; the thread owns the runner
    // itself.
    runner_ = r;
    counts_ = r->counts();
  }
  // On the runner's thread: the counts for the window, the run's row on it.
  r->onChange = [this, r](const RunEvent& e) {
    {
      // onChange runs on the runner's thread. It copies the counts under the lock and queues
      // refreshRun to the controller's thread, so the table is only ever touched there.
      std::lock_guard<std::mutex> hold(runnerLock_);
      counts_ = r->counts();
    }
    QMetaObject::invokeMethod(
        this, [this, run = e.run] {
          runs_->refreshRun(run);
          emit changed();
        },
        Qt::QueuedConnection);
  };
  // The thread owns the runner and keeps its own copy of the folder for the final status read.
  runnerThread_ = std::thread([this, runner = std::move(runner), folder = runs_->folder()]() mutable {
    std::string error;
    try {
      // step(200) is called until it returns false; an exception ends the loop, and its text is
      // reported by runnerEnded.
      while (runner->step(200)) {
      }
    } catch (const std::exception& e) {
      error = e.what();
    }
    {
      std::lock_guard<std::mutex> hold(runnerLock_);
      counts_ = runner->counts();
      // Cleared under the lock, so cancel and the destructor stop reaching the runner before it is
      // destroyed.
      runner_ = nullptr;
    }
    // Gone, it stops what still runs after a fault and waits for it; the
    // states it leaves are read below.
    runner->onChange = nullptr;
    runner.reset();
    RunsModel::Statuses statuses;
    try {
      statuses = RunsModel::readStatuses(folder, false);
    } catch (const std::exception&) {
      // The table keeps what it showed.
    }
    // runnerEnded is queued to the controller's thread; this thread has nothing left to do after
    // posting it.
    QMetaObject::invokeMethod(
        this, [this, error, statuses]() mutable { runnerEnded(error, std::move(statuses)); }, Qt::QueuedConnection);
  });
  emit changed();
}

void RunController::runnerEnded(const std::string& error, RunsModel::Statuses statuses) {
  // The thread posted this call as its last step, so join does not wait long.
  runnerThread_.join();
  if (!error.empty()) ctx_.warn(tr("Runs stopped"), fromSystem(error));
  const RunnerCounts c = counts();
  // The folder lock taken in runHere is let go here.
  lock_.reset();
  runs_->takeStatuses(std::move(statuses));
  QString text = tr("%1: %2 finished, %3 failed, %4 interrupted.")
                     .arg(cancelled_ ? tr("Cancelled") : tr("Done"))
                     .arg(c.finished)
                     .arg(c.failed)
                     .arg(c.interrupted);
  // Never a second engine in one folder: runs whose earlier engine still
  // runs wait for it (pellumar-cli experiment cancel stops it).
  if (c.leftAlone)
    text += tr(" %1 run(s) left alone: the engine an earlier runner started still runs.").arg(c.leftAlone);
  // Failed runs or runs left alone make the line a warning.
  ctx_.post(text, c.failed || c.leftAlone ? StatusLog::Level::Warning : StatusLog::Level::Info);
  emit changed();
  // runsEnded comes last, after the table holds the final statuses, for the opens that createRuns
  // and openRunsFolder deferred.
  emit runsEnded();
}

QFuture<bool> RunController::cancel() {
  if (running()) {
    {
      std::lock_guard<std::mutex> hold(runnerLock_);
      // The local runner is only asked to stop. True means the request went out; the end itself
      // comes through runnerEnded.
      cancelled_ = true;
      if (runner_) runner_->cancel();
    }
    ctx_.post(tr("Cancelling: the running runs stop and are marked interrupted; Run here resumes them."));
    return said(true);
  }
  // With no local runner, only a folder known to be submitted has jobs to cancel.
  if (!runs_->isOpen() || !submitted_) return said(false);
  if (!mayStart(tr("Not cancelled"))) return said(false);
  struct Cancelled {
    std::string error;
    std::vector<std::string> jobs;
    std::optional<RunsModel::Statuses> statuses;
  };
  Outcome done;
  wait<Cancelled>(
      tr("cancelling the SLURM jobs"),
      [folder = runs_->folder()] {
        Cancelled c;
        try {
          c.jobs = cancelSlurmJobs(folder);
        } catch (const std::exception& e) {
          c.error = e.what();
        }
        // The statuses are read, with SLURM asked, even when cancelling failed, so the table shows
        // what the scheduler now reports.
        try {
          c.statuses = RunsModel::readStatuses(folder, true);
        } catch (const std::exception&) {
        }
        return c;
      },
      [this, done](Cancelled c) {
        if (c.error.empty())
          ctx_.post(tr("Cancelled %n SLURM job(s).", nullptr, static_cast<int>(c.jobs.size())));
        else
          ctx_.warn(tr("Not cancelled"), fromSystem(c.error));
        if (c.statuses) runs_->takeStatuses(std::move(*c.statuses));
        done(c.error.empty());
      });
  return done.future();
}

QFuture<bool> RunController::submit(const SubmitOptions& given) {
  if (!runs_->isOpen() || running() || !mayStart(tr("Not submitted"))) return said(false);
  const ExperimentFolder folder = runs_->folder();
  std::string holder;
  // Taken as in runHere, but here the worker lets it go itself.
  auto lock = std::make_shared<std::optional<FolderLock>>();
  try {
    *lock = FolderLock::tryTake(folder.file(runs_folder::kLock), "the Pellumar window", &holder);
  } catch (const std::exception& e) {
    ctx_.warn(tr("Not submitted"), fromSystem(e.what()));
    return said(false);
  }
  if (!*lock) {
    ctx_.warn(tr("Not submitted"), tr("%1 is being run or submitted by %2.").arg(QString::fromStdString(folder.root),
                                                                                  QString::fromStdString(holder)));
    return said(false);
  }
  SubmitOptions o = given;
  // Without a given program, the one cliProgram finds is used.
  if (o.cli.empty()) o.cli = cliProgram();
  struct Submitted {
    std::string error;
    SubmitResult result;
    std::optional<RunsModel::Statuses> statuses;
  };
  Outcome done;
  // The engine's hash, scontrol and sbatch; the lock is held until they are done.
  wait<Submitted>(
      tr("submitting to SLURM"),
      [folder, o, lock]() mutable {
        Submitted s;
        try {
          // The engine given in the options, empty or not, is settled before sbatch runs.
          o.engine = settleEngine(folder, o.engine).path;
          s.result = submitToSlurm(folder, o);
        } catch (const std::exception& e) {
          s.error = e.what();
        }
        // The lock is let go on the worker thread as soon as submission ends, whether or not it
        // worked.
        lock->reset();
        if (s.error.empty()) {
          try {
            // Statuses are read only after a successful submission, without asking SLURM.
            s.statuses = RunsModel::readStatuses(folder, false);
          } catch (const std::exception&) {
          }
        }
        return s;
      },
      [this, done](Submitted s) {
        if (!s.error.empty()) {
          ctx_.warn(tr("Not submitted"), fromSystem(s.error));
          done(false);
          return;
        }
        // submitted_ lets cancel reach these jobs later.
        submitted_ = true;
        QStringList jobs;
        for (const auto& j : s.result.jobs) jobs << QString::fromStdString(j);
        ctx_.post(tr("Submitted %n run(s) to SLURM as job(s) %1.", nullptr, static_cast<int>(s.result.runs))
                      .arg(jobs.join(QStringLiteral(", "))));
        if (s.statuses) runs_->takeStatuses(std::move(*s.statuses));
        done(true);
      });
  return done.future();
}

void RunController::refresh(bool askSlurm) {
  // A refresh is skipped while a task runs, while another refresh is under way, or with no table
  // open. It does not set doing_, so it never blocks other steps.
  if (busy() || refreshing_ || !runs_->isOpen()) return;
  refreshing_ = true;
  auto* watcher = new QFutureWatcher<std::optional<RunsModel::Statuses>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    watcher->deleteLater();
    refreshing_ = false;
    if (auto statuses = watcher->result()) runs_->takeStatuses(std::move(*statuses));
    emit changed();
  });
  watcher->setFuture(QtConcurrent::run([folder = runs_->folder(), askSlurm]() -> std::optional<RunsModel::Statuses> {
    try {
      // A read that fails yields nullopt, and the table keeps what it showed.
      return RunsModel::readStatuses(folder, askSlurm);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }));
}

}  // namespace pellumar::ui

#include "ui/moc_run_controller.cpp"
