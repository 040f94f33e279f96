/*
 * Parses request text as JSON under a nesting limit and reads typed members from an object body,
 * turning each parse error, excess depth, non-object body or wrongly typed member into BadRequest.
 * Absent and null members read alike: optional readers give nullopt or the fallback, required ones
 * throw.
 */
#include "http/json_body.h"

#include <cmath>

namespace lumo::server::http {

namespace {
struct TooDeep {};
}  // namespace

Json parseJson(std::string_view text) {
    // The parser itself keeps its nesting on the heap; the depth is checked as each
    // object or array opens, before anything deep is built.
    const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
        // Throwing from the callback stops the parse at the first open that is too deep; TooDeep
        // is not a Json::exception, hence its own catch below.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth)
            throw TooDeep{};
        return true;
    };
    try {
        return Json::parse(text, limitDepth);
    } catch (const Json::exception&) {
        throw BadRequest();
    } catch (const TooDeep&) {
        throw BadRequest();
    }
}

JsonBody::JsonBody(const Request& request) : _value(parseJson(request.body)) {
    if (!_value.is_object()) throw BadRequest();
}

JsonBody::JsonBody(Json value) : _value(std::move(value)) {
    if (!_value.is_object()) throw BadRequest();
}

std::string JsonBody::requiredString(const std::string& key) const {
    auto v = optionalString(key);
    if (!v) throw BadRequest();
    return *v;
}

std::optional<std::string> JsonBody::optionalString(const std::string& key) const {
    // An explicit null reads like a missing key, so {"k": null} and {} give the same result.
    if (!has(key) || isNull(key)) return std::nullopt;
    const auto& v = _value.at(key);
    if (!v.is_string()) throw BadRequest();
    return v.get<std::string>();
}

long long JsonBody::requiredInt(const std::string& key) const {
    auto v = optionalInt(key);
    if (!v) throw BadRequest();
    return *v;
}

std::optional<long long> JsonBody::optionalInt(const std::string& key) const {
    if (!has(key) || isNull(key)) return std::nullopt;
    const auto& v = _value.at(key);
    if (v.is_number_integer()) return v.get<long long>();
    // 5.0 is a whole number too; 5.5 is not.
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // A float passes only when it is finite, whole and below 9e15 in magnitude, so the cast to
        // long long is exact: 5.0 gives 5, while 5.5 and 1e20 are rejected.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9e15) return static_cast<long long>(d);
    }
    throw BadRequest();
}

bool JsonBody::optionalBool(const std::string& key, bool fallback) const {
    if (!has(key) || isNull(key)) return fallback;
    const auto& v = _value.at(key);
    if (!v.is_boolean()) throw BadRequest();
    return v.get<bool>();
}

}  // namespace lumo::server::http
