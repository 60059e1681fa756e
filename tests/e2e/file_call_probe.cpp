// Preloaded into a backend to watch and disturb the calls that publish a
// PDF and make an output directory, each set by a variable of the
// environment (which every process of the job inherits):
//   VELLUMIX_PROBE_RECORD=file      appends "fsync DEV:INO" for each flush
//                                   and "rename DEV:INO NAME" for each
//                                   rename (the file renamed, and the last
//                                   part of its new name) to file;
//   VELLUMIX_PROBE_FAIL_RENAME=NAME a rename to a name whose last part is
//                                   NAME fails with EIO, as a disk that
//                                   gives up at that moment;
//   VELLUMIX_PROBE_SLOW_DIR_FCHOWN_MS=ms
//                                   each fchown of a directory waits ms
//                                   first, which holds a job in the middle
//                                   of making its output directory.
//   With VELLUMIX_PROBE_RECORD, each directory read (fdopendir) adds
//   "read-dir DEV:INO".
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <class Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// One line in one write, so that the lines of several processes stay whole.
// "CALL DEVICE:INODE[ NAME]" for the file a call was made on.
void record(const char* call, const struct stat& st, const char* name = "") {
  const char* file = std::getenv("VELLUMIX_PROBE_RECORD");
  if (file == nullptr) return;
  const int saved_errno = errno;
  char line[512];
  const int n = std::snprintf(line, sizeof line, "%s %llu:%llu%s%s\n", call, static_cast<unsigned long long>(st.st_dev),
                              static_cast<unsigned long long>(st.st_ino), name[0] != '\0' ? " " : "", name);
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0 && n > 0) {
    (void)!::write(fd, line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
  }
  if (fd >= 0) ::close(fd);
  errno = saved_errno;
}

void record_flush(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0) record("fsync", st);
}

const char* last_part(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Records a rename and tells whether it is to fail.
bool rename_fails(int old_dir, const char* old_path, const char* new_path) {
  struct stat st;
  if (::fstatat(old_dir, old_path, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    record("rename", st, last_part(new_path));
  }
  const char* failing = std::getenv("VELLUMIX_PROBE_FAIL_RENAME");
  if (failing == nullptr || std::strcmp(failing, last_part(new_path)) != 0) return false;
  errno = EIO;
  return true;
}

}  // namespace

extern "C" int fsync(int fd) {
  record_flush(fd);
  return real<int (*)(int)>("fsync")(fd);
}

extern "C" int fdatasync(int fd) {
  record_flush(fd);
  return real<int (*)(int)>("fdatasync")(fd);
}

extern "C" int renameat(int old_dir, const char* old_path, int new_dir, const char* new_path) {
  if (rename_fails(old_dir, old_path, new_path)) return -1;
  return real<int (*)(int, const char*, int, const char*)>("renameat")(old_dir, old_path, new_dir, new_path);
}

extern "C" int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path, unsigned flags) {
  if (rename_fails(old_dir, old_path, new_path)) return -1;
  return real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(old_dir, old_path, new_dir,
                                                                                 new_path, flags);
}

extern "C" int rename(const char* old_path, const char* new_path) {
  if (rename_fails(AT_FDCWD, old_path, new_path)) return -1;
  return real<int (*)(const char*, const char*)>("rename")(old_path, new_path);
}

extern "C" int fchown(int fd, uid_t uid, gid_t gid) {
  const char* wait_ms = std::getenv("VELLUMIX_PROBE_SLOW_DIR_FCHOWN_MS");
  struct stat st;
  if (wait_ms != nullptr && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    const long ms = std::atol(wait_ms);
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
  return real<int (*)(int, uid_t, gid_t)>("fchown")(fd, uid, gid);
}

// Each directory read ("read-dir DEV:INO"), which shows what a job sweeps.
extern "C" DIR* fdopendir(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0) record("read-dir", st);
  return real<DIR* (*)(int)>("fdopendir")(fd);
}
