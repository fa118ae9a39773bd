// SPDX-License-Identifier: MIT
// The files of a run: opening and creating them, writing whole lines, and
// closing every one of them from wherever the run ends.
#include "failures/files.h"

#include <atomic>
#include <new>

#include "failures/failure.h"
#include "platform/platform.h"

namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// ---- The open files ----------------------------------------------------------
//
// A fixed table of slots, each an atomic descriptor (-1 when free), so that
// close_all_connections can run on the console-event thread while the main
// flow opens, writes or closes. A results file also keeps the end of its
// complete lines and the end that the line being written will reach: a file
// found between the two holds a fragment and is cut back.

struct Slot {
  std::atomic<int> fd{-1};
  std::atomic<std::int64_t> complete_end{0};
  std::atomic<std::int64_t> pending_end{0};
};

constexpr int kSlots = 8;  // a run opens two files
Slot slots[kSlots];

int register_file(int fd) {
  for (int i = 0; i < kSlots; ++i) {
    int expected = -1;
    if (slots[i].fd.compare_exchange_strong(expected, fd)) {
      // A new file is empty: seen from another thread before these stores,
      // it is never cut.
      slots[i].complete_end = 0;
      slots[i].pending_end = 0;
      return i;
    }
  }
  return -1;  // not tracked; the end of the process still closes it
}

void close_slot(Slot& slot) {
  const int fd = slot.fd.exchange(-1);
  if (fd < 0) return;
  const std::int64_t complete = slot.complete_end;
  const std::int64_t size = platform::file_size(fd);
  if (size > complete && size < slot.pending_end) platform::truncate_file(fd, complete);
  platform::close_file(fd);
}

// Without the memory for the full path, the refusal is still the failure
// reported, with the name as it was given.
[[noreturn]] void report_open_failure(int os_error, int unit, std::string_view name) {
  const platform::OpenFailure failure = platform::classify_open_failure(os_error);
  std::string path;
  std::string_view shown = name;
  try {
    path = full_path(name);
    shown = path;
  } catch (const std::bad_alloc&) {
  }
  if (failure.with_os_line) report_severe_after_os_error(failure.number, unit, shown, os_error);
  report_severe(failure.number, unit, shown);
}

Connection open_file(std::string_view typed_name, int unit, bool create) {
  const std::string_view name = trim_blanks(typed_name);
  // The system would take an empty name as not found too; the message then
  // names no file at all.
  if (name.empty()) report_severe(29, unit, "");
  const platform::Opened opened =
      create ? platform::create_exclusively(name) : platform::open_for_reading(name);
  if (opened.fd < 0) report_open_failure(opened.os_error, unit, name);
  Connection connection{opened.fd, unit, full_path(name)};
  connection.slot = register_file(opened.fd);
  return connection;
}

}  // namespace

Connection keyboard_connection() {
  return {0, kKeyboardUnit, std::string(kKeyboardName)};
}
Connection console_connection() {
  return {1, kConsoleUnit, std::string(kConsoleName)};
}

std::string full_path(std::string_view name) {
  name = trim_blanks(name);
  if (name.empty()) return {};
  return platform::full_path(name);
}

// Read-only: a read-only series file opens normally, and diagnostic 9 means
// that reading itself is refused.
Connection open_series_file(std::string_view typed_name) {
  return open_file(typed_name, kSeriesUnit, false);
}

Connection create_results_file(std::string_view typed_name) {
  return open_file(typed_name, kResultsUnit, true);
}

// One call per line, or per batch of lines written together, so that every
// complete line is in the file the moment it is written. A line that goes
// through only in part (a full disk, or the file-size limit letting part of
// it through) is cut off again: the file keeps exactly its complete lines.
void write_lines(Connection& connection, std::string_view bytes,
                 std::span<const std::size_t> ends) {
  Slot* slot = connection.slot >= 0 ? &slots[connection.slot] : nullptr;
  const std::int64_t pending = connection.complete_end + static_cast<std::int64_t>(bytes.size());
  if (slot != nullptr) slot->pending_end = pending;
  const platform::WriteOutcome outcome = platform::write_all(connection.fd, bytes);
  if (outcome.os_error != 0) {
    std::size_t whole = 0;  // the lines that went through whole
    for (const std::size_t end : ends) {
      if (end <= outcome.written) whole = end;
    }
    const std::int64_t kept = connection.complete_end + static_cast<std::int64_t>(whole);
    if (slot != nullptr) {
      if (outcome.written > whole) platform::truncate_file(connection.fd, kept);
      slot->complete_end = kept;
      slot->pending_end = kept;
    }
    connection.complete_end = kept;
    report_severe_after_os_error(38, connection.unit, connection.file, outcome.os_error);
  }
  connection.complete_end = pending;
  if (slot != nullptr) slot->complete_end = pending;
}

void write_line(Connection& connection, std::string_view bytes) {
  const std::size_t end[] = {bytes.size()};
  write_lines(connection, bytes, end);
}

void close_connection(Connection& connection) {
  if (connection.slot >= 0) {
    close_slot(slots[connection.slot]);
  } else if (connection.fd > 2) {
    platform::close_file(connection.fd);
  }
  connection.fd = -1;
  connection.slot = -1;
}

void close_all_connections() {
  for (Slot& slot : slots) close_slot(slot);
}
