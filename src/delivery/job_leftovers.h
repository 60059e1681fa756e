#pragma once

namespace vellumix {

// What a killed backend leaves cannot be removed by itself: the next job
// removes it. Each entry names the process that made it, and goes only
// once that process runs no more.

// Spool files ("quirelet-<pid>") of backends that ended, in the spool
// directory at path. A file whose process id is running again, by a
// process that started after the file was last written, is no longer
// that process's own.
void remove_dead_spool_files(const char* spool_directory);

// Temporary directories of jobs that ended, in the "GSTmp" directory at
// path, each with the identity of its owner when running as root.
void remove_dead_temp_dirs(const char* temp_directory);

// Private output files of jobs that ended, in the output directory dir_fd,
// with the caller's identity (the account's): only regular files it owns.
void remove_dead_private_outputs(int dir_fd);

}  // namespace vellumix
