#include "support/process_group.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vellumix {
namespace {

// The state and process group of process pid, from its stat line.
bool read_state(const char* pid, char& state, long& pgrp) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* paren = std::strrchr(text, ')');
  long parent = 0;
  return paren != nullptr && std::sscanf(paren + 1, " %c %ld %ld", &state, &parent, &pgrp) == 3;
}

}  // namespace

bool group_has_live_members(pid_t pgid) {
  DIR* proc = ::opendir("/proc");
  // Without /proc only a signal can tell, and a zombie answers it too.
  if (proc == nullptr) return ::kill(-pgid, 0) == 0;
  bool live = false;
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    char state = 0;
    long pgrp = 0;
    if (read_state(e->d_name, state, pgrp) && pgrp == pgid && state != 'Z' && state != 'X') {
      live = true;
      break;
    }
  }
  ::closedir(proc);
  return live;
}

}  // namespace vellumix
