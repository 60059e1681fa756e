#pragma once

#include <sys/types.h>

namespace vellumix {

// What a killed backend leaves cannot be removed by itself: the next job
// removes it. Each entry names the process that made it, and goes only
// once that process runs no more.

// A job's spool file is the first of its files to be made and the last to
// go, so the spool directory alone tells whether a job died: the other
// places are swept only then, and no job reads them otherwise.

// Spool files ("quirelet-<pid>") of backends that ended, in the spool
// directory at path. A file whose process id is running again, by a
// process that started after the file was last written, is no longer
// that process's own. Each removed file leaves marks: one that a job
// died, until clear_dead_job_mark(), and one for its owner's account,
// until clear_dead_account_mark(). True when a job died and the
// temporary directories are to be swept.
bool remove_dead_spool_files(const char* spool_directory);

// The temporary directories have been swept.
void clear_dead_job_mark(const char* spool_directory);

// True when a job of the account uid died: its output directory is to be
// swept, and the mark cleared after that.
bool dead_account_marked(const char* spool_directory, uid_t uid);
void clear_dead_account_mark(const char* spool_directory, uid_t uid);

// Temporary directories of jobs that ended, in the "GSTmp" directory at
// path, each with the identity of its owner when running as root.
void remove_dead_temp_dirs(const char* temp_directory);

// Private output files of jobs that ended, in the output directory dir_fd,
// with the caller's identity (the account's): only regular files it owns.
void remove_dead_private_outputs(int dir_fd);

}  // namespace vellumix
