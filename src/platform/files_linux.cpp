#include "platform/system_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace mirvalet::platform {

namespace {

// strerror_r comes in a GNU form (returns the text) and an XSI form (fills
// the buffer); these overloads accept whichever the C library declares.
[[maybe_unused]] const char* pickText(const char* result, const char*) { return result; }
[[maybe_unused]] const char* pickText(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}

bool fail(int code, std::string* error) {
  if (error != nullptr) {
    char buffer[256] = {};
    *error = pickText(strerror_r(code, buffer, sizeof buffer), buffer);
  }
  return false;
}

// Closes the descriptor when it goes out of scope, unless released.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void release() { fd_ = -1; }
  // Closes now and reports the result (a deferred write error shows here).
  int close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Closes descriptors on a thread of its own, in the order given; inline
// when no thread can be had. The thread's state is never destroyed, so a
// process may end normally while the thread waits.
void closeLater(int fd) {
  struct Closer {
    std::mutex mutex;
    std::condition_variable more;
    std::deque<int> queue;
    bool running = false;
  };
  static Closer* const closer = new Closer;
  std::unique_lock<std::mutex> lock(closer->mutex);
  if (!closer->running) {
    try {
      std::thread([] {
        std::unique_lock<std::mutex> held(closer->mutex);
        for (;;) {
          closer->more.wait(held, [] { return !closer->queue.empty(); });
          const int next = closer->queue.front();
          closer->queue.pop_front();
          held.unlock();
          ::close(next);
          held.lock();
        }
      }).detach();
      closer->running = true;
    } catch (const std::system_error&) {
      lock.unlock();
      ::close(fd);
      return;
    }
  }
  closer->queue.push_back(fd);
  lock.unlock();
  closer->more.notify_one();
}

std::string parentOf(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  size_t slash = path.find_last_of('/', end);
  if (slash == std::string::npos) return ".";
  size_t keep = path.find_last_not_of('/', slash);
  return keep == std::string::npos ? "/" : path.substr(0, keep + 1);
}

// This account and the system's: the owners whose files and folders the
// program opens.
bool trustedOwner(uid_t uid) { return uid == ::geteuid() || uid == 0; }

// Opens `path` to read, never through a symbolic link at `path`, and only a
// plain file of a trusted owner (the check made on the descriptor opened);
// non-blocking, so that a pipe under the name cannot hold the open. On
// kRead `*fd` is the open descriptor and `*st` describes it.
ReadOutcome openToRead(const std::string& path, int* fd, struct stat* st, std::string* error) {
  const int opened = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0) {
    const int code = errno;
    struct stat link;
    if (code == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return ReadOutcome::kIsLink;
    }
    fail(code, error);
    return ReadOutcome::kFailed;
  }
  Fd held(opened);
  if (::fstat(opened, st) != 0) {
    fail(errno, error);
    return ReadOutcome::kFailed;
  }
  if (!trustedOwner(st->st_uid)) return ReadOutcome::kOtherOwner;
  if (!S_ISREG(st->st_mode)) {
    fail(S_ISDIR(st->st_mode) ? EISDIR : EINVAL, error);
    return ReadOutcome::kFailed;
  }
  *fd = opened;
  held.release();
  return ReadOutcome::kRead;
}

// Whether others may swap what the folder `st` describes holds: another
// account owns it, or it lets others write in it without the sticky bit
// (which keeps each entry to its owner), the group counted as others unless
// it is this account's own.
bool openToOthers(const struct stat& st) {
  if (!trustedOwner(st.st_uid)) return true;
  if ((st.st_mode & S_ISVTX) != 0) return false;
  if ((st.st_mode & S_IWOTH) != 0) return true;
  return (st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getegid();
}

// The first folder above `path` that is open to others, or "" when none is.
// The path is resolved first, so that the folders checked are those the
// links above it lead to.
std::string openParentOf(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string folder = resolved;
  ::free(resolved);
  while (folder != "/") {
    folder = parentOf(folder);
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || openToOthers(st)) return folder;
  }
  return "";
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the entries of the folder `path` durable. A file system that cannot
// flush a folder (some answer EINVAL) leaves it to its own journal, so a
// failure is not reported.
void flushFolder(const std::string& path) {
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

bool makeFoldersWith(const std::string& path, mode_t mode, std::string* error) {
  if (path.empty()) return fail(ENOENT, error);
  if (isFolder(path)) return true;
  std::string parent = parentOf(path);
  if (parent != path && !makeFoldersWith(parent, mode, error)) return false;
  if (::mkdir(path.c_str(), mode) == 0) {
    flushFolder(parent);  // else a power cut could take the folder and all put in it
    return true;
  }
  int code = errno;
  if (code == EEXIST) {
    if (isFolder(path)) return true;  // made by someone else meanwhile
    code = ENOTDIR;
  }
  return fail(code, error);
}

bool writeToFd(Fd& fd, std::string_view bytes, std::string* error, FileStamp* stamp = nullptr) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno, error);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail(errno, error);
  if (stamp != nullptr) {
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return fail(errno, error);
    *stamp = stampOfStat(st);
  }
  if (fd.close() != 0) return fail(errno, error);
  return true;
}

bool writeFlushedWith(const std::string& path, std::string_view bytes, bool ownerOnly,
                      std::string* error) {
  // Emptied only once the file opened is known to be a plain one of a
  // trusted owner; non-blocking, so that a pipe under the name cannot hold
  // the open.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
               ownerOnly ? 0600 : 0644));
  if (fd.get() < 0) return fail(errno, error);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(errno, error);
  if (!trustedOwner(st.st_uid)) return fail(EPERM, error);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL, error);
  if (::ftruncate(fd.get(), 0) != 0) return fail(errno, error);
  // A file left by an earlier version may be readable by others.
  if (ownerOnly && ::fchmod(fd.get(), 0600) != 0) return fail(errno, error);
  return writeToFd(fd, bytes, error);
}

}  // namespace

bool SystemFiles::makeFolders(const std::string& path, std::string* error) {
  return makeFoldersWith(path, 0755, error);
}

bool SystemFiles::makePrivateFolders(const std::string& path, std::string* error) {
  if (!makeFoldersWith(path, 0700, error)) return false;
  ::chmod(path.c_str(), 0700);  // also one that an earlier version made 0755
  return true;
}

bool SystemFiles::writeFlushed(const std::string& path, std::string_view bytes, std::string* error) {
  return writeFlushedWith(path, bytes, false, error);
}

bool SystemFiles::writePrivateFlushed(const std::string& path, std::string_view bytes, std::string* error) {
  return writeFlushedWith(path, bytes, true, error);
}

bool SystemFiles::writeNewPrivateFlushed(const std::string& path, std::string_view bytes, FileStamp* stamp,
                                         std::string* error) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(errno, error);
  if (writeToFd(fd, bytes, error, stamp)) return true;
  ::unlink(path.c_str());  // ours: made by the open above
  return false;
}

OwnFolder SystemFiles::makeOwnFolder(const std::string& path, std::string* error) {
  if (!makeFoldersWith(path, 0700, error)) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return OwnFolder::kIsLink;
    return OwnFolder::kFailed;
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    fail(errno, error);
    return OwnFolder::kFailed;
  }
  if (S_ISLNK(st.st_mode)) return OwnFolder::kIsLink;
  if (!S_ISDIR(st.st_mode)) {
    fail(ENOTDIR, error);
    return OwnFolder::kFailed;
  }
  if (st.st_uid != ::geteuid()) return OwnFolder::kOtherOwner;
  if (std::string parent = openParentOf(path); !parent.empty()) {
    if (error != nullptr) *error = parent;
    return OwnFolder::kOpenParent;
  }
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    fail(errno, error);
    return OwnFolder::kFailed;
  }
  return OwnFolder::kReady;
}

bool SystemFiles::replaceFile(const std::string& from, const std::string& to, std::string* error) {
  // The file replaced is freed at its last close, which for a large one
  // (its cached pages dropped, its blocks given back) takes milliseconds:
  // held open across the rename, it is freed on the closer's thread after
  // the rename is durable rather than inside the rename. Non-blocking, so
  // that nothing put under the name (a pipe) can hold this open.
  const int replaced = ::open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int code = errno;
    if (replaced >= 0) ::close(replaced);
    return fail(code, error);
  }
  // Make the new directory entry durable. The rename has happened and readers
  // see the new file.
  flushFolder(parentOf(to));
  // Only now: freeing it meanwhile would have made the folder's flush wait
  // for that too.
  if (replaced >= 0) closeLater(replaced);
  return true;
}

Exchange SystemFiles::exchangeFiles(const std::string& from, const std::string& to, std::string* error) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    flushFolder(parentOf(to));
    return Exchange::kDone;
  }
  const int code = errno;
  if (code == EINVAL || code == ENOSYS || code == ENOTSUP) return Exchange::kUnsupported;
  struct stat st;
  if (code == ENOENT && ::lstat(from.c_str(), &st) == 0) return Exchange::kNoTarget;
  fail(code, error);
  return Exchange::kFailed;
}

CreateOutcome SystemFiles::renameNew(const std::string& from, const std::string& to, std::string* error) {
  int code = 0;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    flushFolder(parentOf(to));
    return CreateOutcome::kCreated;
  }
  code = errno;
  if (code == EINVAL || code == ENOSYS || code == ENOTSUP) {
    // No such rename here: a second name made exclusively, then the first
    // one dropped, which ends the same.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      flushFolder(parentOf(to));
      return CreateOutcome::kCreated;
    }
    code = errno;
  }
  if (code == EEXIST) return CreateOutcome::kExists;
  fail(code, error);
  return CreateOutcome::kFailed;
}

CreateOutcome SystemFiles::createExclusive(const std::string& path, std::string* error) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() >= 0) return CreateOutcome::kCreated;
  if (errno == EEXIST) return CreateOutcome::kExists;
  fail(errno, error);
  return CreateOutcome::kFailed;
}

CreateOutcome SystemFiles::createFolder(const std::string& path, std::string* error) {
  if (::mkdir(path.c_str(), 0755) == 0) return CreateOutcome::kCreated;
  if (errno == EEXIST) return CreateOutcome::kExists;
  fail(errno, error);
  return CreateOutcome::kFailed;
}

ReadOutcome SystemFiles::readWhole(const std::string& path, std::string* out, std::string* error) {
  const size_t start = out->size();
  int opened = -1;
  struct stat st;
  if (ReadOutcome open = openToRead(path, &opened, &st, error); open != ReadOutcome::kRead) return open;
  Fd fd(opened);
  // Room for the whole file and one byte more, so that the read meeting the
  // end needs no growth; a file that grows meanwhile grows geometrically.
  size_t room = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536;
  out->resize(start + room);
  size_t have = start;
  for (;;) {
    if (have == out->size()) out->resize(have + std::max<size_t>(65536, have - start));
    ssize_t n = ::read(fd.get(), out->data() + have, out->size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      out->resize(start);
      fail(code, error);
      return ReadOutcome::kFailed;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  out->resize(have);
  return ReadOutcome::kRead;
}

ReadOutcome SystemFiles::readPieces(const std::string& path,
                                    const std::function<void(std::string_view)>& each,
                                    std::string* error) {
  int opened = -1;
  struct stat st;
  if (ReadOutcome open = openToRead(path, &opened, &st, error); open != ReadOutcome::kRead) return open;
  Fd fd(opened);
  std::vector<char> buffer(kPiece);
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, error);
      return ReadOutcome::kFailed;
    }
    if (n == 0) return ReadOutcome::kRead;
    each(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
}

ReadOutcome SystemFiles::readEnds(const std::string& path, size_t headBytes, size_t tailBytes,
                                  FileEnds* out, std::string* error) {
  int opened = -1;
  struct stat st;
  if (ReadOutcome open = openToRead(path, &opened, &st, error); open != ReadOutcome::kRead) return open;
  Fd fd(opened);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  auto readAt = [&](uint64_t at, size_t n, std::string* into) {
    into->assign(n, '\0');
    size_t have = 0;
    while (have < n) {
      ssize_t got = ::pread(fd.get(), into->data() + have, n - have, static_cast<off_t>(at + have));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail(errno, error);
      if (got == 0) break;  // cut short meanwhile
      have += static_cast<size_t>(got);
    }
    into->resize(have);
    return true;
  };
  const size_t head = static_cast<size_t>(std::min<uint64_t>(size, headBytes));
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(size, tailBytes));
  if (!readAt(0, head, &out->head) || !readAt(size - tail, tail, &out->tail)) return ReadOutcome::kFailed;
  out->size = size;
  return ReadOutcome::kRead;
}

Files& systemFiles() {
  // Never destroyed: a thread still saving while the process ends finds it.
  static SystemFiles* const files = new SystemFiles;
  return *files;
}

}  // namespace mirvalet::platform
