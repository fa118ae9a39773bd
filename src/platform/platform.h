// SPDX-License-Identifier: MIT
// The one layer over the operating system: opening, creating, reading and
// writing files, directories, full paths, how a refused open maps onto a
// diagnostic, the standard streams and terminals, the console events and the
// command line's stop signals, the floating-point environment, work memory
// and the active routines for a traceback. Everything above it is plain
// logic; errors are reported as <cerrno> values on every system, and text
// (names, arguments) is UTF-8. posix.cpp and posix_traceback.cpp implement
// it on POSIX systems (posix_ending.cpp the program's end of the process),
// win32.cpp and win32_traceback.cpp on Windows.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Windows' C library has no EDQUOT: the Windows layer gives a disk quota's
// refusal (ERROR_DISK_QUOTA_EXCEEDED) this number of its own.
#ifndef EDQUOT
#define EDQUOT 160
#endif

namespace platform {

// ---- Files -----------------------------------------------------------------

// The descriptors of the standard streams.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// The descriptor of an open file, or -1 and the errno value that refused it.
struct Opened {
  int fd = -1;
  int os_error = 0;
};

// Opens an existing file for reading only. A directory opens on this
// platform but cannot be read as a file: it is refused with EISDIR. A name
// that holds a NUL byte cannot be passed to the system at all: EINVAL.
Opened open_for_reading(std::string_view name);

// Creates a new file for writing, exclusively: an existing file, directory or
// symbolic link (even a dangling one) is never followed or changed (EEXIST).
// Mode 0666, narrowed by the umask. A name holding a NUL byte: EINVAL.
Opened create_exclusively(std::string_view name);

// The diagnostic that reports a refused open, and whether the system's own
// description of the error comes first (the catch-all row).
struct OpenFailure {
  int number = 30;
  bool with_os_line = true;
};
OpenFailure classify_open_failure(int os_error);

// The current directory, or an empty text when the system cannot tell it
// (for example when it has been removed).
std::string current_directory();

// The full path of `name` (not empty, no leading or trailing blanks) as this
// system shows it in diagnostics: on POSIX systems the current directory
// joined with the name, lexically normalised (".", ".." and repeated slashes
// resolved on the text, symbolic links not followed); on Windows the
// system's own full path name (drive, backslashes). When the current
// directory is unknown a relative name stays relative.
std::string full_path(std::string_view name);

// The system's own description of an errno value ("File too large").
std::string os_error_text(int os_error);
// The same without allocating: the text stands in `buffer` or in static
// storage.
std::string_view os_error_text(int os_error, char* buffer, std::size_t size);

// Writes all the bytes: a short write is continued and EINTR retried. Gives
// the number of bytes that went through and 0, or the errno value of the
// write that failed.
struct WriteOutcome {
  std::size_t written = 0;
  int os_error = 0;
};
WriteOutcome write_all(int fd, std::string_view bytes);

// Reads up to `size` bytes once: the count (0 at the end of the input) and
// 0, or the errno value of the read (EINTR when a signal interrupted it).
struct ReadOutcome {
  std::size_t count = 0;
  int os_error = 0;
};
ReadOutcome read_some(int fd, char* buffer, std::size_t size);

// Makes sure descriptors 0, 1 and 2 (kStandardInput, kStandardOutput,
// kStandardError) stand for something: one that is closed is opened on the
// null device, read only, so that no file opened later takes its number
// (and receives what is meant for that stream), and a write to it fails as
// a write to a closed stream does. 0, or the errno value that kept one
// closed.
int reserve_standard_descriptors();

// Whether `fd` is a terminal.
bool is_terminal(int fd);

// The size of the regular file open as `fd`; -1 for anything else (a pipe,
// a device) or when it cannot be told.
std::int64_t regular_file_size(int fd);

// Moves the file open as `fd` back to its start: 0 or the errno value.
int rewind_file(int fd);

// Flushes what was written to `fd` to the disk, then closes it: 0 or the
// errno value of the first step that failed (it is closed either way).
int flush_and_close(int fd);

// Gives the existing file `existing` the further name `name` too, only if no
// file has that name (EEXIST otherwise): 0 or the errno value; EPERM,
// EOPNOTSUPP or ENOSYS where the file system has no such names.
int add_name(std::string_view existing, std::string_view name);

// Removes the name `path`: 0 or the errno value.
int remove_name(std::string_view path);

// Renames the file `from` to `to` (both in one folder) in one step,
// replacing what has the name `to`, if anything: a reader finds the old
// file or the new one, never neither and never half of one. 0 or the errno
// value.
int rename_replacing(std::string_view from, std::string_view to);

// Renames the file `from` to `to` (both in one folder) only if nothing has
// the name `to`: EEXIST otherwise, and nothing changes. 0 or the errno
// value. Where the file system can neither refuse a taken name in the
// rename itself nor give a file a second name, the name is looked at first
// (another process could then take it in between).
int rename_unless_taken(std::string_view from, std::string_view to);

// The file's own name in a path: what follows its last separator ('/'; on
// Windows also '\\' and the ':' of a drive, as in C:name). Empty when the
// path ends with a separator.
std::string_view file_name_of(std::string_view path);

// Whether a file may not be given the name `name` on this system, whatever
// folder it is in: on Windows a reserved device name (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, in any case, with any extension or none, trailing
// dots and blanks passed over), which opens the device instead; on POSIX
// systems none.
bool is_device_name(std::string_view name);

// 0 when nothing has the name `path`; EEXIST when something has it (a
// file, a folder, a symbolic link, even one that leads nowhere); else the
// errno value that keeps it from being told (EACCES ...).
int name_state(std::string_view path);

// Whether the two paths name the same existing file or folder (the same
// object of the file system, whatever the spelling); false when either
// cannot be looked at.
bool same_file_object(std::string_view a, std::string_view b);

// Where the next write to `fd` goes, from the file's start; -1 when it has
// no such place (a pipe, a terminal).
std::int64_t file_position(int fd);

// Makes the directory `path` (mode 0777 narrowed by the umask): 0, or the
// errno value (EEXIST when something has that name already).
int make_directory(std::string_view path);

// 0 when `path` names a directory, ENOTDIR when it names something else,
// else the errno value that tells why it cannot be looked at.
int directory_state(std::string_view path);

// The process's own number, for names of temporary files.
long process_id();

// Async-signal-safe: no allocation, no lock. Errors are ignored: these run
// while the process is ending.
std::int64_t file_size(int fd);  // -1 when unknown
void truncate_file(int fd, std::int64_t length);
void close_file(int fd);
[[noreturn]] void wait_forever();

// ---- The process's end and its standard error ------------------------------
//
// Both belong to the program, which installs the system's at start
// (install_program_ending, in posix_ending.cpp or win32.cpp). A library
// inside another process, an interpreter, never installs them: it writes
// nothing to standard error and never ends its host. Every failure there is
// made a status long before an ending is reached; one that is reached all
// the same throws EndingRefused, which the host's front reports as its error.
void install_program_ending();

// The system's writer of standard error and its end of the process.
using ErrorWriter = void (*)(std::string_view bytes);
using ProcessEnd = void (*)(std::uint32_t status);  // never returns
void set_program_ending(ErrorWriter write_error, ProcessEnd end);

// Thrown by end_process where no ending is installed.
class EndingRefused : public std::runtime_error {
 public:
  explicit EndingRefused(std::uint32_t status);
  std::uint32_t status() const { return status_; }

 private:
  std::uint32_t status_;
};

// Async-signal-safe where the ending is installed; errors are ignored.
// Without it, nothing is written.
void write_to_standard_error(std::string_view bytes);
// Ends the process with `status`: the whole 32-bit code on Windows, its low
// 8 bits on POSIX systems (29 for 0xC000001D). Without an installed ending,
// throws EndingRefused.
[[noreturn]] void end_process(std::uint32_t status);

// ---- Process environment ---------------------------------------------------

// The program's arguments as UTF-8, whatever the system hands to main: on
// POSIX systems argv itself (nothing is copied or allocated), on Windows the
// wide command line converted (argv as given when that cannot be done).
// values() ends with a null pointer, as argv does.
class ProgramArguments {
 public:
  ProgramArguments(int argc, char** argv);
  int count() const { return count_; }
  char** values() const { return values_; }

 private:
  int count_;
  char** values_;
  std::vector<std::string> storage_;  // the converted texts, where there are any
  std::vector<char*> pointers_;
};

// Round to nearest (ties to even) and every floating-point exception masked.
void set_float_environment();

// A closed or broken standard output and a results file that outgrows the
// file-size limit then show as write errors (EPIPE, EFBIG), not as signals.
void ignore_broken_pipe_and_file_size_signals();

// Memory freed by one test stays with the process for the next, instead of
// going back to the system and being faulted in afresh: each test of a long
// series allocates and frees work arrays of several megabytes.
void keep_work_memory();

// The console events, by their number: 0 the interrupt key (SIGINT), 1 the
// break key (SIGQUIT), 2 the closing of the console (SIGHUP). They are
// blocked in the calling thread, which must be the only one so far, and
// every thread it starts later. A dedicated thread waits until one is
// raised; it then calls `claim`, and only when that returns true does it take
// the event and call the handler, which must not return. When `claim`
// returns false (the process is ending another way) the thread takes no
// event: one raised stays there for take_raised_console_event.
using ConsoleEventClaim = bool (*)();
using ConsoleEventHandler = void (*)(int event);
void start_console_event_thread(ConsoleEventClaim claim, ConsoleEventHandler handler);

// The number of a console event that has been raised and not taken, taken
// now; -1 when there is none. No wait, no allocation.
int take_raised_console_event();

// Whether `fd` is a terminal that has been hung up (its other side closed):
// a read from it fails or meets the end of its input for that reason.
bool terminal_hung_up(int fd);

// ---- The command line's stop signals ------------------------------------------

// SIGINT, SIGTERM, SIGHUP and SIGQUIT (by those numbers) call `note`, which
// must be async-signal-safe; a read or write they interrupt comes back with
// EINTR (nothing restarts). From then on stop_signal_came() is true and the
// *_until_stop functions below give up. The wake of wake_thread is
// installed too.
using StopNote = void (*)(int signal_number);
void install_stop_handlers(StopNote note);

// Whether a stop signal has come since install_stop_handlers; false before
// it, and always in a run that never installs them. Safe from any thread,
// cheap enough for an inner loop (one atomic load).
bool stop_signal_came();

// As open_for_reading, but an open that would wait (a named pipe without a
// writer, a device that is not ready) waits only until a stop signal comes:
// then -1 and EINTR. A named pipe is open once a writer has come (or, when
// one came and went, at the end of its input).
Opened open_for_reading_until_stop(std::string_view name);

// As read_some, but waits for input only until a stop signal comes (one
// that came before the call counts too): then EINTR, with nothing read.
ReadOutcome read_until_stop(int fd, char* buffer, std::size_t size);

// As write_all, waiting for a file that cannot take the bytes yet (a pipe
// that is not being read, a terminal held); once a stop signal has come (or
// when it came before the call), a file that takes no byte for a tenth of a
// second is given up: the bytes that went through and EINTR.
WriteOutcome write_until_stop(int fd, std::string_view bytes);

// The sentence of the command line's --help that gives the statuses of a
// batch ended by a stop, wrapped as the text around it: the signals here,
// the console events on Windows.
std::string_view stop_statuses_help();

// The name of a stop signal as a user reads it ("SIGINT", "SIGQUIT"),
// "signal" for another number.
std::string_view stop_signal_name(int signal_number);

// Blocks the stop signals in the calling thread, so that the threads it
// starts next inherit a mask that blocks them, until restore_stop_signals.
// The main thread alone takes the stop signals.
void block_stop_signals();
void restore_stop_signals();

// Interrupts what `thread` waits in (a read of a pipe that never ends): it
// comes back with EINTR. A wake that comes before the thread waits is lost.
void wake_thread(std::thread& thread);

// ---- Work memory --------------------------------------------------------------

// A block of `size` bytes of zeroed memory straight from the system, in huge
// pages where it can have them (`size` a multiple of 2 MiB); nullptr when
// there is none.
void* map_work_block(std::size_t size);
void unmap_work_block(void* block, std::size_t size);

// Calls `destroy(object)` when the calling thread ends (not for the main
// thread, whose objects go with the process). One object per thread; all of
// them share the first `destroy` given. False when it cannot be arranged.
using ThreadObjectDestroy = void (*)(void* object);
bool destroy_at_thread_end(void* object, ThreadObjectDestroy destroy);

// ---- Traceback -------------------------------------------------------------

struct Frame {
  std::uintptr_t pc = 0;
  std::string image;    // base name of the object; empty when unknown
  std::string routine;  // the routine's own name (see routine_in_program); empty when unknown
  std::string line;     // source line number as text; empty when unknown
  std::string source;   // source file base name; empty when unknown
};

// The most frames a traceback shows.
inline constexpr std::size_t kMaxFrames = 128;

// The return addresses of the active routines, innermost first, starting
// with `from` (the frames of the reporting functions are left out; all of
// them when `from` is not found), into `addresses`; gives their number.
// Allocates nothing.
std::size_t active_addresses(const void* from, std::uintptr_t* addresses, std::size_t size);

// What is known of the routine that holds the return address `pc`. The
// first call reads the program's debug information; it may allocate (and
// throw std::bad_alloc).
Frame describe_address(std::uintptr_t pc);

// The active routines, innermost first, as active_addresses gives them.
std::vector<Frame> active_frames(const void* from);

// The routine whose code holds `address`, its source line and file, from the
// debug information of the object that holds it, or from its symbol table
// when it has none (then `line` and `source` stay empty). `pc` and `image`
// are left as they are; a field that cannot be told is left empty. The debug
// information is read on the first call, never before: a run that does not
// fail does not pay for it.
void describe_code(std::uintptr_t address, Frame& frame);

// The own name of the routine of the program's executable whose code holds
// `address`, as a user reads it: without namespaces, classes or parameters
// ("run_program"). Empty when no routine of the executable holds it.
std::string routine_in_program(std::uintptr_t address);

// The own name of a routine from its symbol (mangled or not): the last name
// of its qualified name without template arguments, parameters or tags;
// code inside a function (a lambda) goes by that function's name. Empty for
// a mangled symbol that cannot be demangled.
std::string own_routine_name(const char* symbol);

}  // namespace platform
