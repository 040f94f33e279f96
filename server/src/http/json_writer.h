#pragma once
// JSON written straight into an answer's buffer, for lists where building a document of
// small objects first cost more than the query. Keys are written as given: callers put them
// in the order nlohmann::json would (sorted), so both forms give the same bytes. Text that is
// not UTF-8 is written with U+FFFD in place of the bad bytes, as the documents' dump does.

#include <cstring>
#include <string>
#include <string_view>

namespace lumo::server::http {

class JsonWriter {
public:
    explicit JsonWriter(std::size_t expectedBytes = 256) { _buffer.resize(expectedBytes); }

    JsonWriter& beginObject() { return open('{'); }
    JsonWriter& endObject() { return close('}'); }
    JsonWriter& beginArray() { return open('['); }
    JsonWriter& endArray() { return close(']'); }
    // Member names are our own (plain ASCII letters), so they are written without escaping.
    JsonWriter& key(std::string_view name) {
        char* o = room(name.size() + 4);
        if (_needComma) *o++ = ',';
        *o++ = '"';
        std::memcpy(o, name.data(), name.size());
        o += name.size();
        *o++ = '"';
        *o++ = ':';
        _used = static_cast<std::size_t>(o - _buffer.data());
        _needComma = false;
        return *this;
    }
    JsonWriter& string(std::string_view text);
    JsonWriter& number(long long value);
    JsonWriter& boolean(bool value);
    JsonWriter& null();

    // What was written; the writer is spent.
    std::string take() && {
        _buffer.resize(_used);
        return std::move(_buffer);
    }

private:
    // n writable bytes at the end of what is written (the buffer grows by doubling; bytes are
    // written through a pointer, which cost far less than appending piece by piece).
    char* room(std::size_t n) {
        if (_used + n > _buffer.size()) grow(n);
        return _buffer.data() + _used;
    }
    void grow(std::size_t n);
    JsonWriter& open(char c) {
        char* o = room(2);
        if (_needComma) *o++ = ',';
        *o++ = c;
        _used = static_cast<std::size_t>(o - _buffer.data());
        _needComma = false;
        return *this;
    }
    JsonWriter& close(char c) {
        *room(1) = c;
        ++_used;
        _needComma = true;
        return *this;
    }
    void raw(std::string_view text);

    std::string _buffer;
    std::size_t _used = 0;
    bool _needComma = false;
};

}  // namespace lumo::server::http
