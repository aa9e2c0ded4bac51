// Programs in a real X session for the end-to-end tests: an Xvfb server of
// the test's own, children started in it with its DISPLAY, and the tools
// that drive them (xdotool) and take screenshots (ImageMagick's import).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/rom_builder.h"

extern char** environ;

namespace rxk::test {

namespace x_session_detail {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
}  // namespace x_session_detail
using namespace x_session_detail;
using Clock = std::chrono::steady_clock;

inline std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// The environment of the test, with `display` as DISPLAY and no platform
// override, so that Qt talks to the X server.
inline std::vector<std::string> childEnvironment(const std::string& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("DISPLAY=") || entry.starts_with("QT_QPA_PLATFORM=") ||
        entry.starts_with("WAYLAND_DISPLAY="))
      continue;
    env.push_back(entry);
  }
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  return env;
}

// A child process, its output in `log`, ended (SIGTERM, then SIGKILL) and
// reaped on destruction. It inherits the descriptors that are not
// close-on-exec.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env,
        const fs::path& log, const fs::path& folder = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits up to `timeout` for the child to end; its wait status, if it did.
  std::optional<int> wait(Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return status;
      }
      if (Clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // Sends `signal` to the child.
  void signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
  }

  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (wait(5s)) return;
    ::kill(pid_, SIGKILL);
    wait(5s);
  }

 private:
  pid_t pid_ = -1;
};

struct Result {
  int exitCode = -1;  // -1: killed or timed out
  std::string output;
};

// Runs a command to its end, at most `timeout`; its standard output.
inline Result run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const fs::path& scratch, Clock::duration timeout = 60s) {
  const fs::path out = scratch / "command-output.txt";
  Result result;
  {
    Child child(args, env, out);
    const std::optional<int> status = child.wait(timeout);
    if (status && WIFEXITED(*status)) result.exitCode = WEXITSTATUS(*status);
  }
  const Bytes output = readFile(out);
  result.output.assign(output.begin(), output.end());
  return result;
}

// An Xvfb server on a display number it picks itself.
class VirtualDisplay {
 public:
  VirtualDisplay(const std::string& xvfb, const fs::path& log,
                 const std::string& screen = "800x600x24") {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    ::fcntl(fds[1], F_SETFD, 0);  // the server writes its display number here
    server_.emplace(std::vector<std::string>{xvfb, "-displayfd", std::to_string(fds[1]), "-screen",
                                             "0", screen, "-nolisten", "tcp", "-noreset"},
                    childEnvironment(""), log);
    ::close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
      if (::poll(&pfd, 1, 100) <= 0) continue;
      char buffer[32];
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos)
      throw std::runtime_error("Xvfb did not start; see " + log.string());
    name_ = ":" + number.substr(0, number.find('\n'));
  }

  const std::string& name() const { return name_; }

 private:
  std::optional<Child> server_;
  std::string name_;
};

// xdotool on a display: its commands, and a window found by its exact title.
class XDoTool {
 public:
  XDoTool(std::string program, std::vector<std::string> env, fs::path scratch)
      : program_(std::move(program)), env_(std::move(env)), scratch_(std::move(scratch)) {}
  Result operator()(std::vector<std::string> args) const {
    args.insert(args.begin(), program_);
    return run(args, env_, scratch_, 60s);
  }
  // The visible window titled exactly `title`, waited for up to `timeout`;
  // empty when none came.
  std::string findWindow(const std::string& title, Clock::duration timeout) const {
    std::string pattern;  // the title as a regular expression, its specials as they are
    for (const char c : title) {
      if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) pattern += '\\';
      pattern += c;
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      std::istringstream found(
          (*this)({"search", "--onlyvisible", "--name", "^" + pattern + "$"}).output);
      for (std::string id; std::getline(found, id);) {
        std::string name = (*this)({"getwindowname", id}).output;
        if (name.ends_with('\n')) name.pop_back();
        if (name == title) return id;
      }
      if (Clock::now() > deadline) return std::string();
      std::this_thread::sleep_for(50ms);
    }
  }

 private:
  std::string program_;
  std::vector<std::string> env_;
  fs::path scratch_;
};

struct Tools {
  std::string xvfb, xdotool, import;
};

inline std::optional<Tools> findTools(std::string& missing) {
  Tools tools;
  const std::pair<const char*, std::string*> wanted[] = {
      {"Xvfb", &tools.xvfb}, {"xdotool", &tools.xdotool}, {"import", &tools.import}};
  for (const auto& [name, slot] : wanted) {
    const std::optional<std::string> found = findProgram(name);
    if (!found)
      missing += std::string(missing.empty() ? "" : ", ") + name;
    else
      *slot = *found;
  }
  if (!missing.empty()) return std::nullopt;
  return tools;
}

}  // namespace rxk::test
