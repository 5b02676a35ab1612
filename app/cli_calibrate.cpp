// pellumar-cli experiment calibrate
#include <csignal>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

#include "app/cli_commands.h"
#include "experiment/calibration_runs.h"
#include "experiment/process.h"

namespace pellumar::cli {
namespace {


// The calibration that a signal should stop. It is set only while a StopOnSignals exists and is
// null otherwise, so a signal that comes too late does nothing.
CalibrationStop* gStop = nullptr;
// C linkage so it can serve as a sigaction handler. Its only action is request() on the stop
// object.
extern "C" void stopCalibration(int) {
  if (gStop) gStop->request();
}

// Ctrl-C, SIGTERM and a closed terminal stop the runs and end the
// calibration where it is, so that calibrating again resumes it.
struct StopOnSignals {
  // Each of these gets stopCalibration; old[i] keeps the earlier action of kStop[i], and oldPipe
  // keeps the earlier SIGPIPE action, so both can be restored.
  static constexpr int kStop[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old[3] {}, oldPipe {};
  explicit StopOnSignals(CalibrationStop& stop) {
    gStop = &stop;
    struct sigaction sa {};
    sa.sa_handler = stopCalibration;
    sigemptyset(&sa.sa_mask);
    // sa_flags stays zero, so SA_RESTART is not set, and a blocking call that one of these signals
    // interrupts may fail with EINTR.
    for (int i = 0; i < 3; ++i) sigaction(kStop[i], &sa, &old[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // With SIGPIPE ignored, a write to a closed pipe returns an error (EPIPE) instead of ending
    // the process.
    sigaction(SIGPIPE, &ignore, &oldPipe);
  }
  // The old actions are restored before gStop is cleared, so no handler of this object runs once
  // the stop object is gone.
  ~StopOnSignals() {
    for (int i = 0; i < 3; ++i) sigaction(kStop[i], &old[i], nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    gStop = nullptr;
  }
};

// Rounds to a fixed number of decimals: fixed(12.345, 1) gives "12.3".
std::string fixed(double v, int decimals) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// An infinite tolerance prints as "none"; other values print with 4 significant digits, so 123456
// gives "1.235e+05".
std::string general(double v) {
  if (std::isinf(v)) return "none";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

// Filled by CLI11. A jobs value of 0 means the option was not given.
struct CalibrateRequest {
  std::string file, outdir;
  int jobs = 0;
  std::string engine;
  bool slurm = false;
  SubmitOptions submit;
};

int calibrate(const CalibrateRequest& req) {
  CalibrateOptions o;
  // hardware_concurrency may return 0, and the max with 1 ensures at least one run at a time.
  o.jobs = req.jobs > 0 ? req.jobs : std::max(1u, std::thread::hardware_concurrency());
  o.engine = req.engine;
  o.slurm = req.slurm;
  o.submit = req.submit;
  // For SLURM, the submit options carry the path of this executable, as experiment submit sets it.
  if (o.slurm) o.submit.cli = selfPath();

  CalibrateEvents events;
  events.note = [](const std::string& line) { std::cout << printable(line) << std::endl; };
  // A batch replayed from runs that finished before says nothing new.
  long long runsSaid = 0;
  events.progress = [&runsSaid](const CalibrationProgress& p) {
    if (p.runsHere == runsSaid) return;
    runsSaid = p.runsHere;
    const abc::Progress& a = p.algorithm;
    std::cout << "generation " << a.generation << ": tolerance " << general(a.epsilon) << ", accepted " << a.accepted
              << " of " << a.population << " after " << a.runs << " run(s)";
    // Runs per minute is runsHere divided by (secondsHere / 60): 30 runs in 90 s gives 20.0. The
    // rate is left out while either value is zero, so nothing is divided by zero.
    if (p.secondsHere > 0 && p.runsHere > 0)
      std::cout << ", " << fixed(static_cast<double>(p.runsHere) / (p.secondsHere / 60), 1) << " runs/min";
    std::cout << std::endl;
  };
  events.generation = [](const abc::Generation& g) {
    // acceptanceRate is a fraction, so it is multiplied by 100 to print it as a percentage.
    std::cout << "generation " << g.number << " complete: tolerance " << general(g.epsilon) << ", " << g.runs
              << " run(s), acceptance " << fixed(100 * g.acceptanceRate, 1) << " %, effective sample size "
              << fixed(g.ess, 1) << std::endl;
  };
  CalibrationStop stop;
  CalibrateOutcome result;
  try {
    // Created inside the try, so the handlers are restored whether runCalibration returns or
    // throws, and before any error is printed.
    StopOnSignals signals(stop);
    result = runCalibration(req.file, req.outdir, o, events, stop);
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  const abc::Outcome& out = result.outcome;
  std::cout << "stopped: " << printable(out.reason) << '\n';
  if (!out.generations.empty())
    std::cout << "posterior of generation " << out.generations.back().number << " in " << req.outdir
              << "/posterior.csv (with generations.csv and best.conf)\n";
  // Exit codes: Interrupted gives 130, CannotPropose gives 2, any other stop gives 1 when no
  // generation completed and 0 otherwise.
  switch (out.stop) {
    case abc::Stop::Interrupted: return kInterrupted;
    case abc::Stop::CannotPropose: return kUnusable;
    default: return out.generations.empty() ? kWarnings : kOk;
  }
}

}  // namespace

void registerCalibrateCommand(CLI::App& experiment, int* exitCode) {
  auto* cmd = experiment.add_subcommand(
      "calibrate",
      "Fit the keys of [calibrate.priors] to the observed data with ABC-SMC, each generation's runs in OUTDIR/gen-01, "
      "gen-02, ... (ordinary runs folders), the accepted particles in OUTDIR/posterior.csv, one line per generation in "
      "OUTDIR/generations.csv and the closest particle's configuration in OUTDIR/best.conf. Calibrating into the same "
      "OUTDIR again resumes, never running a finished run again. Exit 0 when a stop rule was reached after at least "
      "one generation, 1 when stopped (low acceptance or max_runs) before the first completed, 2 on bad input or a "
      "generation that cannot go on, 130 when interrupted.");
  // Static, for the same reason as the analyse request: the callback reads it after this function
  // has returned.
  static CalibrateRequest req;
  cmd->add_option("CALIBRATION", req.file, "Calibration file (.toml)")->required();
  cmd->add_option("OUTDIR", req.outdir, "Calibration folder (new, empty, or one to resume)")->required();
  cmd->add_option("--jobs", req.jobs, "Runs at once here (default: the number of cores)")->check(CLI::PositiveNumber);
  cmd->add_option("--engine", req.engine, "The engine (default: PELLUMAR_ENGINE, else found as Start finds it)");
  // The --partition, --time and --max-parallel options use needs(slurm), so CLI11 rejects them
  // unless --slurm is also given.
  auto* slurm = cmd->add_flag("--slurm", req.slurm, "Run each batch as SLURM job arrays");
  cmd->add_option("--partition", req.submit.partition, "SLURM partition")->needs(slurm);
  cmd->add_option("--time", req.submit.time, "Time limit of each run on SLURM (HH:MM:SS)")->needs(slurm);
  cmd->add_option("--max-parallel", req.submit.maxParallel, "Runs at once on the cluster")
      ->check(CLI::PositiveNumber)
      ->needs(slurm);
  cmd->callback([=] { *exitCode = calibrate(req); });
}

}  // namespace pellumar::cli
