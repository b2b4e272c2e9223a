#pragma once
// A growable ring of samples: append at the back, take from the front, drop the oldest.
#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace kestrom::voice_audio {

class SampleQueue {
 public:
  explicit SampleQueue(std::size_t capacity = 0) : buf_(std::max<std::size_t>(capacity, 1)) {}

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  void clear() { head_ = len_ = 0; }

  void push(float x) {
    if (len_ == buf_.size()) grow(len_ + 1);
    buf_[(head_ + len_) % buf_.size()] = x;
    ++len_;
  }
  void append(std::span<const float> xs) {
    if (len_ + xs.size() > buf_.size()) grow(len_ + xs.size());
    std::size_t at = (head_ + len_) % buf_.size();
    for (float x : xs) {
      buf_[at] = x;
      if (++at == buf_.size()) at = 0;
    }
    len_ += xs.size();
  }
  // The oldest sample; only when not empty.
  float pop() {
    float x = buf_[head_];
    if (++head_ == buf_.size()) head_ = 0;
    --len_;
    return x;
  }
  // Copies the oldest n samples out (n <= size()).
  void pop_into(std::span<float> out) {
    for (float& x : out) x = pop();
  }
  void drop(std::size_t n) {
    n = std::min(n, len_);
    head_ = (head_ + n) % buf_.size();
    len_ -= n;
  }
  // Drops the oldest samples until at most `keep` remain.
  void keep_newest(std::size_t keep) {
    if (len_ > keep) drop(len_ - keep);
  }

 private:
  void grow(std::size_t need) {
    std::size_t cap = buf_.size();
    while (cap < need) cap *= 2;
    std::vector<float> next(cap);
    for (std::size_t i = 0; i < len_; ++i) next[i] = buf_[(head_ + i) % buf_.size()];
    buf_ = std::move(next);
    head_ = 0;
  }

  std::vector<float> buf_;
  std::size_t head_ = 0;
  std::size_t len_ = 0;
};

}  // namespace kestrom::voice_audio
