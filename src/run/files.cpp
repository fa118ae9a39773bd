/*
 * Opens, writes and closes the run's files and console through POSIX descriptors, each carried in
 * a Connection with the unit and name that diagnostics show. A failed open or write ends the run,
 * so callers need no error checks.
 */
#include "run/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "run/failure.h"

// First body: plain POSIX calls; the full errno classification and the
// registry of open files come with the failure reporting.

namespace {
// Strips spaces only, not tabs; the result views the caller's characters.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}
}  // namespace

Connection keyboard_connection() { return {0, kKeyboardUnit, std::string(kKeyboardName)}; }
Connection console_connection() { return {1, kConsoleUnit, std::string(kConsoleName)}; }

// With /tmp as working directory, "a.txt" gives "/tmp/a.txt".
std::string full_path(std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  char buf[4096];
  std::string dir = getcwd(buf, sizeof buf) != nullptr ? buf : "";
  return dir + "/" + std::string(name);
}

Connection open_series_file(std::string_view typed_name) {
  std::string name(trim_blanks(typed_name));
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) report_severe(29, kSeriesUnit, full_path(name));
  return {fd, kSeriesUnit, full_path(name)};
}

Connection create_results_file(std::string_view typed_name) {
  std::string name(trim_blanks(typed_name));
  // O_EXCL refuses an existing name, so earlier results are not overwritten.
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) report_severe(errno == EEXIST ? 10 : 29, kResultsUnit, full_path(name));
  return {fd, kResultsUnit, full_path(name)};
}

// Adds no line end; the caller's bytes must include it.
void write_line(Connection& connection, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(connection.fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      report_severe_after_os_error(38, connection.unit, connection.file, errno);
    }
    // A write may be partial: if 4 of 10 bytes went out, the next pass sends 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void close_connection(Connection& connection) {
  // Standard descriptors 0 to 2 stay open.
  if (connection.fd > 2) close(connection.fd);
  connection.fd = -1;
}
