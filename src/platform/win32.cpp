// SPDX-License-Identifier: MIT
// The operating-system layer on Windows, through the Win32 API and its wide
// characters: files, directories, standard streams, console events and stop
// signals, work memory, the process. Names are UTF-8 inside the program and
// UTF-16 at the system; descriptors are small numbers that stand for handles.
#include <windows.h>
// After <windows.h>, which they need.
#include <float.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "platform/win32.h"

namespace platform {

// ---- Text: UTF-8 inside, UTF-16 at the system --------------------------------

bool utf8_to_wide(std::string_view text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int size = static_cast<int>(text.size());
  const int needed =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (needed <= 0) return false;
  wide.resize(static_cast<std::size_t>(needed));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(),
                             needed) == needed;
}

std::string wide_to_utf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(wide.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string text(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), needed, nullptr, nullptr);
  return text;
}

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which the cross compiler's headers lack.
constexpr unsigned long kDiskQuotaExceeded = 1295;

}  // namespace

int errno_of(unsigned long win32_error) {
  switch (win32_error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ENAMETOOLONG;
    case ERROR_NO_UNICODE_TRANSLATION:
      return EILSEQ;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return ENODEV;
    case ERROR_NOT_READY:
      return ENXIO;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case kDiskQuotaExceeded:
      return EDQUOT;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_OPERATION_ABORTED:
      return EINTR;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return EOPNOTSUPP;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return EIO;
  }
}

namespace {

int last_errno() {
  return errno_of(GetLastError());
}

// ---- Descriptors -------------------------------------------------------------
//
// 0, 1 and 2 are the standard handles; every other descriptor is a slot of a
// fixed table that holds the handle of a file the program opened. The slots
// are taken and given back without a lock, so the console-event thread can
// close files while the main flow opens others.

constexpr int kDescriptors = 512;
std::atomic<HANDLE> handles[kDescriptors];

HANDLE handle_of(int fd) {
  switch (fd) {
    case kStandardInput:
      return GetStdHandle(STD_INPUT_HANDLE);
    case kStandardOutput:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case kStandardError:
      return GetStdHandle(STD_ERROR_HANDLE);
    default:
      if (fd < 3 || fd >= kDescriptors) return INVALID_HANDLE_VALUE;
      const HANDLE handle = handles[fd].load();
      return handle != nullptr ? handle : INVALID_HANDLE_VALUE;
  }
}

// A descriptor for `handle`, or -1 when the table is full (the handle is
// closed then).
int descriptor_for(HANDLE handle) {
  for (int fd = 3; fd < kDescriptors; ++fd) {
    HANDLE none = nullptr;
    if (handles[fd].compare_exchange_strong(none, handle)) return fd;
  }
  CloseHandle(handle);
  return -1;
}

// Takes the handle out of the table: whoever gets it closes it.
HANDLE release_descriptor(int fd) {
  if (fd < 3 || fd >= kDescriptors) return handle_of(fd);
  const HANDLE handle = handles[fd].exchange(nullptr);
  return handle != nullptr ? handle : INVALID_HANDLE_VALUE;
}

bool holds_nul(std::string_view name) {
  return name.find('\0') != std::string_view::npos;
}

// The name for the system: EINVAL for a NUL byte, EILSEQ for bytes that are
// not UTF-8; 0 when it converted.
// A component of a path has at most 255 characters on the file systems of
// both systems; a longer one is refused here as too long, before the system
// can call it missing.
constexpr std::size_t kLongestComponent = 255;

bool has_too_long_component(std::wstring_view path) {
  std::size_t length = 0;
  for (const wchar_t c : path) {
    length = c == L'\\' || c == L'/' ? 0 : length + 1;
    if (length > kLongestComponent) return true;
  }
  return false;
}

int system_name(std::string_view name, std::wstring& wide) {
  if (holds_nul(name)) return EINVAL;
  if (!utf8_to_wide(name, wide)) return EILSEQ;
  if (has_too_long_component(wide)) return ENAMETOOLONG;
  return 0;
}

// The errno value of a refused path: a path through something that is not
// a folder is ENOTDIR, as on POSIX systems, where the system says only that
// the path was not found.
int path_errno(const std::wstring& path) {
  const int error = last_errno();
  if (error != ENOENT) return error;
  std::wstring prefix = path;
  for (;;) {
    const std::size_t separator = prefix.find_last_of(L"\\/");
    if (separator == std::wstring::npos || separator == 0) return ENOENT;
    prefix.resize(separator);
    const DWORD attributes = GetFileAttributesW(prefix.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ENOENT : ENOTDIR;
    }
  }
}

bool names_directory(const std::wstring& wide) {
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

Opened open_for_reading(std::string_view name) {
  std::wstring wide;
  if (const int error = system_name(name, wide); error != 0) return {-1, error};
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = path_errno(wide);
    // A directory is refused as access denied; it is a directory all the same.
    if (error == EACCES && names_directory(wide)) return {-1, EISDIR};
    return {-1, error};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return {-1, EISDIR};
  }
  const int fd = descriptor_for(handle);
  return fd < 0 ? Opened{-1, EMFILE} : Opened{fd, 0};
}

Opened create_exclusively(std::string_view name) {
  std::wstring wide;
  if (const int error = system_name(name, wide); error != 0) return {-1, error};
  // CREATE_NEW never opens or follows anything that has the name already.
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = path_errno(wide);
    // A directory of that name is refused as access denied: it exists.
    if (error == EACCES && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return {-1, EEXIST};
    }
    return {-1, error};
  }
  const int fd = descriptor_for(handle);
  return fd < 0 ? Opened{-1, EMFILE} : Opened{fd, 0};
}

std::string current_directory() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return {};
  std::wstring wide(needed, L'\0');
  const DWORD length = GetCurrentDirectoryW(needed, wide.data());
  if (length == 0 || length >= needed) return {};
  wide.resize(length);
  return wide_to_utf8(wide);
}

std::string full_path(std::string_view name) {
  // A name holding a NUL byte is shown whole: the full path of what comes
  // before the byte, then the byte and the rest as typed.
  if (const std::size_t nul = name.find('\0'); nul != std::string_view::npos) {
    return (nul > 0 ? full_path(name.substr(0, nul)) : std::string()) +
           std::string(name.substr(nul));
  }
  std::wstring wide;
  if (system_name(name, wide) != 0) return std::string(name);
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::string(name);
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return std::string(name);
  full.resize(length);
  return wide_to_utf8(full);
}

namespace {

// The descriptions of the errno values, worded as on the project's other
// system so that a diagnostic reads the same on both.
struct ErrorText {
  int number;
  std::string_view text;
};

constexpr ErrorText kErrorTexts[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {EBADF, "Bad file descriptor"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {EROFS, "Read-only file system"},
    {EPIPE, "Broken pipe"},
    {ENAMETOOLONG, "File name too long"},
    {ENOSYS, "Function not implemented"},
    {EILSEQ, "Invalid or incomplete multibyte or wide character"},
    {EOPNOTSUPP, "Operation not supported"},
    {ELOOP, "Too many levels of symbolic links"},
    {EDQUOT, "Disk quota exceeded"},
};

}  // namespace

std::string os_error_text(int os_error) {
  char text[256];
  return std::string(os_error_text(os_error, text, sizeof text));
}

std::string_view os_error_text(int os_error, char* buffer, std::size_t size) {
  for (const ErrorText& row : kErrorTexts) {
    if (row.number == os_error) return row.text;
  }
  if (size == 0) return {};
  constexpr std::string_view kUnknown = "Unknown error ";
  char digits[16];
  std::size_t count = 0;
  unsigned value =
      os_error < 0 ? 0u - static_cast<unsigned>(os_error) : static_cast<unsigned>(os_error);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < sizeof digits);
  std::size_t length = 0;
  for (const char c : kUnknown) {
    if (length + 1 < size) buffer[length++] = c;
  }
  if (os_error < 0 && length + 1 < size) buffer[length++] = '-';
  while (count > 0 && length + 1 < size) buffer[length++] = digits[--count];
  buffer[length] = '\0';
  return {buffer, length};
}

namespace {

// A console takes text, not bytes: the UTF-8 is written as UTF-16, so that
// names with Portuguese letters show in any code page. Bytes that are not
// UTF-8 show as the replacement character.
bool write_console(HANDLE handle, std::string_view bytes) {
  constexpr std::size_t kPiece = 8192;
  wchar_t wide[kPiece];
  while (!bytes.empty()) {
    // Whole characters only: a piece never ends inside a UTF-8 sequence.
    std::size_t take = bytes.size() < kPiece ? bytes.size() : kPiece;
    if (take < bytes.size()) {
      while (take > 0 && (static_cast<unsigned char>(bytes[take]) & 0xC0u) == 0x80u) --take;
      if (take == 0) take = kPiece < bytes.size() ? kPiece : bytes.size();
    }
    const int count = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(take), wide,
                                          static_cast<int>(kPiece));
    if (count <= 0) return false;
    const wchar_t* rest = wide;
    DWORD left = static_cast<DWORD>(count);
    while (left > 0) {
      DWORD written = 0;
      if (WriteConsoleW(handle, rest, left, &written, nullptr) == 0 || written == 0) return false;
      rest += written;
      left -= written;
    }
    bytes.remove_prefix(take);
  }
  return true;
}

// What a console read gave beyond what the caller had room for, handed out
// by the next reads. Only the main flow reads the keyboard.
std::string console_pending;

ReadOutcome read_console(HANDLE handle, char* buffer, std::size_t size) {
  if (console_pending.empty()) {
    wchar_t wide[4096];
    DWORD count = 0;
    if (ReadConsoleW(handle, wide, sizeof wide / sizeof wide[0], &count, nullptr) == 0) {
      return {0, last_errno()};
    }
    // The interrupt key ends a console read with nothing read: the event is
    // being handled, and the read is retried as after a signal.
    if (count == 0 && GetLastError() == ERROR_OPERATION_ABORTED) return {0, EINTR};
    try {
      console_pending = wide_to_utf8(std::wstring_view(wide, count));
    } catch (const std::bad_alloc&) {
      return {0, ENOMEM};
    }
    if (console_pending.empty()) return {0, 0};
  }
  const std::size_t taken = size < console_pending.size() ? size : console_pending.size();
  std::memcpy(buffer, console_pending.data(), taken);
  console_pending.erase(0, taken);
  return {taken, 0};
}

}  // namespace

WriteOutcome write_all(int fd, std::string_view bytes) {
  WriteOutcome outcome;
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    outcome.os_error = EBADF;
    return outcome;
  }
  if (is_console(handle)) {
    if (!write_console(handle, bytes)) {
      outcome.os_error = last_errno();
      return outcome;
    }
    outcome.written = bytes.size();
    return outcome;
  }
  while (outcome.written < bytes.size()) {
    const std::size_t left = bytes.size() - outcome.written;
    const DWORD piece = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD n = 0;
    if (WriteFile(handle, bytes.data() + outcome.written, piece, &n, nullptr) == 0) {
      outcome.os_error = last_errno();
      return outcome;
    }
    if (n == 0) {
      outcome.os_error = ENOSPC;
      return outcome;
    }
    outcome.written += n;
  }
  return outcome;
}

ReadOutcome read_some(int fd, char* buffer, std::size_t size) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return {0, EBADF};
  if (size == 0) return {0, 0};
  if (is_console(handle)) return read_console(handle, buffer, size);
  const DWORD wanted = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD count = 0;
  if (ReadFile(handle, buffer, wanted, &count, nullptr) == 0) {
    const DWORD error = GetLastError();
    // The writer of a pipe has closed it: the end of the input.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, 0};
    return {0, errno_of(error)};
  }
  return {static_cast<std::size_t>(count), 0};
}

// Descriptors of the program's own files start at 3 and the standard ones
// are the process's standard handles, so no file ever takes the number of a
// closed standard stream, and a write to one fails (EBADF) as it should:
// there is nothing to reserve.
int reserve_standard_descriptors() {
  return 0;
}

bool is_terminal(int fd) {
  return is_console(handle_of(fd));
}

std::int64_t regular_file_size(int fd) {
  const HANDLE handle = handle_of(fd);
  if (GetFileType(handle) != FILE_TYPE_DISK) return -1;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handle, &size) == 0) return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

int rewind_file(int fd) {
  LARGE_INTEGER start{};
  return SetFilePointerEx(handle_of(fd), start, nullptr, FILE_BEGIN) == 0 ? last_errno() : 0;
}

int flush_and_close(int fd) {
  const HANDLE handle = release_descriptor(fd);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  int error = FlushFileBuffers(handle) == 0 ? last_errno() : 0;
  if (CloseHandle(handle) == 0 && error == 0) error = last_errno();
  return error;
}

int add_name(std::string_view existing, std::string_view name) {
  std::wstring wide_existing;
  std::wstring wide_name;
  if (const int error = system_name(existing, wide_existing); error != 0) return error;
  if (const int error = system_name(name, wide_name); error != 0) return error;
  return CreateHardLinkW(wide_name.c_str(), wide_existing.c_str(), nullptr) == 0 ? last_errno() : 0;
}

int rename_replacing(std::string_view from, std::string_view to) {
  std::wstring source;
  std::wstring target;
  if (const int error = system_name(from, source); error != 0) return error;
  if (const int error = system_name(to, target); error != 0) return error;
  return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) == 0 ? last_errno()
                                                                                     : 0;
}

// Without MOVEFILE_REPLACE_EXISTING the system itself refuses a taken name.
int rename_unless_taken(std::string_view from, std::string_view to) {
  std::wstring source;
  std::wstring target;
  if (const int error = system_name(from, source); error != 0) return error;
  if (const int error = system_name(to, target); error != 0) return error;
  return MoveFileExW(source.c_str(), target.c_str(), 0) == 0 ? path_errno(target) : 0;
}

std::string_view file_name_of(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\:");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

bool is_device_name(std::string_view name) {
  // The device is named by what comes before the first dot, blanks and
  // dots at its end passed over: "aux.txt", "Con .csv" and "nul." all are.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.remove_suffix(1);
  std::string upper;
  for (const char c : base) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

int name_state(std::string_view path) {
  std::wstring wide;
  if (const int error = system_name(path, wide); error != 0) return error;
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return EEXIST;
  const int error = path_errno(wide);
  return error == ENOENT ? 0 : error;
}

namespace {

// The volume and the file's number on it, for the file or folder `path`.
bool file_identity(std::string_view path, BY_HANDLE_FILE_INFORMATION& info) {
  std::wstring wide;
  if (system_name(path, wide) != 0) return false;
  // Backup semantics open folders too; no access right is asked for.
  const HANDLE handle =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const BOOL told = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  return told != 0;
}

}  // namespace

bool same_file_object(std::string_view a, std::string_view b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return file_identity(a, first) && file_identity(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

std::int64_t file_position(int fd) {
  const HANDLE handle = handle_of(fd);
  if (GetFileType(handle) != FILE_TYPE_DISK) return -1;
  LARGE_INTEGER zero{};
  LARGE_INTEGER position{};
  if (SetFilePointerEx(handle, zero, &position, FILE_CURRENT) == 0) return -1;
  return static_cast<std::int64_t>(position.QuadPart);
}

int remove_name(std::string_view path) {
  std::wstring wide;
  if (const int error = system_name(path, wide); error != 0) return error;
  return DeleteFileW(wide.c_str()) == 0 ? path_errno(wide) : 0;
}

int make_directory(std::string_view path) {
  std::wstring wide;
  if (const int error = system_name(path, wide); error != 0) return error;
  return CreateDirectoryW(wide.c_str(), nullptr) == 0 ? path_errno(wide) : 0;
}

int directory_state(std::string_view path) {
  std::wstring wide;
  if (const int error = system_name(path, wide); error != 0) return error;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return path_errno(wide);
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

long process_id() {
  return static_cast<long>(GetCurrentProcessId());
}

std::int64_t file_size(int fd) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handle_of(fd), &size) == 0) return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

// Sets the end of the file without moving its position, as a truncation
// does elsewhere.
void truncate_file(int fd, std::int64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  SetFileInformationByHandle(handle_of(fd), FileEndOfFileInfo, &end, sizeof end);
}

void close_file(int fd) {
  const HANDLE handle = release_descriptor(fd);
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
}

namespace {

void write_standard_error(std::string_view bytes) {
  (void)write_all(kStandardError, bytes);
}

// The whole 32-bit code is the process's status here (0xC000001D, which a
// command prompt shows as -1073741795); nothing more runs in the process, as
// with _exit elsewhere.
[[noreturn]] void end_this_process(std::uint32_t status) {
  TerminateProcess(GetCurrentProcess(), status);
  ExitProcess(status);
}

}  // namespace

void install_program_ending() {
  set_program_ending(write_standard_error, end_this_process);
}

void wait_forever() {
  for (;;) Sleep(INFINITE);
}

void set_float_environment() {
  std::fesetround(FE_TONEAREST);
  // Every exception masked, in the SSE and the x87 control words alike.
  _controlfp(_MCW_EM, _MCW_EM);
  std::feclearexcept(FE_ALL_EXCEPT);
}

// A write to a closed pipe fails with ERROR_NO_DATA and a results file has
// no size limit but the disk's: there is no signal to ignore.
void ignore_broken_pipe_and_file_size_signals() {}

// The C runtime's heap keeps what is freed to it.
void keep_work_memory() {}

// ---- Console events ------------------------------------------------------------
//
// The system calls the registered routine on a thread of its own for each
// event. It claims the run's ending; only when the claim succeeds does it
// take the event and call the handler, which ends the process. Otherwise the
// process is ending another way: the event is left for
// take_raised_console_event, and the routine tells the system it was taken.

namespace {

ConsoleEventClaim console_event_claim = nullptr;
ConsoleEventHandler console_event_handler = nullptr;
std::atomic<int> left_event{-1};

}  // namespace

namespace {

BOOL WINAPI console_event_routine(DWORD control_type) {
  if (control_type > CTRL_CLOSE_EVENT || console_event_handler == nullptr) return FALSE;
  const int event = static_cast<int>(control_type);
  if (console_event_claim()) console_event_handler(event);
  int none = -1;
  left_event.compare_exchange_strong(none, event);
  // After the routine returns from the window's closing the system ends the
  // process at once: it waits here until the other ending has done so.
  if (control_type == CTRL_CLOSE_EVENT) wait_forever();
  return TRUE;
}

}  // namespace

// The console-event routine called as the system calls it, for the Windows
// layer's own tests (declared there, not in the layer's interface).
bool dispatch_console_event(unsigned long control_type) {
  return console_event_routine(control_type) != FALSE;
}

void start_console_event_thread(ConsoleEventClaim claim, ConsoleEventHandler handler) {
  console_event_claim = claim;
  console_event_handler = handler;
  SetConsoleCtrlHandler(console_event_routine, TRUE);
}

int take_raised_console_event() {
  return left_event.exchange(-1);
}

// The closing of a console is an event of its own here, never a hang-up.
bool terminal_hung_up(int) {
  return false;
}

// ---- The command line's stop signals ------------------------------------------
//
// The interrupt key, the break key and the closing of the window stand for
// SIGINT, SIGQUIT and SIGHUP, by the numbers those have on the project's
// other system (SIGTERM has no console event: a process ended from outside
// gets no notice). The routine notes the stop, sets the stop event that
// every wait of the *_until_stop functions also waits for, and wakes the
// main thread from a read or write it is blocked in.

namespace {

constexpr int kHangUpNumber = 1;      // SIGHUP
constexpr int kInterruptNumber = 2;   // SIGINT
constexpr int kQuitNumber = 3;        // SIGQUIT
constexpr int kTerminateNumber = 15;  // SIGTERM

StopNote stop_note = nullptr;
HANDLE main_thread = nullptr;
HANDLE stop_event = nullptr;
std::atomic<bool> stop_came{false};

int stop_number_of(DWORD control_type) {
  switch (control_type) {
    case CTRL_C_EVENT:
      return kInterruptNumber;
    case CTRL_BREAK_EVENT:
      return kQuitNumber;
    case CTRL_CLOSE_EVENT:
      return kHangUpNumber;
    default:
      return 0;
  }
}

BOOL WINAPI stop_routine(DWORD control_type) {
  const int number = stop_number_of(control_type);
  if (number == 0 || stop_note == nullptr) return FALSE;
  stop_came.store(true);
  stop_note(number);
  if (stop_event != nullptr) SetEvent(stop_event);
  // A blocking read or write that the main thread was just starting when the
  // flag was set is cancelled too: the cancel is repeated for a fifth of a
  // second.
  for (int i = 0; i < 10 && main_thread != nullptr; ++i) {
    CancelSynchronousIo(main_thread);
    Sleep(20);
  }
  // The main thread writes what is left and ends the process; the closing
  // of the window ends it as soon as this routine returns.
  if (control_type == CTRL_CLOSE_EVENT) wait_forever();
  return TRUE;
}

// Waits up to `milliseconds` for the stop: true when it has come.
bool stop_within(DWORD milliseconds) {
  if (stop_came.load()) return true;
  if (stop_event == nullptr) {
    Sleep(milliseconds);
  } else {
    WaitForSingleObject(stop_event, milliseconds);
  }
  return stop_came.load();
}

}  // namespace

void install_stop_handlers(StopNote note) {
  stop_note = note;
  if (stop_event == nullptr) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (main_thread == nullptr) {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
  }
  SetConsoleCtrlHandler(stop_routine, TRUE);
}

bool stop_signal_came() {
  return stop_came.load(std::memory_order_relaxed);
}

// A named pipe of this system never makes an open wait: it is there, or it
// is refused at once.
Opened open_for_reading_until_stop(std::string_view name) {
  if (stop_came.load()) return {-1, EINTR};
  return open_for_reading(name);
}

namespace {

// One read of a handle, made on a thread of its own into storage of its own,
// so that the caller can stop waiting for it: after a stop the thread is
// left in its read (the process is ending) and frees the storage when it
// ever comes back.
struct ReadBeside {
  HANDLE handle = nullptr;
  HANDLE done = nullptr;
  std::size_t size = 0;
  bool write = false;  // a write of the `size` bytes instead of a read
  std::atomic<int> owners{2};
  DWORD count = 0;
  DWORD error = 0;
  char bytes[1];  // `size` bytes in all
};

void release(ReadBeside* read) {
  if (read->owners.fetch_sub(1) == 1) {
    CloseHandle(read->done);
    read->~ReadBeside();
    ::operator delete(read);
  }
}

DWORD WINAPI read_on_own_thread(LPVOID data) {
  auto* read = static_cast<ReadBeside*>(data);
  const BOOL done = read->write ? WriteFile(read->handle, read->bytes,
                                            static_cast<DWORD>(read->size), &read->count, nullptr)
                                : ReadFile(read->handle, read->bytes,
                                           static_cast<DWORD>(read->size), &read->count, nullptr);
  if (done == 0) read->error = GetLastError();
  SetEvent(read->done);
  release(read);
  return 0;
}

// Starts the read (or the write of `bytes`) on its own thread; nullptr when
// there is no memory or thread for it.
ReadBeside* start_beside(HANDLE handle, std::size_t size, const char* bytes) {
  void* storage = ::operator new(sizeof(ReadBeside) + size, std::nothrow);
  if (storage == nullptr) return nullptr;
  auto* read = new (storage) ReadBeside;
  read->handle = handle;
  read->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  read->size = size;
  read->write = bytes != nullptr;
  if (bytes != nullptr) std::memcpy(read->bytes, bytes, size);
  const HANDLE thread = read->done != nullptr
                            ? CreateThread(nullptr, 64u << 10, read_on_own_thread, read, 0, nullptr)
                            : nullptr;
  if (thread == nullptr) {
    if (read->done != nullptr) CloseHandle(read->done);
    read->~ReadBeside();
    ::operator delete(storage);
    return nullptr;
  }
  CloseHandle(thread);
  return read;
}

// Waits for the read or write, or for the stop (and then for `grace` more
// milliseconds): true when it is done.
bool wait_beside(ReadBeside* read, DWORD grace) {
  const HANDLE waits[2] = {read->done, stop_event};
  const DWORD woke = WaitForMultipleObjects(stop_event != nullptr ? 2 : 1, waits, FALSE, INFINITE);
  if (woke == WAIT_OBJECT_0) return true;
  return grace > 0 && WaitForSingleObject(read->done, grace) == WAIT_OBJECT_0;
}

ReadOutcome read_beside(HANDLE handle, char* buffer, std::size_t size) {
  ReadBeside* read = start_beside(handle, std::min<std::size_t>(size, 1u << 16), nullptr);
  if (read == nullptr) return {0, ENOMEM};
  if (!wait_beside(read, 0)) {
    release(read);
    return {0, EINTR};
  }
  ReadOutcome outcome;
  if (read->error == ERROR_BROKEN_PIPE || read->error == ERROR_HANDLE_EOF) {
    outcome = {0, 0};
  } else if (read->error != 0) {
    outcome = {0, errno_of(read->error)};
  } else {
    std::memcpy(buffer, read->bytes, read->count);
    outcome = {static_cast<std::size_t>(read->count), 0};
  }
  release(read);
  return outcome;
}

// One piece written beside: the count and 0, or EINTR when a stop came and
// the piece did not go through within a tenth of a second.
WriteOutcome write_beside(HANDLE handle, std::string_view piece) {
  ReadBeside* write = start_beside(handle, piece.size(), piece.data());
  if (write == nullptr) return {0, ENOMEM};
  if (!wait_beside(write, 100)) {
    release(write);
    return {0, EINTR};
  }
  const WriteOutcome outcome{write->count, write->error != 0 ? errno_of(write->error) : 0};
  release(write);
  return outcome;
}

}  // namespace

// A pipe is read only once it holds something (or its writer has gone), so
// the wait is a look every hundredth of a second that a stop ends; the
// console is waited for together with the stop; a file never waits.
ReadOutcome read_until_stop(int fd, char* buffer, std::size_t size) {
  const HANDLE handle = handle_of(fd);
  if (stop_came.load()) return {0, EINTR};
  if (GetFileType(handle) == FILE_TYPE_PIPE) {
    for (;;) {
      DWORD available = 0;
      if (PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) == 0) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE) return {0, 0};  // the writer has gone: the end
        // A pipe that cannot be looked into (Wine's for a POSIX pipe) is
        // read by a thread of its own, waited for together with the stop.
        return read_beside(handle, buffer, size);
      }
      if (available > 0) {
        return read_some(fd, buffer, size < available ? size : static_cast<std::size_t>(available));
      }
      if (stop_within(10)) return {0, EINTR};
    }
  }
  if (is_console(handle) && console_pending.empty() && stop_event != nullptr) {
    const HANDLE waits[2] = {handle, stop_event};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return {0, EINTR};
  }
  const ReadOutcome outcome = read_some(fd, buffer, size);
  if (outcome.os_error == EINTR && !stop_came.load()) return read_until_stop(fd, buffer, size);
  return outcome;
}

// A file, a device or a console never waits long. A pipe nobody reads holds
// a write without end, and not every system that runs the program can
// cancel one (Wine cannot): each piece is written on a thread of its own,
// waited for together with the stop, and after the stop for a tenth of a
// second at most (then the bytes that went through and EINTR).
WriteOutcome write_until_stop(int fd, std::string_view bytes) {
  const HANDLE handle = handle_of(fd);
  if (GetFileType(handle) != FILE_TYPE_PIPE) return write_all(fd, bytes);
  constexpr std::size_t kPiece = 1u << 16;
  WriteOutcome outcome;
  while (outcome.written < bytes.size()) {
    const std::size_t piece = std::min(kPiece, bytes.size() - outcome.written);
    const WriteOutcome part = write_beside(handle, bytes.substr(outcome.written, piece));
    if (part.written == 0 && part.os_error == 0) {
      outcome.os_error = ENOSPC;
      return outcome;
    }
    outcome.written += part.written;
    if (part.os_error != 0) {
      outcome.os_error = part.os_error;
      return outcome;
    }
  }
  return outcome;
}

std::string_view stop_statuses_help() {
  return "129, 130,\n131 when ended by closing the window, control-C, control-BREAK.";
}

std::string_view stop_signal_name(int signal_number) {
  switch (signal_number) {
    case kInterruptNumber:
      return "SIGINT";
    case kQuitNumber:
      return "SIGQUIT";
    case kTerminateNumber:
      return "SIGTERM";
    case kHangUpNumber:
      return "SIGHUP";
    default:
      return "signal";
  }
}

// The routine always runs on a thread of its own and wakes only the main
// thread: workers never see a stop, so there is nothing to block.
void block_stop_signals() {}
void restore_stop_signals() {}

void wake_thread(std::thread& thread) {
  const HANDLE handle = pthread_gethandle(thread.native_handle());
  if (handle != nullptr) CancelSynchronousIo(handle);
}

// ---- Work memory --------------------------------------------------------------

void* map_work_block(std::size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap_work_block(void* block, std::size_t) {
  VirtualFree(block, 0, MEM_RELEASE);
}

// ---- Arguments ---------------------------------------------------------------

ProgramArguments::ProgramArguments(int argc, char** argv) : count_(argc), values_(argv) {
  // Without arguments there is nothing to convert, and the shell's library
  // is not even loaded: the dialogue starts as fast as it can.
  if (argc <= 1) return;
  using Split = LPWSTR*(WINAPI*)(LPCWSTR, int*);
  const HMODULE shell = LoadLibraryW(L"shell32.dll");
  const auto split = shell != nullptr ? reinterpret_cast<Split>(reinterpret_cast<void (*)()>(
                                            GetProcAddress(shell, "CommandLineToArgvW")))
                                      : nullptr;
  int count = 0;
  LPWSTR* wide = split != nullptr ? split(GetCommandLineW(), &count) : nullptr;
  if (wide == nullptr) return;
  try {
    storage_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) storage_.push_back(wide_to_utf8(wide[i]));
    pointers_.reserve(storage_.size() + 1);
    for (std::string& value : storage_) pointers_.push_back(value.data());
    pointers_.push_back(nullptr);
    count_ = count;
    values_ = pointers_.data();
  } catch (const std::bad_alloc&) {
    storage_.clear();
    pointers_.clear();
  }
  LocalFree(wide);
}

}  // namespace platform
