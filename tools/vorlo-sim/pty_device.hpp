#pragma once
// One emulated device port: a pseudo-terminal whose slave side the programs open as
// their serial port, while the emulator reads and writes the master side.
#include <string>

namespace vorlo::sim {

class PtyDevice {
  public:
    // Creates the pair with the slave in raw mode (8 bits, no echo, no line editing);
    // keeps the master (non-blocking) and closes the slave, so that the first program to
    // open the slave is its only user. Throws std::runtime_error.
    PtyDevice();
    ~PtyDevice();  // closes the master: a program holding the slave sees a hang-up
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    int master() const { return master_; }
    const std::string& slave_path() const { return slave_path_; }

    // Drops whatever is queued in both directions. Called when the slave's user has gone,
    // so that the next user does not read replies meant for the last one (a real device's
    // port loses them on close as well).
    void flush();

  private:
    int master_ = -1;
    std::string slave_path_;
};

// Makes `link` a symlink to `target`, replacing what is there in one step.
void point_link(const std::string& link, const std::string& target);
// Removes `link` when it is still a symlink to `target` (anything else there is left alone).
void remove_link(const std::string& link, const std::string& target);

}  // namespace vorlo::sim
