// The outcome of an operation that can fail: success, or a message.
//
// The lowest floor of the program: it includes nothing of it, so any part
// (storage, the endpoints, the news) can report with it.
#pragma once

#include <string>
#include <utility>

namespace mirvalet {

class Status {
 public:
  Status() = default;  // success
  static Status error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  // The failure's text; empty on success.
  const std::string& message() const { return message_; }

 private:
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}
  bool failed_ = false;
  std::string message_;
};

}  // namespace mirvalet
