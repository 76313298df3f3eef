#include "platform/platform.h"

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

}  // namespace

std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line;
  // The runtime reads the program name up to the next blank, or between
  // quotes, without treating backslashes specially; a Windows path holds no
  // double quote, so quoting alone keeps it whole.
  if (program.empty() || hasBlank(program)) {
    line += '"';
    line += program;
    line += '"';
  } else {
    line += program;
  }
  for (const std::string& arg : args) {
    line += ' ';
    appendArgument(line, arg);
  }
  return line;
}

}  // namespace mirvalet::platform
