#pragma once
// Storage of saved words (vocab_items) and the review card each word gets.
// Works inside the caller's transaction; every query is scoped to one user.

#include "vocab/vocab_item.h"

#include <soci/soci.h>

#include <optional>
#include <utility>
#include <vector>

namespace lumo::server::db {
class Database;
}
namespace lumo::server::http {
class JsonWriter;
}

namespace lumo::server::vocab {

struct NewVocab {
    std::string term;  // already trimmed, not empty
    std::optional<std::string> ipa;
    std::optional<std::string> meaningVi;
    std::optional<std::string> sourceSentence;
    std::optional<std::string> examples;
    std::string sourceType;
};

class VocabRepository {
public:
    explicit VocabRepository(soci::session& s) : _s(s) {}

    // Newest first.
    std::vector<VocabItem> list(long long userId, int limit);
    std::optional<VocabItem> find(long long userId, long long id);
    // The user's items among `ids`, in the order of `ids`; unknown ids are skipped.
    std::vector<VocabItem> findMany(long long userId, const std::vector<long long>& ids);

    // Stores the word and its new review card, or, when the user already has the term,
    // stores nothing and returns the existing item with `second` = true.
    std::pair<VocabItem, bool> add(long long userId, const NewVocab& word, long long now);

    // Removes the word and its card; the review log keeps its rows without the card.
    // False when the user has no such word.
    bool remove(long long userId, long long id);

private:
    std::optional<VocabItem> findByKey(long long userId, const std::string& key);
    soci::session& _s;
};

// The user's newest `limit` words written into `out` as writeJson writes them; on SQLite read
// in place from a statement kept prepared (the wordbook's list is asked for on every start).
void writeNewest(db::Database& db, soci::session& s, http::JsonWriter& out, long long userId, int limit);

}  // namespace lumo::server::vocab
