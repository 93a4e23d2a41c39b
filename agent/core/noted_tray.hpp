#pragma once
// A tray whose title (tooltip) carries a second line after every title the
// agent sets, e.g. where the log file is. The menu stays as it is.
#include <string>
#include <utility>

#include "agent/config/tray_host.hpp"

namespace vorlo::agent {

// "title" alone without a note, else "title\nnote".
inline std::string noted_title(const std::string& title, const std::string& note) {
    return note.empty() ? title : title + "\n" + note;
}

class NotedTray : public TrayHost {
  public:
    NotedTray(TrayHost& tray, std::string note) : tray_(tray), note_(std::move(note)) {}

    void set_title(const std::string& title) override {
        tray_.set_title(noted_title(title, note_));
    }
    void request_menu_refresh() override { tray_.request_menu_refresh(); }

  private:
    TrayHost& tray_;
    const std::string note_;
};

}  // namespace vorlo::agent
