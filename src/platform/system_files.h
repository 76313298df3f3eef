// The system's Files, shared by the units that implement it (files_*.cpp,
// files_private_windows.cpp, names_*.cpp); everything else reaches it
// through systemFiles().
#pragma once

#include "platform/files.h"

#ifndef _WIN32
// Declared out here at global scope on purpose: if `struct stat` were first named inside the
// namespace, it would become a new type there and not the system's. A reference parameter needs no
// more than this declaration.
struct stat;
#endif

namespace mirvalet::platform {

#ifndef _WIN32
// The stamp of the file that `st` describes.
FileStamp stampOfStat(const struct stat& st);
#endif

// Declares no fields of its own, so a new method that needs to remember something between calls
// would be the first to bring in state and the question of threads. Each method overrides one of
// `Files`, so a signature changed there stops compiling here until both agree.
class SystemFiles final : public Files {
 public:
  bool makeFolders(const std::string& path, std::string* error) override;
  bool makePrivateFolders(const std::string& path, std::string* error) override;
  OwnFolder makeOwnFolder(const std::string& path, std::string* error) override;
  CreateOutcome createFolder(const std::string& path, std::string* error) override;
  bool writeFlushed(const std::string& path, std::string_view bytes, std::string* error) override;
  bool writePrivateFlushed(const std::string& path, std::string_view bytes, std::string* error) override;
  bool writeNewPrivateFlushed(const std::string& path, std::string_view bytes, FileStamp* stamp,
                              std::string* error) override;
  bool replaceFile(const std::string& from, const std::string& to, std::string* error) override;
  Exchange exchangeFiles(const std::string& from, const std::string& to, std::string* error) override;
  CreateOutcome renameNew(const std::string& from, const std::string& to, std::string* error) override;
  CreateOutcome createExclusive(const std::string& path, std::string* error) override;
  bool removeFileNamed(const std::string& path) override;
  ReadOutcome readWhole(const std::string& path, std::string* out, std::string* error) override;
  ReadOutcome readPieces(const std::string& path, const std::function<void(std::string_view)>& each,
                  std::string* error) override;
  ReadOutcome readEnds(const std::string& path, size_t headBytes, size_t tailBytes, FileEnds* out,
                std::string* error) override;
  bool nothingNamed(const std::string& path) override;
  // An empty optional is distinct from a size of 0, so test for a value before using the number.
  std::optional<uint64_t> sizeOfFile(const std::string& path) override;
  std::optional<FileStamp> stampOfFile(const std::string& path) override;
  // Here too, an empty list and no list are different answers.
  std::optional<std::vector<std::string>> namesIn(const std::string& folder) override;
};

}  // namespace mirvalet::platform
