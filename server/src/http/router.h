#pragma once
// Routes by method and path pattern ("/v1/srs/:id/review"). A literal segment wins over
// a parameter; a path known under another method is 405, an unknown one 404.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "http/message.h"

namespace lumo::server::http {

using Handler = std::function<Response(const Request&)>;

// Where a route's handler runs: on the HTTP threads; on the server's small bounded pool for
// CPU-heavy work (password hashing), so that a flood of it cannot hold up other requests; or
// on a larger pool for routes that wait on an outside service (translation engines, a
// language model), so that a slow service holds up only the requests that need it.
enum class Lane { http, heavy, remote };

class Router {
public:
    void add(std::string method, const std::string& pattern, Handler handler, Lane lane = Lane::http);
    void get(const std::string& p, Handler h) { add("GET", p, std::move(h)); }
    void post(const std::string& p, Handler h, Lane lane = Lane::http) { add("POST", p, std::move(h), lane); }
    void put(const std::string& p, Handler h) { add("PUT", p, std::move(h)); }
    void patch(const std::string& p, Handler h) { add("PATCH", p, std::move(h)); }
    void del(const std::string& p, Handler h) { add("DELETE", p, std::move(h)); }

    // Finds the route, fills request.params and runs the handler; every failure becomes
    // an {"error": code} answer. `internalError` receives unexpected exceptions' texts.
    Response dispatch(Request& request, const std::function<void(const std::string&)>& internalError) const;
    // The lane of the route dispatch() would run; Lane::http when none matches.
    Lane laneOf(const Request& request) const;
    // Whether any route runs on `lane` (its pool is only started then).
    bool uses(Lane lane) const;
    // "GET /v1/srs/:id/review", in registration order: the index is Request::route.
    std::vector<std::string> routeNames() const;

private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;  // ":name" for a parameter
        int literals = 0;
        Handler handler;
        Lane lane = Lane::http;
    };
    // The best route for the decoded segments and method; the methods the path allows otherwise.
    const Route* match(const std::vector<std::string>& segments, const std::string& method,
                       std::set<std::string>* allowed) const;
    std::vector<Route> _routes;
};

std::vector<std::string> splitPath(std::string_view path);

}  // namespace lumo::server::http
