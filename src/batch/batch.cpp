// SPDX-License-Identifier: MIT
// The command line: options, the batch of series analysed by a pool of
// workers through a bounded window of results written in argument order,
// the signals that stop it, the progress line and the exit status.
#include "batch/batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/exit_status.h"
#include "analysis/findings.h"
#include "batch/options.h"
#include "batch/worker.h"
#include "failures/failure.h"
#include "failures/failure_words.h"
#include "index/index_file.h"
#include "markup/markup_text.h"
#include "methods/network.h"
#include "outputs/csv.h"
#include "outputs/findings_report.h"
#include "outputs/index_entry.h"
#include "outputs/report.h"
#include "outputs/row_output.h"
#include "outputs/standard_error.h"
#include "parallel/pool.h"
#include "platform/pending_files.h"
#include "platform/platform.h"

namespace {

// ---- Signals -------------------------------------------------------------
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT are taken by the main thread alone
// (the workers block them): the handler only notes the signal, and the main
// thread stops handing out series, writes no row after it and ends with
// 128 + its number. Every wait of the run (an open, a read, a write of
// standard output) ends at the signal, in whichever thread it is, and a
// long computation gives up at its next stop point.

std::atomic<int> pending_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores without a lock");

extern "C" void note_signal(int number) {
  int none = 0;
  pending_signal.compare_exchange_strong(none, number);
}

}  // namespace

bool batch_stop_requested() {
  return pending_signal != 0;
}

namespace {

int signal_status(int number) {
  return exit_status::kSignalBase + number;
}

std::string_view signal_name(int number) {
  return platform::stop_signal_name(number);
}

// ---- Standard input --------------------------------------------------------

struct StandardInput {
  std::string bytes;
  int os_error = 0;  // the read that failed
};

// All of standard input; a signal while reading ends the run (the caller
// looks at pending_signal first).
StandardInput read_standard_input() {
  StandardInput input;
  std::size_t size = 0;
  for (;;) {
    if (pending_signal != 0) break;
    if (input.bytes.size() - size < 4096) {
      try {
        input.bytes.resize(std::max<std::size_t>(65536, input.bytes.size() * 2));
      } catch (const std::bad_alloc&) {
        // More than memory holds (/dev/zero): the series "-" fails with 41,
        // the others go on.
        std::string().swap(input.bytes);
        input.os_error = ENOMEM;
        return input;
      }
    }
    const platform::ReadOutcome read = platform::read_until_stop(
        platform::kStandardInput, input.bytes.data() + size, input.bytes.size() - size);
    if (read.os_error == EINTR) break;  // a stop, reported by the caller
    if (read.os_error != 0) {
      input.os_error = read.os_error;
      break;
    }
    if (read.count == 0) break;
    size += read.count;
  }
  input.bytes.resize(size);
  return input;
}

// ---- The outputs' names ---------------------------------------------------------

// A series refused before it is analysed: its outputs' names are an
// earlier series'.
struct Refusal {
  int status = 0;  // 0: not refused
  Phrase message;
};

// The names of the batch's outputs, taken in argument order before any
// series is analysed, so that which of two series with one name keeps it
// never depends on which finishes first.
class OutputPlan {
 public:
  explicit OutputPlan(const Options& options) : options_(options) {
    // One folder for both: their names are one set.
    same_folders_ = !options.results_dir.empty() && !options.plot_dir.empty() &&
                    (options.results_dir == options.plot_dir ||
                     platform::same_file_object(options.results_dir, options.plot_dir));
  }

  // Claims the page, then each argument's results file and picture; a later
  // argument that would have an earlier one's name is refused.
  void claim_in_argument_order() {
    refusals.resize(options_.series.size());
    if (!options_.plot_dir.empty()) (void)claim(page_path());
    for (std::size_t i = 0; i < options_.series.size(); ++i) {
      if (const Phrase why = unfit_name(options_.series[i]); !why.empty()) {
        refusals[i] = {43, diagnostic_phrase(43) + ", " + why};
        continue;
      }
      for (const auto& [path, kind] : outputs_of(options_.series[i])) {
        if (claim(path)) continue;
        refusals[i] = {10, diagnostic_phrase(10) + ", " + kind + " " + path +
                               Phrase(" (the name of an earlier series' output)",
                                      " (o nome de uma saida de uma serie anterior)")};
        break;
      }
    }
  }

  // The first output that is there already, for the batch to be refused
  // without --replace; empty when none is.
  std::string first_existing() const {
    if (!options_.plot_dir.empty() && platform::name_state(page_path()) == EEXIST) {
      return page_path();
    }
    for (std::size_t i = 0; i < options_.series.size(); ++i) {
      if (refusals[i].status != 0) continue;
      for (const auto& [path, kind] : outputs_of(options_.series[i])) {
        if (platform::name_state(path) == EEXIST) return path;
      }
    }
    return {};
  }

  // Takes the name `path` for this batch: false when it had it already.
  bool claim(const std::string& path) { return claimed_.insert(key(path)).second; }

  std::vector<Refusal> refusals;  // by argument

 private:
  std::string page_path() const { return options_.plot_dir + "/" + kIndexFileName; }

  // Why the outputs of the argument `series` cannot be named after its file
  // (it names a folder, or a device on this system); empty when they can.
  Phrase unfit_name(const std::string& series) const {
    const std::vector<std::pair<std::string, Phrase>> outputs = outputs_of(series);
    if (outputs.empty()) return {};
    const std::string name = results_file_name(series);
    const auto& [path, kind] = outputs.front();
    if (name.empty() || name == "." || name == "..") {
      return kind + " " + path +
             Phrase(" (the series names a folder, not a file)",
                    " (a serie indica uma pasta, nao um ficheiro)");
    }
    if (platform::is_device_name(name)) {
      return kind + " " + path +
             Phrase(" (a device's name: CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name no file)",
                    " (o nome de um dispositivo: CON, PRN, AUX, NUL, COM1-9 e LPT1-9 nao nomeiam "
                    "ficheiros)");
    }
    return {};
  }

  // The results file and the picture the argument `series` would have.
  std::vector<std::pair<std::string, Phrase>> outputs_of(const std::string& series) const {
    std::vector<std::pair<std::string, Phrase>> outputs;
    const std::string name = results_file_name(series);
    if (!options_.results_dir.empty()) {
      outputs.emplace_back(options_.results_dir + "/" + name,
                           Phrase("results file", "ficheiro de resultados"));
    }
    if (!options_.plot_dir.empty()) {
      outputs.emplace_back(options_.plot_dir + "/" + name + ".svg", Phrase("picture", "imagem"));
    }
    return outputs;
  }

  // A path as one spelling of its folder: the pictures' folder written as
  // the results' one when they are the same.
  std::string key(const std::string& path) const {
    const std::string prefix = options_.plot_dir + "/";
    if (same_folders_ && path.starts_with(prefix)) {
      return options_.results_dir + "/" + path.substr(prefix.size());
    }
    return path;
  }

  const Options& options_;
  bool same_folders_ = false;
  std::unordered_set<std::string> claimed_;
};

// Makes the folder `path` and the folders it is in, where missing: 0 or the
// errno value of the first that could not be made.
int make_folders(const std::string& path) {
  const int state = platform::directory_state(path);
  if (state == 0 || state == ENOTDIR) return state;
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string parent = path.substr(0, slash);
    if (platform::directory_state(parent) == 0) continue;
    const int error = platform::make_directory(parent);
    if (error != 0 && error != EEXIST) return error;
  }
  const int error = platform::make_directory(path);
  return error == EEXIST ? platform::directory_state(path) : error;
}

// ---- The batch -------------------------------------------------------------

class Batch {
 public:
  Batch(const Options& options, OutputPlan& plan, StandardInputText standard_input)
      : options_(options), plan_(plan), input_(standard_input), progress_(options.series.size()) {
    if (!options.plot_dir.empty()) page_.emplace(options.plot_dir, options.language, options.alpha);
  }

  // Runs every series; gives the exit status.
  int run(int jobs) {
    // Memory that runs out where a series' own work cannot take it (a row,
    // the page, the batch's own bookkeeping) ends the batch: the rows
    // written are whole, and a file is left only with its row.
    try {
      // The header goes out at once; the rows wait for the batch's q-values.
      if (options_.csv) {
        output_.add(csv_header());
        output_.flush();
      }
      const std::size_t total = options_.series.size();
      // Cores the files leave over analyse the series of one table at once.
      if (total > 0 && static_cast<std::size_t>(jobs) > total) {
        file_threads_ = static_cast<int>(static_cast<std::size_t>(jobs) / total);
      }
      if (jobs <= 1 || total <= 1) {
        run_in_order();
      } else {
        run_in_parallel(static_cast<std::size_t>(jobs));
      }
      if (out_of_memory_) return end_out_of_memory();
      return finish();
    } catch (const std::bad_alloc&) {
      return end_out_of_memory();
    }
  }

 private:
  bool stopped() const { return pending_signal != 0 || output_.failed() || out_of_memory_; }

  // The end of a batch that ran out of memory, allocating nothing: the rows
  // gathered go out (they are whole), the files of the rows held back are
  // removed, and the status is 41.
  int end_out_of_memory() {
    output_.flush();
    for (std::size_t s = held_written_; s < held_.size(); ++s) remove_kept(held_[s].pending);
    progress_.clear();
    write_error("hydrorand: insufficient virtual memory (41)\n");
    return exit_status::kOutOfMemory;
  }

  // One series after another on this thread: no thread is started.
  void run_in_order() {
    for (std::size_t i = 0; i < options_.series.size() && !stopped(); ++i) {
      std::vector<SeriesResult> results = analyse_argument(i);
      // As in the parallel run, nothing is written once a signal has come.
      emit_all(results);
    }
  }

  // The results of the argument `i`: refused at once when its outputs'
  // names are an earlier argument's.
  std::vector<SeriesResult> analyse_argument(std::size_t i) {
    if (plan_.refusals[i].status != 0) {
      SeriesResult refused;
      refused.series = options_.series[i];
      refused.status = plan_.refusals[i].status;
      refused.message = plan_.refusals[i].message;
      return {std::move(refused)};
    }
    return analyse_file(options_.series[i], options_, input_, file_threads_);
  }

  // Writes the results in order until a stop; the files of those not
  // written are discarded.
  void emit_all(std::vector<SeriesResult>& results) {
    std::size_t next = 0;
    try {
      for (; next < results.size(); ++next) {
        if (stopped()) {
          discard_all(results[next].pending);
          continue;
        }
        emit(results[next]);
      }
    } catch (const std::bad_alloc&) {
      // emit has seen to the files of the one it was writing.
      for (std::size_t k = next + 1; k < results.size(); ++k) discard_all(results[k].pending);
      throw;
    }
  }

  // Workers take the series in argument order, a run of consecutive series
  // (a chunk) at a time, each chunk's results kept in a window of slots
  // until the main thread writes them: at most `window` chunks wait, so
  // memory follows the jobs in flight, not the batch. The main thread is
  // one of the `jobs` workers, the others the run's helpers; it takes a
  // chunk whenever the next one to write is not there yet. The threads wake
  // each other only when one of them is waiting.
  void run_in_parallel(std::size_t jobs) {
    const std::size_t total = options_.series.size();
    jobs = std::min(jobs, total);
    // Chunks small enough to spread the work, large enough that the lock is
    // taken a few times per hundred small series.
    chunk_ = std::clamp<std::size_t>(total / (jobs * 64), 1, 32);
    chunks_ = (total + chunk_ - 1) / chunk_;
    const std::size_t window = jobs * 4;
    slots_.resize(window);

    std::size_t helpers = 0;
    for (; helpers + 1 < jobs; ++helpers) {
      std::function<void()> worker = [this, window] {
        work(window);
        const std::lock_guard lock(mutex_);
        if (--workers_ == 0) ended_.notify_one();
      };
      {
        const std::lock_guard lock(mutex_);
        ++workers_;
      }
      if (!parallel::hand_over(worker, parallel::thread_handlers())) {
        // Fewer helpers than asked for: the ones that have work share it.
        const std::lock_guard lock(mutex_);
        --workers_;
        break;
      }
    }

    for (std::size_t next = 0; next < chunks_ && !stopped(); ++next) {
      std::vector<SeriesResult> results;
      {
        std::unique_lock lock(mutex_);
        while (!slots_[next % window] && !stopped()) {
          if (taken_ < chunks_ && taken_ < written_ + window) {
            const std::size_t chunk = taken_++;
            lock.unlock();
            analyse_chunk(chunk, window);
            lock.lock();
            continue;
          }
          // Woken by the chunk it waits for, or in time to see a signal.
          main_waits_for_ = next;
          done_.wait_for(lock, std::chrono::milliseconds(50));
        }
        main_waits_for_ = kNone;
        if (!slots_[next % window]) break;
        results = std::move(*slots_[next % window]);
        slots_[next % window].reset();
        written_ = next + 1;
        if (workers_waiting_ > 0) room_.notify_one();
      }
      try {
        emit_all(results);
      } catch (const std::bad_alloc&) {
        // The workers are stopped and waited for first.
        out_of_memory_ = true;
      }
    }
    {
      std::unique_lock lock(mutex_);
      quit_ = true;
      room_.notify_all();
      // A worker in a read or a long computation gives it up at the stop.
      ended_.wait(lock, [&] { return workers_ == 0; });
    }
    // What was analysed but not written leaves no file.
    for (std::optional<std::vector<SeriesResult>>& slot : slots_) {
      if (!slot) continue;
      for (const SeriesResult& result : *slot) discard_all(result.pending);
      slot.reset();
    }
  }

  // A helper's share: chunks until none is left or the batch ends.
  void work(std::size_t window) {
    for (;;) {
      std::size_t chunk = 0;
      {
        std::unique_lock lock(mutex_);
        while (!quit_ && taken_ < chunks_ && taken_ >= written_ + window) {
          ++workers_waiting_;
          room_.wait(lock);
          --workers_waiting_;
        }
        if (quit_ || taken_ >= chunks_) return;
        chunk = taken_++;
      }
      if (!analyse_chunk(chunk, window)) return;
    }
  }

  // Analyses the series of `chunk` into its slot; false when memory ran out
  // (the batch then ends).
  bool analyse_chunk(std::size_t chunk, std::size_t window) {
    const std::size_t total = options_.series.size();
    std::vector<SeriesResult> results;
    const std::size_t end = std::min(total, (chunk + 1) * chunk_);
    try {
      for (std::size_t i = chunk * chunk_; i < end && !stopped(); ++i) {
        std::vector<SeriesResult> got = analyse_argument(i);
        try {
          results.reserve(results.size() + got.size());
        } catch (const std::bad_alloc&) {
          for (const SeriesResult& result : got) discard_all(result.pending);
          throw;
        }
        for (SeriesResult& result : got) results.push_back(std::move(result));
      }
    } catch (const std::bad_alloc&) {
      // Not even a failed series' result could be made: the batch ends.
      for (const SeriesResult& result : results) discard_all(result.pending);
      out_of_memory_ = true;
      done_.notify_one();
      return false;
    }
    bool wanted = false;
    {
      std::lock_guard lock(mutex_);
      slots_[chunk % window] = std::move(results);
      wanted = main_waits_for_ == chunk;
    }
    if (wanted) done_.notify_one();
    return true;
  }

  // Gives the series' files their names, now that its row is written; when
  // one cannot have its name (taken, too long, ...) the series fails and
  // none of its files is left.
  void keep_outputs(SeriesResult& r) {
    if (r.pending.empty()) return;
    std::size_t failed = 0;
    int error = 0;
    // A table's series take their names here, in argument order: one that
    // an earlier series of the batch has is refused, --replace or not.
    if (r.parts > 1) {
      for (std::size_t k = 0; k < r.pending.size() && error == 0; ++k) {
        if (!plan_.claim(r.pending[k].path)) {
          error = EEXIST;
          failed = k;
        }
      }
      if (error != 0) discard_all(r.pending);
    }
    if (error == 0) error = keep_all(r.pending, options_.replace, failed);
    if (error == 0) return;
    const PendingFile& file = r.pending[failed];
    const platform::OpenFailure failure = platform::classify_open_failure(error);
    r.status = failure.number;
    r.message = diagnostic_phrase(failure.number);
    if (failure.with_os_line) r.message += " (" + os_error_phrase(error) + ")";
    r.message += ", " + output_kind(file.path) + " " + file.path;
    r.analysed = false;
    r.picture.clear();
    r.pending.clear();
  }

  // "results file" or "picture", by the folder of `path`.
  Phrase output_kind(const std::string& path) const {
    const bool picture = !options_.plot_dir.empty() && path.ends_with(".svg") &&
                         path.starts_with(options_.plot_dir + "/");
    return picture ? Phrase("picture", "imagem") : Phrase("results file", "ficheiro de resultados");
  }

  // Writes the result of the next series in argument order.
  void emit(SeriesResult& r) {
    try {
      keep_outputs(r);
    } catch (const std::bad_alloc&) {
      discard_all(r.pending);  // nothing is kept by then
      throw;
    }
    // Until its row is written or held, a series' files go with a failure.
    bool row_taken = false;
    try {
      // Files are counted: a table gives several series.
      if (r.part + 1 == r.parts) ++done_count_;
      if (r.status != 0 && first_failure_ == 0) first_failure_ = r.status;
      // A series that ran out of memory while others still allocated may
      // have come without its message.
      if (r.status == exit_status::kOutOfMemory && r.message.empty()) {
        r.message = diagnostic_phrase(41);
      }
      if (!r.warnings.empty() || !r.findings.notes.empty() || r.status != 0) {
        // Messages go out after the rows before them, in the same order.
        if (!output_.flush()) {
          remove_kept(r.pending);
          return;
        }
        progress_.clear();
        std::string text;
        for (const Phrase& warning : shown_warnings(r)) text += warning_line(r, warning);
        if (r.status != 0) text += failure_line(r);
        write_error(text);
      }
      network_p_.push_back(network_p(r));
      if (options_.csv) {
        held_.push_back({csv_row(r), r.pending});
      } else {
        output_.add(series_report(r, options_.language, options_.alpha), std::move(r.pending));
      }
      row_taken = true;
      // The page's row goes into its file now: the page holds no entry.
      if (page_) page_->add(index_entry(r, options_.language));
      progress_.update(done_count_);
    } catch (const std::bad_alloc&) {
      if (!row_taken) remove_kept(r.pending);
      throw;
    }
  }

  // The rows held for their q-values, which take every series of the batch:
  // after a signal the q stay empty (the batch is not whole).
  void write_held_rows(const methods::NetworkP& batch_q) {
    const methods::NetworkP none =
        pending_signal != 0 ? methods::NetworkP(held_.size()) : methods::NetworkP();
    const methods::NetworkP& q = pending_signal != 0 ? none : batch_q;
    // The rows take their q a block at a time on the run's threads, then go
    // out in order.
    constexpr std::size_t kBlock = 4096;
    constexpr std::size_t kPiece = 256;
    std::vector<std::string> filled;
    for (std::size_t start = 0; start < held_.size(); start += kBlock) {
      const std::size_t end = std::min(held_.size(), start + kBlock);
      filled.assign(end - start, std::string());
      const auto fill = [&](std::size_t piece) {
        const std::size_t from = start + piece * kPiece;
        for (std::size_t s = from; s < std::min(end, from + kPiece); ++s) {
          filled[s - start] = csv_row_with_q(held_[s].row, q[s]);
        }
      };
      const std::size_t pieces = (end - start + kPiece - 1) / kPiece;
      if (pieces == 1) {
        fill(0);
      } else {
        parallel::for_each(pieces, parallel::threads(), parallel::thread_handlers(), fill);
      }
      for (std::size_t s = start; s < end; ++s) {
        output_.add(filled[s - start], std::move(held_[s].pending));
        held_written_ = s + 1;
      }
    }
    held_.clear();
    held_written_ = 0;
  }

  int finish() {
    // The network's q-values and summary, once for the rows, the report and the page.
    const methods::NetworkP q = methods::network_q(network_p_);
    const methods::NetworkSummary network = methods::network_summary(network_p_, q, options_.alpha);
    if (options_.csv) {
      write_held_rows(q);
    } else if (pending_signal == 0 && network_p_.size() > 1) {
      output_.add(network_report(network, options_.alpha, options_.language));
    }
    output_.flush();
    progress_.clear();
    if (pending_signal != 0) {
      const int number = pending_signal;
      // The page of what was written, marked incomplete, so that the
      // folder agrees with itself: with --replace the new pictures stand
      // beside it, never beside the earlier run's page. (Before any series
      // was written the folder is as it was.)
      if (page_ && done_count_ > 0) {
        page_->mark_stopped(options_.series.size());
        (void)page_->finish(options_.replace, network);
      }
      write_error("hydrorand: " + std::string(signal_name(number)) + ": stopped after " +
                  std::to_string(done_count_) + " of " + std::to_string(options_.series.size()) +
                  " series\n");
      return signal_status(number);
    }
    if (output_.failed()) {
      write_error("hydrorand: standard output: error during write (" +
                  platform::os_error_text(output_.error()) + ")\n");
      return exit_status::kWriteError;
    }
    // The page that sums up the batch is written once every series has its
    // result (not after a signal); it replaces an earlier page only with
    // --replace.
    if (!options_.plot_dir.empty()) {
      const int error = page_->finish(options_.replace, network);
      if (error != 0) {
        // An earlier page counts as the dialogue's existing results file.
        const int status = error == EEXIST ? 10 : exit_status::kWriteError;
        const std::string text =
            error == EEXIST ? diagnostic_text(status)
                            : diagnostic_text(status) + " (" + platform::os_error_text(error) + ")";
        write_error("hydrorand: " + shown_text(options_.plot_dir + "/" + kIndexFileName) + ": " +
                    text + " (" + std::to_string(status) + ")\n");
        if (first_failure_ == 0) return status;
      }
    }
    return first_failure_;
  }

  const Options& options_;
  OutputPlan& plan_;
  StandardInputText input_;
  RowOutput output_;
  Progress progress_;
  std::size_t done_count_ = 0;
  int file_threads_ = 1;  // threads that analyse the series of one file
  int first_failure_ = 0;
  methods::NetworkP network_p_;  // each series' p of the four tests, in argument order
  // With --csv: the rows (q empty) and their files until the q-values are known.
  struct HeldRow {
    std::string row;
    std::vector<PendingFile> pending;
  };
  std::vector<HeldRow> held_;
  std::size_t held_written_ = 0;            // of held_, the rows gone into the output
  std::atomic<bool> out_of_memory_{false};  // a worker could not even fail its series
  // With --plot: the page, its rows written as the series are, in argument order.
  std::optional<IndexFileWriter> page_;

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::mutex mutex_;
  std::condition_variable room_;  // a slot of the window came free
  std::condition_variable done_;  // the chunk the main thread waits for is finished
  std::vector<std::optional<std::vector<SeriesResult>>> slots_;
  std::size_t chunk_ = 1;               // series per chunk
  std::size_t chunks_ = 0;              // chunks in the batch
  std::size_t taken_ = 0;               // chunks handed to a worker
  std::size_t written_ = 0;             // chunks whose results the main thread has taken
  std::size_t main_waits_for_ = kNone;  // the chunk the main thread waits for
  std::size_t workers_waiting_ = 0;     // workers waiting for room in the window
  std::size_t workers_ = 0;             // helpers still working
  std::condition_variable ended_;       // the last helper has ended its work
  bool quit_ = false;
};

int default_jobs() {
  return static_cast<int>(parallel::cores());
}

}  // namespace

namespace {

// The command line once its standard streams are reserved.
int run_reserved(int argc, char* argv[]) {
  const ParsedCommandLine parsed = parse_command_line(argc, argv);
  switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::help:
      return platform::write_all(platform::kStandardOutput, usage_text()).os_error == 0
                 ? 0
                 : exit_status::kWriteError;
    case ParsedCommandLine::Outcome::version:
      return platform::write_all(platform::kStandardOutput, version_text()).os_error == 0
                 ? 0
                 : exit_status::kWriteError;
    case ParsedCommandLine::Outcome::usage_error:
      write_error("hydrorand: " + parsed.error + "\n" + usage_hint());
      return exit_status::kUsage;
    case ParsedCommandLine::Outcome::run:
      break;
  }
  const Options& options = parsed.options;

  // A results folder that is not there would fail every series alike: it is
  // reported once, before any series.
  if (!options.results_dir.empty()) {
    const int error = platform::directory_state(options.results_dir);
    if (error != 0) {
      const int number = platform::classify_open_failure(error).number;
      write_error("hydrorand: results directory " + shown_text(options.results_dir) + ": " +
                  diagnostic_text(number) + " (" + platform::os_error_text(error) + ") (" +
                  std::to_string(number) + ")\n");
      return number;
    }
  }

  // So is a pictures' folder that cannot be made (with its parents).
  if (!options.plot_dir.empty()) {
    const int error = make_folders(options.plot_dir);
    if (error != 0) {
      const int number = platform::classify_open_failure(error).number;
      write_error("hydrorand: pictures directory " + shown_text(options.plot_dir) + ": " +
                  diagnostic_text(number) + " (" + platform::os_error_text(error) + ") (" +
                  std::to_string(number) + ")\n");
      return number;
    }
  }

  // Every output's name is decided before any series is analysed; one that
  // is there already refuses the batch, unless --replace allows it.
  OutputPlan plan(options);
  plan.claim_in_argument_order();
  if (!options.replace) {
    if (const std::string existing = plan.first_existing(); !existing.empty()) {
      write_error("hydrorand: " + shown_text(existing) + ": " + diagnostic_text(10) +
                  " (--replace replaces it) (10)\n");
      return 10;
    }
  }

  platform::set_float_environment();
  platform::ignore_broken_pipe_and_file_size_signals();
  platform::keep_work_memory();
  platform::install_stop_handlers(note_signal);

  StandardInput input;
  for (const std::string& series : options.series) {
    if (series != "-") continue;
    input = read_standard_input();
    // A read that fails or ends because of a signal reports the signal.
    if (pending_signal != 0) {
      const int number = pending_signal;
      write_error("hydrorand: " + std::string(signal_name(number)) +
                  ": stopped while reading standard input\n");
      return signal_status(number);
    }
    break;
  }
  // A failed read of standard input fails the series "-" alone.
  Batch batch(options, plan, StandardInputText{input.bytes, input.os_error});
  const int jobs = options.jobs > 0 ? options.jobs : default_jobs();
  // Every helper thread of the run comes from the same count.
  parallel::set_threads(static_cast<unsigned>(jobs));
  return batch.run(jobs);
}

}  // namespace

int run_command_line(int argc, char* argv[]) {
  // Before any file is opened: a closed standard stream's number is never
  // given to a results file or a picture, which would then receive the rows
  // or the messages.
  (void)platform::reserve_standard_descriptors();
  // Memory may run out from the first allocation on: a batch that has
  // begun ends by itself (Batch::run); before it, nothing is written yet.
  try {
    return run_reserved(argc, argv);
  } catch (const std::bad_alloc&) {
    write_error("hydrorand: insufficient virtual memory (41)\n");
    return exit_status::kOutOfMemory;
  }
}
