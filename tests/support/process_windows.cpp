// Running a program for the end-to-end tests on Windows: CreateProcessW
// with pipes for its standard streams, read and fed on threads of their
// own so that no side blocks on a full pipe.

#include "process.hpp"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vandrel::test {

namespace {

// One argument as the C runtime's command-line parser splits it again:
// quoted when it holds blanks or quotes (or is empty), with the
// backslashes before a quote doubled.
void append_argument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  // Backslashes alone need no quoting, because the parser takes them literally unless a quote
  // follows: C:\dir goes through unchanged.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // A run of n backslashes before a quote becomes 2n + 1: n pairs that stand for themselves and
    // one that escapes the quote. One backslash and a quote thus come out as three backslashes and
    // a quote.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // Trailing backslashes now precede the closing quote, so they are doubled to keep it from being
  // escaped.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// Sole owner of a Windows handle. Copying is disabled because two owners would close it twice;
// close() resets to null, so closing early and again in the destructor is harmless.
struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  void close() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

// A pipe whose end `child_end` (0 read, 1 write) the child inherits.
void make_pipe(Handle& read_end, Handle& write_end, int child_end) {
  // Both ends start inheritable, then the parent's end loses the flag. If the child inherited the
  // write end of its own standard input, it would never see that input end.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!CreatePipe(&read_end.h, &write_end.h, &sa, 0)) throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(child_end == 0 ? write_end.h : read_end.h, HANDLE_FLAG_INHERIT, 0);
}

// Runs until ReadFile fails, which on a pipe happens once every write end is closed and the data
// is used up.
void drain(HANDLE from, std::string& into) {
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(from, buf, sizeof buf, &got, nullptr) && got > 0) into.append(buf, got);
}

}  // namespace

ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  // Throws instead of ignoring the limits, so a test that relies on one cannot pass without it.
  if (options.file_size_limit >= 0 || options.address_space_limit >= 0) {
    throw std::runtime_error("file size and address space limits are POSIX resource limits");
  }
  Handle in_read, in_write, out_read, out_write, err_read, err_write;
  make_pipe(in_read, in_write, 0);
  make_pipe(out_read, out_write, 1);
  make_pipe(err_read, err_write, 1);
  Handle out_file;
  if (!options.stdout_path.empty()) {
    // The file must be inheritable, or its handle would mean nothing in the child.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    out_file.h = CreateFileW(options.stdout_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out_file.h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + options.stdout_path.string());
  }
  Handle null_in;
  if (!options.input) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    null_in.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  }

  std::wstring line;
  append_argument(line, program.wstring());
  // Going through path converts the narrow string to wide characters.
  for (const auto& a : args) append_argument(line, std::filesystem::path(a).wstring());

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = options.input ? in_read.h : null_in.h;
  si.hStdOutput = options.stdout_path.empty() ? out_write.h : out_file.h;
  si.hStdError = err_write.h;
  PROCESS_INFORMATION pi{};
  const std::wstring cwd = options.cwd.empty() ? std::wstring() : options.cwd.wstring();
  // With no application name given, the program is taken from the first item of the command line.
  // The buffer must be writable, since CreateProcessW may modify it, and handle inheritance must
  // be on for the standard handles to reach the child.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.empty() ? nullptr : cwd.c_str(),
                      &si, &pi)) {
    throw std::runtime_error("cannot start " + program.string());
  }
  Handle process(pi.hProcess), thread(pi.hThread);
  // The parent's copies of the child's ends go before the readers start; an open out_write or
  // err_write here would keep drain from ever finishing.
  in_read.close();
  out_write.close();
  err_write.close();
  out_file.close();
  null_in.close();

  ProcessResult result;
  // Each reader appends to its own string, and the result is not read until both are joined.
  std::thread out_reader(drain, out_read.h, std::ref(result.out));
  std::thread err_reader(drain, err_read.h, std::ref(result.err));
  // Once started, this thread alone uses in_write. It stops early if the child no longer reads,
  // and closes the pipe either way so that the child sees the end of input.
  std::thread feeder([&in_write, &options] {
    const std::string input = options.input.value_or("");
    std::size_t written = 0;
    while (written < input.size()) {
      DWORD put = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(input.size() - written, 65536));
      if (!WriteFile(in_write.h, input.data() + written, chunk, &put, nullptr)) break;
      written += put;
    }
    in_write.close();
  });

  const auto ms = static_cast<DWORD>(options.timeout_seconds * 1000.0);
  bool killed = false;
  if (WaitForSingleObject(process.h, ms) == WAIT_TIMEOUT) {
    TerminateProcess(process.h, 137);
    killed = true;
    // TerminateProcess only requests the end, so this waits until the process is really gone.
    WaitForSingleObject(process.h, INFINITE);
  }
  // Joined after the process ends, when its write ends are closed and the readers can run dry.
  out_reader.join();
  err_reader.join();
  feeder.join();
  DWORD code = 0;
  GetExitCodeProcess(process.h, &code);
  // A timeout reports 137, the same as SIGKILL on POSIX systems, whatever exit code Windows
  // recorded.
  result.status = killed ? 128 + 9 : static_cast<int>(code);
  return result;
}

}  // namespace vandrel::test
