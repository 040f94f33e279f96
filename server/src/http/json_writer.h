#pragma once
// JSON written straight into an answer's buffer, for lists where building a document of
// small objects first cost more than the query. Keys are written as given: callers put them
// in the order nlohmann::json would (sorted), so both forms give the same bytes. Text that is
// not UTF-8 is written with U+FFFD in place of the bad bytes, as the documents' dump does.

#include <string>
#include <string_view>

namespace lumo::server::http {

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : _out(out) {}

    JsonWriter& beginObject() { return open('{'); }
    JsonWriter& endObject() { return close('}'); }
    JsonWriter& beginArray() { return open('['); }
    JsonWriter& endArray() { return close(']'); }
    JsonWriter& key(std::string_view name);
    JsonWriter& string(std::string_view text);
    JsonWriter& number(long long value);
    JsonWriter& boolean(bool value);
    JsonWriter& null();

private:
    JsonWriter& open(char c);
    JsonWriter& close(char c);
    void separate();
    void quoted(std::string_view text);

    std::string& _out;
    bool _needComma = false;
};

}  // namespace lumo::server::http
