#include "app/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace qd::app {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A pipe whose ends the other children do not inherit.
std::pair<int, int> new_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  return {ends[0], ends[1]};
}

// Owns the spawn attributes for the length of one spawn.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto [out_read, out_write] = new_pipe();
  auto [err_read, err_write] = new_pipe();
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err_write, STDERR_FILENO);
  // The caller may be a thread of the window, which blocks signals of its own;
  // the child starts with none blocked and the default actions.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> words{program.filename().string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The batch already runs as many workers as there are cores; a recogniser
  // in each that threads across every core as well only makes them wait on
  // one another (a scanned Arabic page: 12 s threaded, 6 s alone, on two
  // busy cores). A limit the user set stays.
  std::vector<std::string> variables;
  bool limited = false;
  for (char** v = environ; v != nullptr && *v != nullptr; ++v) {
    variables.emplace_back(*v);
    limited = limited || variables.back().starts_with("OMP_THREAD_LIMIT=");
  }
  if (!limited) variables.emplace_back("OMP_THREAD_LIMIT=1");
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const int failed = posix_spawn(&pid_, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  ::close(out_write);
  ::close(err_write);
  out_ = out_read;
  err_ = err_read;
  if (failed != 0) {
    close_fd(out_);
    close_fd(err_);
    pid_ = -1;
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(failed));
  }
  ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
  ::fcntl(err_, F_SETFL, ::fcntl(err_, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  close_fd(out_);
  close_fd(err_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

std::vector<int> ChildProcess::open_pipes() const {
  std::vector<int> fds;
  if (out_ >= 0) fds.push_back(out_);
  if (err_ >= 0) fds.push_back(err_);
  return fds;
}

std::vector<std::string> ChildProcess::read_lines(int fd, bool& errors) {
  errors = fd == err_;
  int& stream = errors ? err_ : out_;
  std::string& pending = errors ? err_pending_ : out_pending_;
  std::vector<std::string> lines;
  if (stream < 0 || fd != stream) return lines;
  char buffer[8192];
  bool ended = false;
  while (true) {
    const ssize_t n = ::read(stream, buffer, sizeof buffer);
    if (n > 0) {
      pending.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    break;
  }
  std::size_t start = 0;
  for (std::size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', start)) {
    lines.push_back(pending.substr(start, nl - start));
    start = nl + 1;
  }
  pending.erase(0, start);
  if (ended) {
    if (!pending.empty()) lines.push_back(std::move(pending));
    pending.clear();
    close_fd(stream);
  }
  return lines;
}

ProcessEnd ChildProcess::wait() {
  ProcessEnd end;
  if (pid_ <= 0) return end;
  int status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(pid_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  pid_ = -1;
  if (waited < 0) return end;
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

void ChildProcess::terminate() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

}  // namespace qd::app
