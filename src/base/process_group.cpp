#include "base/process_group.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "base/proc_file.h"
#include "base/process_tag.h"

namespace vellumix {

bool group_has_live_members(pid_t pgid) {
  DIR* proc = ::opendir("/proc");
  // Without /proc only a signal can tell, and a zombie answers it too.
  if (proc == nullptr) return ::kill(-pgid, 0) == 0;
  bool live = false;
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const std::string fields = process_stat_fields(static_cast<pid_t>(std::atol(e->d_name)));
    long parent = 0, pgrp = 0;
    if (std::sscanf(fields.c_str(), "%*c %ld %ld", &parent, &pgrp) == 2 && pgrp == pgid && !stat_says_ended(fields)) {
      live = true;
      break;
    }
  }
  ::closedir(proc);
  return live;
}

unsigned long long group_cpu_ticks(pid_t pgid) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  unsigned long long ticks = 0;
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const std::string fields = process_stat_fields(static_cast<pid_t>(std::atol(e->d_name)));
    // State, parent, group, ... then utime, stime, cutime and cstime
    // (fields 14 to 17 of proc(5)).
    long pgrp = 0;
    unsigned long long user = 0, system = 0;
    long long children_user = 0, children_system = 0;
    if (std::sscanf(fields.c_str(), "%*c %*d %ld %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %lld %lld", &pgrp, &user,
                    &system, &children_user, &children_system) == 5 &&
        pgrp == pgid) {
      ticks += user + system + static_cast<unsigned long long>(children_user < 0 ? 0 : children_user) +
               static_cast<unsigned long long>(children_system < 0 ? 0 : children_system);
    }
  }
  ::closedir(proc);
  return ticks;
}

void adopt_orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

bool only_ended_child_left(pid_t child) {
  int subreaper = 0;
  if (::prctl(PR_GET_CHILD_SUBREAPER, &subreaper) != 0 || subreaper == 0) return false;
  // A live descendant of child either has a live parent that descends
  // from child, or was given to this process when its parent ended: one
  // of this process's children, whichever thread forked it, leads to it.
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  bool only_child = true;
  int lists = 0;
  while (const dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/self/task/") + e->d_name + "/children";
    // Without the children lists (CONFIG_PROC_CHILDREN) nothing is known.
    if (::access(path.c_str(), R_OK) != 0) {
      only_child = false;
      break;
    }
    ++lists;
    const std::string children = read_proc_file(path.c_str());
    for (std::size_t at = children.find_first_not_of(' '); at != std::string::npos;
         at = children.find_first_not_of(' ', children.find(' ', at))) {
      if (std::atol(children.c_str() + at) != static_cast<long>(child)) only_child = false;
    }
  }
  ::closedir(tasks);
  return only_child && lists > 0 && stat_says_ended(process_stat_fields(child));
}

}  // namespace vellumix
