#pragma once

// What a job may leave behind: copies of its document in the spool
// directory, processes of its conversion, and its lines in the log.
#include <dirent.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_helpers.h"

namespace vellumix::e2e {

// The spool files ("quirelet-" and a process id) in dir.
inline std::vector<std::string> spool_files(const std::string& dir) {
  std::vector<std::string> names = test::directory_entries(dir);
  std::erase_if(names, [](const std::string& name) { return name.rfind("quirelet-", 0) != 0; });
  return names;
}

// The processes of a process group that have not ended; zombies count as
// ended (reaping an orphan is the business of whoever inherits it).
inline int live_members(pid_t group) {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  while (const dirent* e = ::readdir(proc)) {
    if (std::atoi(e->d_name) <= 0) continue;
    const std::string stat = test::read_file("/proc/" + std::string(e->d_name) + "/stat");
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(stat.substr(paren + 1));
    char state = 0;
    long parent = 0, pgrp = 0;
    fields >> state >> parent >> pgrp;
    if (pgrp == group && state != 'Z' && state != 'X') ++count;
  }
  ::closedir(proc);
  return count;
}

// A converter for "GhostScript" that never finishes on its own: a shell
// with a child of its own, which writes its process group to group_file
// once both run. With ignore_term both ignore SIGTERM, so that only
// SIGKILL ends them, and a third holds 256 MiB as Ghostscript may, which
// takes it a moment to give back once killed; otherwise, with a
// term_marker, the shell writes that file when SIGTERM reaches it.
inline std::string slow_converter_script(const std::string& group_file, bool ignore_term = false,
                                         const std::string& term_marker = "") {
  std::string text = "#!/bin/sh\n";
  if (ignore_term) {
    text += "trap '' TERM\n"
            "dd if=/dev/zero bs=256M count=1 2>/dev/null | sleep 600 &\n";
  } else if (!term_marker.empty()) {
    text += "trap 'echo TERM > \"" + term_marker + "\"; exit 143' TERM\n";
  }
  return text +
         "sleep 600 &\n"
         "cut -d' ' -f5 /proc/$$/stat > '" + group_file + ".new'\n"
         "mv '" + group_file + ".new' '" + group_file + "'\n"
         "wait\n";
}

// The process group that slow_converter_script wrote, or 0.
inline pid_t converter_group(const std::string& group_file) {
  return test::exists(group_file) ? std::atoi(test::read_file(group_file).c_str()) : 0;
}

// The lines of a log file that are not whole: each must read "time stamp,
// two blanks, [TAG] message" with no second stamp inside, as two processes
// appending at once could leave them. Lines of the document that the log
// quotes keep their own line end, which shows as an empty line.
inline std::vector<std::string> broken_log_lines(const std::string& log_path) {
  std::vector<std::string> broken;
  std::istringstream raw(test::read_file(log_path));
  for (std::string line; std::getline(raw, line);) {
    if (line.empty()) continue;
    const bool stamped = line.size() >= 28 && line.compare(24, 3, "  [") == 0;
    const std::string rest = stamped ? line.substr(27) : "";
    const bool tagged = rest.rfind("ERROR] ", 0) == 0 || rest.rfind("STATUS] ", 0) == 0 || rest.rfind("DEBUG] ", 0) == 0;
    if (!tagged || rest.find("  [") != std::string::npos) broken.push_back(line);
  }
  return broken;
}

}  // namespace vellumix::e2e
