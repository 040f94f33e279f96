#pragma once

#include <string>
#include <vector>

#include "app/app.h"

namespace lumo::server {

struct CommandLine {
    AppConfig config;
    bool admin = false;
    std::vector<std::string> adminArgs;
    bool teacher = false;
    std::vector<std::string> teacherArgs;
    bool help = false;
};

// Flags may come before or after "admin" / "teacher". Throws std::invalid_argument with a message.
CommandLine parseCommandLine(const std::vector<std::string>& args);
std::string commandLineUsage();

}  // namespace lumo::server
