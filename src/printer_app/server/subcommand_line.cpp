#include "printer_app/server/subcommand_line.h"

#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vellumix::printer_app {
namespace {

constexpr std::string_view kSubcommands[] = {"add",     "autoadd", "cancel",   "default", "delete", "devices",
                                             "drivers", "jobs",    "modify",   "options", "pause",  "printers",
                                             "resume",  "server",  "shutdown", "status",  "submit"};

// These connect to the printer given with -u (printer-uri) instead of the
// local server when one is given.
constexpr std::string_view kTakePrinterUri[] = {"add",  "cancel",  "default", "delete", "jobs",  "modify",
                                                "options", "pause", "resume",  "status", "submit"};
// Never connect: the server itself, the lists, and "autoadd", which PAPPL
// refuses without an auto-add callback (this application has none).
constexpr std::string_view kNoServer[] = {"server", "drivers", "devices", "autoadd"};

bool contains(const auto& list, std::string_view name) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// The option a one-letter flag with a value sets, as papplMainloop names it.
const char* flag_option(char flag) {
  switch (flag) {
    case 'd': return "printer-name";
    case 'h': return "server-hostname";
    case 'j': return "job-id";
    case 'm': return "smi55357-driver";
    case 'n': return "num-copies";
    case 't': return "job-name";
    case 'u': return "printer-uri";
    case 'v': return "smi55357-device-uri";
    default: return nullptr;
  }
}

void add_parsed_options(const char* text, SubcommandLine& line) {
  cups_option_t* parsed = nullptr;
  const int count = cupsParseOptions(text, 0, &parsed);
  for (int i = 0; i < count; ++i) line.options.emplace_back(parsed[i].name, parsed[i].value);
  cupsFreeOptions(count, parsed);
}

bool has_option(const SubcommandLine& line, std::string_view name) {
  return std::any_of(line.options.begin(), line.options.end(), [&](const auto& o) { return o.first == name; });
}

// PAPPL's own quirks kept: each letter of a group of flags acts as the
// letter after the dash of the argument the loop has reached, which is the
// previous flag's value once a flag took one; and "-" alone is skipped.
bool read_arguments(int argc, char** argv, SubcommandLine& line, int& files, bool& named) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "--version") return false;
    if (arg == "--") {
      if (++i >= argc) return false;
      ++files;
    } else if (arg.substr(0, 2) == "--") {
      return false;
    } else if (arg.size() > 1 && arg[0] == '-') {
      for (const char* letter = argv[i] + 1; *letter != '\0'; ++letter) {
        const char flag = argv[i][0] != '\0' ? argv[i][1] : '\0';
        if (flag == 'a') {
          line.options.emplace_back("cancel-all", "true");
        } else if (flag == 'o') {
          if (letter[1] != '\0' && std::strchr(letter, '=') != nullptr) return false;
          if (++i >= argc) return false;
          add_parsed_options(argv[i], line);
        } else if (const char* option = flag_option(flag)) {
          if (++i >= argc) return false;
          line.options.emplace_back(option, argv[i]);
        } else {
          return false;
        }
      }
    } else {
      if (arg == "-" && ++i >= argc) break;
      const char* word = argv[i];
      if (contains(kSubcommands, word)) {
        if (named) return false;
        named = true;
        line.name = word;
      } else if (::access(word, R_OK) != 0) {
        return false;
      } else {
        ++files;
      }
    }
  }
  return true;
}

}  // namespace

SubcommandLine read_subcommand_line(int argc, char** argv) {
  SubcommandLine line;
  int files = 0;
  bool named = false;
  line.runs = read_arguments(argc, argv, line, files, named);
  if (!named) line.name = "submit";
  // PAPPL refuses files with any sub-command but submit.
  if (files > 0 && line.name != "submit") line.runs = false;
  if (!line.runs || contains(kNoServer, line.name)) return line;
  if (contains(kTakePrinterUri, line.name) && has_option(line, "printer-uri")) return line;
  line.use = ServerUse::local_server;
  return line;
}

}  // namespace vellumix::printer_app
