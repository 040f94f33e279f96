#pragma once
// The exercise bank: JSON Lines files in <share>/exercises, one exercise a line, read and
// checked once at start. A bad line stops the server with its file and line number, so a
// broken exercise is never served.

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumo::server::content {

inline constexpr std::array<std::string_view, 5> kLevels{"A1", "A2", "B1", "B2", "C1"};
inline constexpr std::array<std::string_view, 5> kKinds{"grammar", "vocab", "order", "reading", "listening"};

bool isLevel(std::string_view text);
bool isKind(std::string_view text);

struct Exercise {
    std::string id;
    std::string level;  // "A1" … "C1"
    std::string skill;  // one of kKinds
    nlohmann::json record;  // the members a client reads, as served (audio address added later)
};

// Thrown with "<where>: <reason>".
class BankError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks one record and answers it as an Exercise; throws std::invalid_argument naming what
// is wrong (wrong answer index, an ordering sentence that is not 3–12 single words, …).
Exercise parseExercise(const nlohmann::json& record);

class ExerciseBank {
public:
    // Every *.jsonl file of dir in name order; a missing folder is an empty bank.
    static ExerciseBank loadFolder(const std::filesystem::path& dir);

    // One file's text. A file named <kind>_<level>.jsonl holds only exercises of that kind
    // and level. Blank lines and lines starting with # are skipped.
    void addText(std::string_view text, const std::string& source);
    void addFile(const std::filesystem::path& file);

    const std::vector<Exercise>& all() const { return _items; }
    const Exercise* find(std::string_view id) const;
    std::size_t size() const { return _items.size(); }

private:
    std::vector<Exercise> _items;
    std::unordered_map<std::string, std::size_t> _byId;
};

}  // namespace lumo::server::content
