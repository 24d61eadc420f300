// Sole owner of one file descriptor: closed when the owner goes, on every way out.
#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace ombrel {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes now; the error that close reported, 0 when none. A write-back failure shows up here.
  int close() {
    int err = fd_ >= 0 && ::close(fd_) != 0 ? errno : 0;
    fd_ = -1;
    return err;
  }

 private:
  int fd_;
};

}  // namespace ombrel
