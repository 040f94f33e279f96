/*
 * Stores and reads a user's saved words with SOCI and creates each new word's review card.
 * Single-row and id lookups bind columns through ItemRow, whose null indicators become empty
 * optionals, while list fetches all rows at once into column vectors. add checks for a duplicate
 * termKey before inserting and again through the unique key during the insert. writeNewest emits
 * the same JSON as writeJson: through list on PostgreSQL, or straight from a SQLite statement
 * otherwise.
 */
#include "vocab/vocab_repository.h"

#include "db/database.h"
#include "db/sqlite_query.h"
#include "http/json_writer.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace lumo::server::vocab {

namespace {

// ItemRow::bind and list bind their outputs in this order, and writeNewest's SQLite query repeats
// it, from column 0 (id) to column 7 (created_at).
const char* const kColumns =
    "id, term, ipa, meaning_vi, source_sentence, examples, source_type, created_at";

// Binds the output columns of kColumns for row-by-row fetching.
struct ItemRow {
    VocabItem item;
    // Indicators are set by each fetch; only i_ok turns into a value in take().
    soci::indicator ipa = soci::i_null, meaning = soci::i_null, sentence = soci::i_null, examples = soci::i_null;
    std::string ipaText, meaningText, sentenceText, examplesText;

    template <typename Stmt>
    void bind(Stmt& st) {
        st.exchange(soci::into(item.id));
        st.exchange(soci::into(item.term));
        st.exchange(soci::into(ipaText, ipa));
        st.exchange(soci::into(meaningText, meaning));
        st.exchange(soci::into(sentenceText, sentence));
        st.exchange(soci::into(examplesText, examples));
        st.exchange(soci::into(item.sourceType));
        st.exchange(soci::into(item.createdAt));
    }

    // Moves the fetched values out; the next fetch fills them again.
    VocabItem take() {
        VocabItem out = std::move(item);
        auto opt = [](soci::indicator ind, std::string& v) {
            return ind == soci::i_ok ? std::optional<std::string>(std::move(v)) : std::nullopt;
        };
        out.ipa = opt(ipa, ipaText);
        out.meaningVi = opt(meaning, meaningText);
        out.sourceSentence = opt(sentence, sentenceText);
        out.examples = opt(examples, examplesText);
        return out;
    }
};

// SOCI binds a null text through an indicator.
struct OptionalText {
    // A missing value is bound as an empty string with a null indicator, so the column stores
    // NULL.
    explicit OptionalText(const std::optional<std::string>& v) : text(v.value_or("")), ind(v ? soci::i_ok : soci::i_null) {}
    std::string text;
    soci::indicator ind;
};

}  // namespace

std::vector<VocabItem> VocabRepository::list(long long userId, int limit) {
    // Fetched in one go into columns: one round trip on PostgreSQL, where a prepared
    // statement read row by row costs three.
    const auto n = static_cast<std::size_t>(std::max(limit, 0));
    // Each vector's size sets how many rows the bulk fetch may take; SOCI shrinks the vectors to
    // the rows actually read.
    std::vector<long long> ids(n), created(n);
    std::vector<std::string> terms(n), ipas(n), meanings(n), sentences(n), examples(n), sources(n);
    std::vector<soci::indicator> ipaInd(n), meaningInd(n), sentenceInd(n), examplesInd(n);
    std::vector<VocabItem> items;
    if (n == 0) return items;
    _s << std::string("select ") + kColumns +
              " from vocab_items where user_id = :u order by created_at desc, id desc limit :n",
        soci::into(ids), soci::into(terms), soci::into(ipas, ipaInd), soci::into(meanings, meaningInd),
        soci::into(sentences, sentenceInd), soci::into(examples, examplesInd), soci::into(sources),
        soci::into(created), soci::use(userId), soci::use(limit);
    const auto opt = [](soci::indicator ind, std::string& v) {
        return ind == soci::i_ok ? std::optional<std::string>(std::move(v)) : std::nullopt;
    };
    // After the query, ids.size() is the number of rows read, at most the limit.
    items.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        VocabItem item;
        item.id = ids[i];
        item.term = std::move(terms[i]);
        item.ipa = opt(ipaInd[i], ipas[i]);
        item.meaningVi = opt(meaningInd[i], meanings[i]);
        item.sourceSentence = opt(sentenceInd[i], sentences[i]);
        item.examples = opt(examplesInd[i], examples[i]);
        item.sourceType = std::move(sources[i]);
        item.createdAt = created[i];
        items.push_back(std::move(item));
    }
    return items;
}

std::optional<VocabItem> VocabRepository::find(long long userId, long long id) {
    ItemRow row;
    soci::statement st(_s);
    st.alloc();
    st.prepare(std::string("select ") + kColumns + " from vocab_items where user_id = :u and id = :id");
    row.bind(st);
    st.exchange(soci::use(userId));
    st.exchange(soci::use(id));
    st.define_and_bind();
    // execute(true) also fetches the first row; false means this user has no word with that id.
    if (!st.execute(true)) return std::nullopt;
    return row.take();
}

std::vector<VocabItem> VocabRepository::findMany(long long userId, const std::vector<long long>& ids) {
    std::vector<VocabItem> found;
    if (ids.empty()) return found;
    // One placeholder per id: the values are still bound, never written into the SQL. The unary
    // plus keeps SQLite from walking all of the user's words through a user_id index instead
    // of looking up each id; the user is still checked on every row.
    std::string sql = std::string("select ") + kColumns + " from vocab_items where +user_id = :u and id in (";
    // Three ids give "in (:p0, :p1, :p2)".
    for (std::size_t i = 0; i < ids.size(); ++i) sql += (i ? ", :p" : ":p") + std::to_string(i);
    sql += ")";
    ItemRow row;
    soci::statement st(_s);
    st.alloc();
    st.prepare(sql);
    row.bind(st);
    st.exchange(soci::use(userId));
    // Values are bound in placeholder order: the user first, then each id.
    for (const auto& id : ids) st.exchange(soci::use(id));
    st.define_and_bind();
    // execute(false) only runs the statement; rows arrive through the fetch loop, and take() moves
    // each one out.
    st.execute(false);
    while (st.fetch()) found.push_back(row.take());
    std::vector<VocabItem> ordered;
    ordered.reserve(found.size());
    // Rows come back in no set order. This loop rebuilds the order of ids and skips any id that
    // has no row.
    for (long long id : ids) {
        auto it = std::find_if(found.begin(), found.end(), [&](const VocabItem& v) { return v.id == id; });
        if (it != found.end()) ordered.push_back(std::move(*it));
    }
    return ordered;
}

std::optional<VocabItem> VocabRepository::findByKey(long long userId, const std::string& key) {
    ItemRow row;
    soci::statement st(_s);
    st.alloc();
    // term_key holds termKey(term), as written by add.
    st.prepare(std::string("select ") + kColumns + " from vocab_items where user_id = :u and term_key = :k");
    row.bind(st);
    st.exchange(soci::use(userId));
    st.exchange(soci::use(key));
    st.define_and_bind();
    if (!st.execute(true)) return std::nullopt;
    return row.take();
}

std::pair<VocabItem, bool> VocabRepository::add(long long userId, const NewVocab& word, long long now) {
    // The key, not the raw term, decides duplicates: "  Apple " and "apple" give the same key.
    const std::string key = termKey(word.term);
    // An existing word is returned as it is, with true; the new word's fields are not stored.
    if (auto existing = findByKey(userId, key)) return {*existing, true};

    OptionalText ipa(word.ipa), meaning(word.meaningVi), sentence(word.sourceSentence), examples(word.examples);
    long long id = 0;
    // A concurrent save of the same term loses the race on the unique key and inserts nothing.
    _s << "insert into vocab_items (user_id, term, term_key, ipa, meaning_vi, source_sentence, examples, "
          "source_type, created_at) values (:u, :t, :k, :ipa, :m, :s, :e, :st, :c) "
          "on conflict (user_id, term_key) do nothing returning id",
        soci::use(userId), soci::use(word.term), soci::use(key), soci::use(ipa.text, ipa.ind),
        soci::use(meaning.text, meaning.ind), soci::use(sentence.text, sentence.ind),
        soci::use(examples.text, examples.ind), soci::use(word.sourceType), soci::use(now), soci::into(id);
    // No returned row means the insert hit the unique key, so the word saved in the meantime is
    // read and returned. If it cannot be found either, the save fails with an exception.
    if (!_s.got_data()) {
        if (auto existing = findByKey(userId, key)) return {*existing, true};
        throw std::runtime_error("vocab insert returned no id");
    }
    // A new card is due at once; it enters the queue through the daily limit of new cards.
    _s << "insert into srs_cards (vocab_id, user_id, state, due, created_at) values (:id, :u, 0, :d, :c)",
        soci::use(id), soci::use(userId), soci::use(now), soci::use(now);

    // The returned item is built from the input and the new id, without reading the row back.
    VocabItem item;
    item.id = id;
    item.term = word.term;
    item.ipa = word.ipa;
    item.meaningVi = word.meaningVi;
    item.sourceSentence = word.sourceSentence;
    item.examples = word.examples;
    item.sourceType = word.sourceType;
    item.createdAt = now;
    return {item, false};
}

bool VocabRepository::remove(long long userId, long long id) {
    // Log rows whose card_id matches are kept with a null card before the cards go. The word is
    // deleted last, after the card that refers to it by vocab_id.
    _s << "update srs_review_log set card_id = null where user_id = :u and card_id = :id", soci::use(userId),
        soci::use(id);
    _s << "delete from srs_cards where user_id = :u and vocab_id = :id", soci::use(userId), soci::use(id);
    soci::statement del = (_s.prepare << "delete from vocab_items where user_id = :u and id = :id",
                           soci::use(userId), soci::use(id));
    del.execute(true);
    // Only the count of deleted words decides the result: zero rows means the user has no such
    // word.
    return del.get_affected_rows() > 0;
}

void writeNewest(db::Database& db, soci::session& s, http::JsonWriter& out, long long userId, int limit) {
    // PostgreSQL goes through list's bulk fetch and writeJson; the SQLite path below must produce
    // exactly the same keys and values.
    if (db.isPostgres()) {
        for (const auto& item : VocabRepository(s).list(userId, limit)) writeJson(out, item);
        return;
    }
    db::SqliteQuery q(db, s,
                      "select id, term, ipa, meaning_vi, source_sentence, examples, source_type, created_at "
                      "from vocab_items where user_id = ?1 order by created_at desc, id desc limit ?2");
    q.bind(1, userId).bind(2, static_cast<long long>(limit));
    const auto optional = [&](const char* name, int column) {
        if (const auto value = q.optionalText(column)) out.key(name).string(*value);
    };
    // 24 bytes hold any long long in decimal: at most 19 digits plus a sign.
    char id[24];
    while (q.step()) {
        // writeJson's keys, in its order.
        out.beginObject();
        // Column numbers follow the select: 0 id, 1 term, 2 ipa, 3 meaning_vi, 4 source_sentence,
        // 5 examples, 6 source_type, 7 created_at.
        out.key("createdAt").number(q.integer(7));
        optional("examples", 5);
        // to_chars writes the id into the stack buffer without building a string; end marks where
        // its digits stop.
        const auto end = std::to_chars(id, id + sizeof id, q.integer(0)).ptr;
        out.key("id").string(std::string_view(id, static_cast<std::size_t>(end - id)));
        optional("ipa", 2);
        optional("meaningVi", 3);
        optional("sourceSentence", 4);
        out.key("sourceType").string(q.text(6));
        out.key("term").string(q.text(1));
        out.endObject();
    }
}

}  // namespace lumo::server::vocab
