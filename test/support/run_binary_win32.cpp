// SPDX-License-Identifier: MIT
// Running the real program from a test built for Windows: TempDir in the
// system's temporary folder, and run_hydrorand through CreateProcessW with
// files for the standard streams. The exit status is the process's whole
// 32-bit exit code (0xC000001D for severe 29), as a command prompt reads it;
// signals and resource limits do not exist here (term_signal stays 0, and
// RunOptions::file_size_limit and in_child are not taken).
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/run_binary.h"

namespace {

std::wstring widened(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::filesystem::path path_of(const std::string& utf8) {
  return std::filesystem::path(widened(utf8));
}

// One argument quoted for CommandLineToArgvW and the C runtime alike.
std::wstring quoted(const std::wstring& argument) {
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      text.append(backslashes * 2 + 1, L'\\');
    else
      text.append(backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

HANDLE inheritable_file(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(widened(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = L"hydrorand-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++) + L"-" + std::to_wstring(GetTickCount());
    std::error_code error;
    if (std::filesystem::create_directory(base / name, error)) {
      const std::u8string utf8 = (base / name).u8string();
      path_.assign(utf8.begin(), utf8.end());
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_of(path_), ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_of(file(name)), std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + file(name));
}

std::string TempDir::read(const std::string& name) const {
  return read_file(file(name));
}

bool TempDir::exists(const std::string& name) const {
  std::error_code ec;
  return std::filesystem::symlink_status(path_of(file(name)), ec).type() !=
         std::filesystem::file_type::not_found;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path_of(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

RunResult run_hydrorand(const RunOptions& options) {
  TempDir capture;
  capture.write("stdin", options.input);
  const HANDLE in = inheritable_file(capture.file("stdin"), false);
  const HANDLE out = inheritable_file(capture.file("stdout"), true);
  const HANDLE err = inheritable_file(capture.file("stderr"), true);
  std::wstring command = quoted(widened(HYDRORAND_BINARY));
  for (const std::string& argument : options.arguments) command += L" " + quoted(widened(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = options.close_stdout ? nullptr : out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::wstring directory = widened(options.directory);
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     directory.empty() ? nullptr : directory.c_str(), &startup, &process);
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (started == 0) throw std::runtime_error("cannot start " + std::string(HYDRORAND_BINARY));
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  RunResult result;
  result.exit_status = static_cast<int>(code);
  result.out = capture.read("stdout");
  result.err = capture.read("stderr");
  return result;
}
