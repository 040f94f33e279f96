#pragma once
// Terms that a class assignment or a vocabulary lesson puts into a learner's wordbook and
// review queue.

#include <soci/soci.h>

#include <string>
#include <vector>

#include "classes/test_form.h"
#include "core/clock.h"

namespace lumo::server::classes {

struct Term {
    std::string term;
    std::string meaningVi;
    std::string example;
};

std::vector<Term> parseTerms(const Json& list, const std::string& where);
Json termsToJson(const std::vector<Term>& terms);
std::vector<Term> termsFromJson(const Json& j);

// Adds the words the learner does not have yet (their own meaning of a word they saved stays).
// Works in the caller's transaction.
void addToWordbook(soci::session& s, long long user, const std::vector<Term>& terms, const std::string& sourceType,
                   Millis now);

}  // namespace lumo::server::classes
