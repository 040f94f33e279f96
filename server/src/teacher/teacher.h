#pragma once
// `lumo-server teacher --as EMAIL …`: a teacher's classes, materials, tests and courses from
// the command line. Every command checks that the account has the teacher role, and the class
// commands that the class is the teacher's own.

#include <ostream>
#include <string>
#include <vector>

#include "auth/service.h"
#include "core/clock.h"
#include "db/database.h"

namespace lumo::server::teacher {

// args: the words after "teacher". Returns the exit code: 0 done, 1 failed, 2 usage.
int run(const std::vector<std::string>& args, db::Database& db, auth::AuthService& auth, const Clock& clock,
        std::ostream& out, std::ostream& err);

std::string usage();

}  // namespace lumo::server::teacher
