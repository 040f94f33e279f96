/*
 * Keeps the route table and dispatches requests against it. Patterns are split into segments when
 * added, with a count of their literal segments; a request path is split the same way, each
 * segment percent-decoded, and matched on segment count, with literals equal and parameters
 * matching anything. Among matches for the method, the one with most literals wins, while matches
 * under other methods only feed the 405 Allow header. dispatch() turns every exception into an
 * error answer.
 */
#include "http/router.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace lumo::server::http {

// Empty segments are dropped, so "/a//b/" and "a/b" both give {"a","b"} and "/" gives none.
std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        const auto end = path.find('/', i);
        out.emplace_back(path.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
        if (end == std::string_view::npos) break;
        i = end;
    }
    return out;
}

void Router::add(std::string method, const std::string& pattern, Handler handler, Lane lane) {
    Route route{std::move(method), splitPath(pattern), 0, std::move(handler), lane};
    for (const auto& s : route.segments)
        if (s.empty() || s[0] != ':') ++route.literals;
    // Two handlers for one request would leave the first one silently in charge.
    for (const auto& other : _routes) {
        if (other.method != route.method || other.segments.size() != route.segments.size()) continue;
        bool same = true;
        // Patterns clash when every literal agrees and parameters sit in the same places, whatever
        // their names: "/a/:id" and "/a/:x" clash, "/a/:id" and "/a/b" do not, since the literal
        // wins at match time.
        for (std::size_t i = 0; i < route.segments.size() && same; ++i) {
            const auto& a = other.segments[i];
            const auto& b = route.segments[i];
            const bool aParam = !a.empty() && a[0] == ':';
            const bool bParam = !b.empty() && b[0] == ':';
            same = aParam == bParam && (aParam || a == b);
        }
        if (same) throw std::logic_error(route.method + " " + pattern + " is registered twice");
    }
    _routes.push_back(std::move(route));
}

const Router::Route* Router::match(const std::vector<std::string>& segments, const std::string& method,
                                   std::set<std::string>* allowed) const {
    const Route* best = nullptr;
    for (const auto& route : _routes) {
        if (route.segments.size() != segments.size()) continue;
        bool matches = true;
        for (std::size_t i = 0; i < segments.size() && matches; ++i) {
            const auto& s = route.segments[i];
            matches = (!s.empty() && s[0] == ':') || s == segments[i];
        }
        if (!matches) continue;
        if (route.method != method) {
            if (allowed) allowed->insert(route.method);
            continue;
        }
        // On equal literal counts the earlier route stays: "/a/:x/c" and "/a/b/:y" both match
        // "/a/b/c" with two literals, and the one added first wins.
        if (!best || route.literals > best->literals) best = &route;
    }
    return best;
}

std::vector<std::string> Router::routeNames() const {
    std::vector<std::string> out;
    out.reserve(_routes.size());
    for (const auto& r : _routes) {
        std::string name = r.method + " ";
        for (const auto& s : r.segments) name += "/" + s;
        if (r.segments.empty()) name += "/";
        out.push_back(std::move(name));
    }
    return out;
}

Lane Router::laneOf(const Request& request) const {
    std::vector<std::string> segments;
    for (const auto& raw : splitPath(request.path)) {
        auto decoded = percentDecode(raw, false);
        // A path with a malformed escape cannot be dispatched (dispatch answers 400), so the
        // default lane is given for it.
        if (!decoded) return Lane::http;
        segments.push_back(std::move(*decoded));
    }
    const Route* route = match(segments, request.method, nullptr);
    return route ? route->lane : Lane::http;
}

bool Router::uses(Lane lane) const {
    return std::any_of(_routes.begin(), _routes.end(), [lane](const Route& r) { return r.lane == lane; });
}

Response Router::dispatch(Request& request, const std::function<void(const std::string&)>& internalError) const {
    try {
        std::vector<std::string> segments;
        for (const auto& raw : splitPath(request.path)) {
            auto decoded = percentDecode(raw, false);
            if (!decoded) throw BadRequest();
            segments.push_back(std::move(*decoded));
        }
        std::set<std::string> allowed;
        const Route* best = match(segments, request.method, &allowed);
        if (!best) {
            // No route under any method has this path: 404. Otherwise the answer is 405, with the
            // other methods, sorted by std::set, joined as "GET, POST".
            if (allowed.empty()) return Response::error(404, "not_found");
            auto r = Response::error(405, "method_not_allowed");
            std::string allow;
            for (const auto& m : allowed) allow += (allow.empty() ? "" : ", ") + m;
            r.headers.emplace_back("Allow", allow);
            return r;
        }
        // The index is the route's position in _routes, the same order routeNames() lists.
        request.route = static_cast<int>(best - _routes.data());
        request.params.clear();
        for (std::size_t i = 0; i < segments.size(); ++i)
            if (best->segments[i][0] == ':') request.params.emplace_back(best->segments[i].substr(1), segments[i]);
        return best->handler(request);
    } catch (const HttpError& e) {
        return Response::error(e);
    } catch (const Json::exception&) {
        // Reading a member of the wrong type.
        return Response::error(400, "bad_request");
    } catch (const std::exception& e) {
        if (internalError) internalError(e.what());
        return Response::error(500, "internal");
    } catch (...) {
        if (internalError) internalError("unknown exception");
        return Response::error(500, "internal");
    }
}

}  // namespace lumo::server::http
