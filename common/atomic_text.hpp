#pragma once
// A text shared between threads as one atomic value: readers get a whole
// text, writers replace it whole. No lock is held by callers.
#include <atomic>
#include <memory>
#include <string>

namespace vorlo {

class AtomicText {
  public:
    AtomicText() : value_(std::make_shared<const std::string>()) {}
    explicit AtomicText(std::string text)
        : value_(std::make_shared<const std::string>(std::move(text))) {}

    std::string load() const { return *value_.load(std::memory_order_acquire); }
    void store(std::string text) {
        value_.store(std::make_shared<const std::string>(std::move(text)),
                     std::memory_order_release);
    }

  private:
    std::atomic<std::shared_ptr<const std::string>> value_;
};

}  // namespace vorlo
