#pragma once
// A tray that records what the agent asks of it.
#include <string>
#include <vector>

#include "agent/config/tray_host.hpp"

namespace vorlo::agent {

class FakeTray final : public TrayHost {
  public:
    void set_title(const std::string& title) override { titles.push_back(title); }
    void request_menu_refresh() override { ++refreshes; }

    std::vector<std::string> titles;
    int refreshes = 0;
};

}  // namespace vorlo::agent
