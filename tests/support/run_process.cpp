/*
 * Starts a child with fork and execve, its standard streams joined to three pipes, and serves
 * these from one poll loop until both outputs have ended. Only then is the child waited for and
 * its status split into exit code or signal.
 */
#include "tests/support/run_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrels::testing {

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int in[2], out[2], err[2];
  // Close-on-exec removes the child's spare pipe ends at execve, while the copies made by dup2
  // stay open. Otherwise the child would hold the write end of its own input and never see it end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return ProcessResult{};
  }
  // Everything the child needs is prepared before the fork.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& added : options.env) {
      // The names are compared with their "=", so "TZ=UTC" replaces "TZ=CET" but leaves "TZDIR=/x"
      // alone.
      if (entry.compare(0, entry.find('=') + 1, added, 0, added.find('=') + 1) == 0) replaced = true;
    }
    if (!replaced) environment.push_back(entry);
  }
  for (const std::string& added : options.env) environment.push_back(added);
  std::vector<char*> envp;
  // Pointers are taken only once `environment` is complete, since its growth could move the
  // strings.
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    if (options.closeStdin) {
      close(0);
    } else {
      dup2(in[0], 0);
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    // An ignored signal stays ignored across execve, so the default is put back for the new
    // program.
    signal(SIGPIPE, SIG_DFL);
    execve(args[0], args.data(), envp.data());
    const char message[] = "cannot start the program\n";
    ssize_t ignored = write(2, message, sizeof message - 1);
    (void)ignored;
    // Unlike exit, this does not flush output buffers copied from the parent.
    _exit(127);
  }
  // The parent gives up the child's ends; a write end left open here would keep the outputs from
  // ever ending, and the loop with them.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ProcessResult result;
  if (child < 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return result;
  }
  // Feed the input and collect both outputs together, so that no pipe fills up.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  size_t fed = 0;
  int inFd = in[1];
  if (options.input.empty()) {
    close(inFd);
    inFd = -1;
  }
  int outFd = out[0], errFd = err[0];
  while (outFd >= 0 || errFd >= 0) {
    // poll skips negative descriptors, so a closed stream keeps its slot.
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? outFd : errFd;
      std::string& text = i == 0 ? result.out : result.err;
      if (fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n > 0) {
        text.append(chunk, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fd);
        fd = -1;
      }
    }
    if (inFd >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(inFd, options.input.data() + fed, options.input.size() - fed);
      if (n > 0) fed += static_cast<size_t>(n);
      // A partial write leaves the rest for the next round. Closing after the last byte gives the
      // child its end of input.
      if (fed == options.input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  int status = 0;
  // The outputs can end before the child does, so this may still block.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace vantrels::testing
