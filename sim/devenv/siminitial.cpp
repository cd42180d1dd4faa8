// The initial values of a system's generated code in the simulated target.
#include "sim/devenv/siminitial.h"

#include "platform/devenv/inproc.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

// Turns a program's starting values, one symbol per text line, into writes on the simulated
// target, and runs the tool that prints such text. LoadInitialValues goes over the whole text in
// passes: ParseLine checks each line, then each symbol gets an address and a range check, and only
// then is memory written, so a refused text pokes nothing. RunInitialValuesTool only captures the
// tool's output; handing it to LoadInitialValues is the caller's step. The child process gets this
// process's environment through environ.
extern char** environ;

namespace zt::simapp {

namespace {

// ParseLine fills one of three shapes: a bare symbol (width 0, no values), a pointer (pointsAt
// set, no values), or a list (width 16 or 32, at least one value).
struct Symbol {
  std::string expression;
  int width = 0;                 // 16 or 32 with values; 0 without
  std::vector<std::uint32_t> values;
  std::string pointsAt;          // a pointer: the symbol whose address it holds
};

constexpr std::size_t kMaxElements = 65536;

// The whole text must be bare hexadecimal digits. from_chars takes no prefix, so "0x10" stops at
// the x and is refused, as is a number beyond 32 bits. *out changes only on success.
bool ParseHex(const std::string& text, std::uint32_t max, std::uint32_t* out) {
  std::uint32_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || v > max) return false;
  *out = v;
  return true;
}

bool ParseLine(const std::string& line, Symbol* s, std::string* why) {
  std::istringstream in(line);
  std::vector<std::string> f;
  for (std::string word; in >> word;) f.push_back(word);
  s->expression = f[0];
  if (zt::devenv::ExpressionSymbol(s->expression).empty()) {
    *why = "not a symbol expression: " + s->expression;
    return false;
  }
  // A symbol alone is valid: it still takes its turn in the address lookups and is reported in
  // LoadedProgram, but nothing is written for it.
  if (f.size() == 1) return true;
  if (f[1] == "&") {
    if (f.size() != 3) {
      *why = "a pointer names one symbol";
      return false;
    }
    s->pointsAt = f[2];
    if (zt::devenv::ExpressionSymbol(s->pointsAt).empty()) {
      *why = "not a symbol expression: " + s->pointsAt;
      return false;
    }
    return true;
  }
  if (f[1] != "16" && f[1] != "32") {
    *why = "expected 16 or 32 values, or & and a symbol, after the symbol";
    return false;
  }
  s->width = f[1] == "16" ? 16 : 32;
  // The first two words are the symbol and the width, so a line of four words holds two values.
  if (f.size() < 3 || f.size() - 2 > kMaxElements) {
    *why = "expected 1 to 65536 values";
    return false;
  }
  for (std::size_t i = 2; i < f.size(); ++i) {
    std::uint32_t v = 0;
    if (!ParseHex(f[i], s->width == 16 ? 0xFFFFu : 0xFFFFFFFFu, &v)) {
      *why = "not a " + f[1] + "-bit hexadecimal value: " + f[i];
      return false;
    }
    s->values.push_back(v);
  }
  return true;
}

}  // namespace

bool LoadInitialValues(zt::sim::SimTarget& target, const std::string& text, std::string* error,
                       LoadedProgram* program) {
  std::vector<Symbol> parsed;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // Skipped lines still advance the number, so messages match the text as printed. Only a # in
    // the first column starts a comment.
    if (line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#') continue;
    Symbol s;
    std::string why;
    if (!ParseLine(line, &s, &why)) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    parsed.push_back(std::move(s));
  }
  // Every value's place is known before any is written.
  const std::uint32_t step = target.WordStep();
  std::vector<std::uint32_t> addresses;
  for (const Symbol& s : parsed) {
    const std::uint32_t a = *target.EvaluateExpression(s.expression);
    const std::uint64_t unit = s.width == 16 && target.ByteAddressed() ? 2 : step;
    // The sum is made in 64 bits, so it cannot wrap before the comparison. With a unit of 4, four
    // values from 0xFFFFFFF0 end at 0xFFFFFFFC and pass; a fifth would start at 0x100000000 and is
    // refused.
    if (!s.values.empty() && a + unit * (s.values.size() - 1) > 0xFFFFFFFFull) {
      *error = s.expression + ": its values would run past the end of the address space";
      return false;
    }
    addresses.push_back(a);
  }
  for (std::size_t k = 0; k < parsed.size(); ++k) {
    const Symbol& s = parsed[k];
    const std::uint32_t a = addresses[k];
    // The pointed-at symbol is looked up only now, after all the lines' own symbols, so this
    // lookup cannot come before theirs.
    if (!s.pointsAt.empty()) target.Poke(a, *target.EvaluateExpression(s.pointsAt));
    for (std::size_t i = 0; i < s.values.size(); ++i) {
      const std::uint32_t v = s.values[i], at = static_cast<std::uint32_t>(i);
      // On the byte family 16-bit values lie 2 apart: from 0x100 the third goes to 0x104. On the
      // word family each fills a word with its sign, so 0x8000 is stored as 0xFFFF8000.
      if (s.width == 32)
        target.Poke(a + at * step, v);
      else if (target.ByteAddressed())
        target.PokeHalf(a + at * 2, static_cast<std::uint16_t>(v));
      else
        target.Poke(a + at, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v))));
    }
  }
  // Filled only once everything is loaded; after a failure the caller's *program is as it was.
  if (program) {
    program->lines = parsed.size();
    program->symbols.clear();
    for (const Symbol& s : parsed) {
      program->symbols.insert(zt::devenv::ExpressionSymbol(s.expression));
      if (!s.pointsAt.empty()) program->symbols.insert(zt::devenv::ExpressionSymbol(s.pointsAt));
    }
  }
  return true;
}

std::string InitialValuesTool() {
  std::error_code ec;
  // The link names the running executable itself, so the tool is found whatever the working
  // directory; if it cannot be read, the current directory is used.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ((ec ? std::filesystem::path(".") : self.parent_path()) / "zt-initial-values").string();
}

bool RunInitialValuesTool(const std::string& tool, const std::string& system, std::string* text,
                          std::string* error) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends close on exec, but the copy made as descriptor 1 stays open, so the tool's
  // standard output goes into the pipe while its stderr remains this process's.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The tool takes signals as any program does, whatever this one blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> args = {tool, system};
  // argv points into the strings of args, which must stay alive and unchanged until the spawn
  // returns.
  std::vector<char*> argv = {args[0].data(), args[1].data(), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, tool.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    *error = "cannot start " + tool + ": " + std::strerror(spawned);
    return false;
  }
  text->clear();
  char buffer[65536];
  // Reading to the end comes before waiting: a tool with more output than the pipe holds would
  // block on its write and never exit. The end is seen only because this process has closed its
  // own write end.
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) text->append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Output from a tool that failed is still in *text, so callers must go by the result.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = tool + " could not read " + system +
             (WIFEXITED(status) ? " (it ended with " + std::to_string(WEXITSTATUS(status)) + ")" : " (it was killed)");
    return false;
  }
  return true;
}

}  // namespace zt::simapp
