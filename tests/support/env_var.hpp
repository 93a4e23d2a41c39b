#pragma once
// Environment variables for tests on every system. The programs read them with
// std::getenv; these change the C library's copy that getenv reads.
#include <optional>
#include <string>

namespace vorlo::testing {

// Sets NAME to VALUE. On Windows an empty VALUE removes the variable: the C
// library there holds no empty variables. Throws std::runtime_error on failure.
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);
// The value of NAME, nullopt when it is not set.
std::optional<std::string> get_env(const std::string& name);

// Sets NAME (or removes it, for nullopt) and puts back the value it had before
// when the object goes.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace vorlo::testing
