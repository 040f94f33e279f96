#pragma once
// `lumo-server admin …`: account chores for operators and teachers.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "auth/service.h"

namespace lumo::server::admin {

// args: the words after "admin". readPassword asks for a password (never from argv).
// Returns the process exit code: 0 done, 1 failed, 2 usage.
int run(const std::vector<std::string>& args, auth::AuthService& auth,
        const std::function<std::string(const std::string& prompt)>& readPassword, std::ostream& out,
        std::ostream& err);

std::string usage();

}  // namespace lumo::server::admin
