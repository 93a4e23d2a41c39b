#pragma once
// Standard input on the null device while the object lives, as when a program
// is started without a console.
namespace vorlo::testing {

class NullStdin {
  public:
    NullStdin();  // throws std::runtime_error when the null device cannot be opened
    ~NullStdin();
    NullStdin(const NullStdin&) = delete;
    NullStdin& operator=(const NullStdin&) = delete;

  private:
    int saved_;  // a duplicate of the descriptor 0 it replaced
};

}  // namespace vorlo::testing
