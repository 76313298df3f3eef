#include "platform/platform.h"

#include <algorithm>

namespace mirvalet::platform {

namespace {

bool hasBlank(const std::string& text) { return text.find_first_of(" \t") != std::string::npos; }

// One argument as the C runtime reads it back: backslashes are literal unless
// they stand before a double quote, where each pair yields one backslash and
// an odd one makes the quote literal.
void appendArgument(std::string& line, const std::string& arg) {
  const bool quote = arg.empty() || hasBlank(arg);
  if (quote) line += '"';
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  // Before the closing quote the backslashes must be doubled, or the last
  // one would escape it.
  line.append(quote ? backslashes * 2 : backslashes, '\\');
  if (quote) line += '"';
}

// The program part of a command line: quoted when it holds a blank. A
// Windows path holds no double quote, so quoting alone keeps it whole.
void appendProgram(std::string& line, const std::string& program) {
  if (program.empty() || hasBlank(program)) {
    line += '"';
    line += program;
    line += '"';
  } else {
    line += program;
  }
}

}  // namespace

std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line;
  // The runtime reads the program name up to the next blank, or between
  // quotes, without treating backslashes specially.
  appendProgram(line, program);
  for (const std::string& arg : args) {
    line += ' ';
    appendArgument(line, arg);
  }
  return line;
}

std::string explorerSelectLine(const std::string& explorer, const std::string& path) {
  std::string line;
  appendProgram(line, explorer);
  std::string native = path;
  std::replace(native.begin(), native.end(), '/', '\\');
  // Explorer reads the quoted text as the path, commas and blanks included.
  line += " /select,\"" + native + "\"";
  return line;
}

}  // namespace mirvalet::platform
