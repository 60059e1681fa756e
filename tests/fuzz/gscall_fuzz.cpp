// The "GSCall" filling and shell_quote against a real /bin/sh: every value
// put into a command, whatever bytes (but zero) it holds, comes back from
// the shell as exactly the word the template puts it in, unchanged.
//
// Input: the PDF level, the output file name and the spool file name (each
// up to a backslash that does not double another), and the shape of the
// template (drawn from the end). The template is built from words of
// literal text, quoted stretches and placeholders in every shell context;
// the "GhostScript" value is a printf that writes each word it gets,
// zero-terminated, so the words can be compared one by one.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "config/option_table.h"
#include "delivery/gscall_template.h"
#include "delivery/shell_quote.h"
#include "fuzz_support.h"

using namespace vellumix;

namespace {

constexpr char kPrintWords[] = "printf '%s\\0'";

struct Shaped {
  std::string templ;
  std::vector<std::string> words;  // what the shell must hand to printf
};

std::string pick_literal(FuzzedDataProvider& input, std::string_view chars) {
  std::string out;
  for (int n = input.ConsumeIntegralInRange(0, 3); n > 0; --n) {
    out += chars[input.ConsumeIntegralInRange<std::size_t>(0, chars.size() - 1)];
  }
  return out;
}

// One template word of one to three pieces; each placeholder takes the next
// of the three values, while there are any.
void add_word(FuzzedDataProvider& input, const std::array<std::string, 3>& values, std::size_t& next, Shaped& out) {
  static constexpr std::string_view kBare = "AZaz09._,=+-/:@";
  static constexpr std::string_view kInDouble = "AZaz09 ._'|;&<>(){}*?#~";
  static constexpr std::string_view kInSingle = "AZaz09 ._\"|;&<>(){}*?#~$`\\";
  static constexpr std::string_view kEscapable = "'\"$`;&|<>() *?#~\\";
  std::string templ, word;
  for (int pieces = input.ConsumeIntegralInRange(1, 3); pieces > 0; --pieces) {
    int kind = input.ConsumeIntegralInRange(0, 8);
    if (kind <= 4 && next == values.size()) kind = 5 + kind % 4;  // no value left
    const std::string& value = next < values.size() ? values[next] : values[0];
    switch (kind) {
      case 0: templ += "%s", word += value; break;
      case 1: {
        const std::string a = pick_literal(input, kInDouble), b = pick_literal(input, kInDouble);
        // An escaped quote or backslash inside the stretch must not end it.
        const std::string esc = input.ConsumeBool() ? "\\\"" : "\\\\";
        templ += "\"" + a + esc + "%s" + b + "\"", word += a + esc.substr(1) + value + b;
        break;
      }
      case 2: {
        const std::string a = pick_literal(input, kInSingle), b = pick_literal(input, kInSingle);
        templ += "'" + a + "%s" + b + "'", word += a + value + b;
        break;
      }
      case 3: templ += "\\%s", word += "\\" + value; break;
      case 4: templ += "\"\\%s\"", word += "\\" + value; break;
      case 5: templ += "%%", word += "%"; break;
      case 6: {
        const char c = kEscapable[input.ConsumeIntegralInRange<std::size_t>(0, kEscapable.size() - 1)];
        templ += std::string("\\") + c, word += c;
        break;
      }
      default: {
        std::string lit = pick_literal(input, kBare);
        if (lit.empty()) lit = "x";
        templ += lit, word += lit;
        break;
      }
    }
    if (kind <= 4) ++next;
  }
  out.templ += " " + templ;
  out.words.push_back(word);
}

// What the shell prints for the command, and whether it ended with 0.
std::pair<std::string, bool> run_shell(const std::string& command) {
  int pipe_fds[2];
  FUZZ_CHECK(::pipe2(pipe_fds, O_CLOEXEC) == 0, "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Should quoting ever fail, a stray word runs in a scratch directory
  // and finds no program to run.
  posix_spawn_file_actions_addchdir_np(&actions, fuzz::scratch_dir().c_str());
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()), nullptr};
  char* envp[] = {const_cast<char*>("PATH=/nonexistent"), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  FUZZ_CHECK(spawned == 0, "posix_spawn /bin/sh");
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {out, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

void check_words(const std::string& command, const std::vector<std::string>& expected) {
  std::string joined;
  for (const auto& w : expected) joined += w + '\0';
  const auto [out, ok] = run_shell(command);
  FUZZ_CHECK(ok && out == joined, "command: " + command);
}

// The built-in template's words with the values in place: it has no blank
// inside quotes and no backslash, so a split at blanks and the removal of
// its double quotes give them.
std::vector<std::string> default_template_words(const std::array<std::string, 3>& values) {
  std::vector<std::string> words;
  std::size_t next = 0;
  std::string_view templ = option_text(Opt::GSCall);
  templ.remove_prefix(templ.find(' ') + 1);  // the Ghostscript command
  while (!templ.empty()) {
    std::string word(templ.substr(0, templ.find(' ')));
    templ.remove_prefix(std::min(templ.size(), word.size() + 1));
    std::erase(word, '"');
    if (const auto at = word.find("%s"); at != std::string::npos) word.replace(at, 2, values.at(next++));
    words.push_back(word);
  }
  FUZZ_CHECK(next == values.size(), "the built-in template takes all three values");
  return words;
}

std::string value_without_zeros(FuzzedDataProvider& input) {
  std::string v = input.ConsumeRandomLengthString(300);
  std::erase(v, '\0');
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::array<std::string, 3> values = {value_without_zeros(input), value_without_zeros(input),
                                             value_without_zeros(input)};

  // The conversion command: the built-in template, then one drawn above.
  check_words(fill_gscall_template(option_text(Opt::GSCall), kPrintWords, values[0].c_str(), values[1].c_str(),
                                   values[2].c_str()),
              default_template_words(values));
  Shaped shaped{"%s", {}};
  std::size_t next = 0;
  for (int words = input.ConsumeIntegralInRange(1, 4); words > 0; --words) add_word(input, values, next, shaped);
  const std::string command =
      fill_gscall_template(shaped.templ.c_str(), kPrintWords, values[0].c_str(), values[1].c_str(), values[2].c_str());
  check_words(command, shaped.words);

  // The post-processing command: its own text, then three quoted words.
  check_words(std::string(kPrintWords) + " " + shell_quote(values[0]) + " " + shell_quote(values[1]) + " " +
                  shell_quote(values[2]),
              {values.begin(), values.end()});
  return 0;
}
