#pragma once
// Routes by method and path pattern ("/v1/srs/:id/review"). A literal segment wins over
// a parameter; a path known under another method is 405, an unknown one 404.

#include <functional>
#include <string>
#include <vector>

#include "http/message.h"

namespace lumo::server::http {

using Handler = std::function<Response(const Request&)>;

class Router {
public:
    void add(std::string method, const std::string& pattern, Handler handler);
    void get(const std::string& p, Handler h) { add("GET", p, std::move(h)); }
    void post(const std::string& p, Handler h) { add("POST", p, std::move(h)); }
    void put(const std::string& p, Handler h) { add("PUT", p, std::move(h)); }
    void patch(const std::string& p, Handler h) { add("PATCH", p, std::move(h)); }
    void del(const std::string& p, Handler h) { add("DELETE", p, std::move(h)); }

    // Finds the route, fills request.params and runs the handler; every failure becomes
    // an {"error": code} answer. `internalError` receives unexpected exceptions' texts.
    Response dispatch(Request& request, const std::function<void(const std::string&)>& internalError) const;

private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;  // ":name" for a parameter
        int literals = 0;
        Handler handler;
    };
    std::vector<Route> _routes;
};

std::vector<std::string> splitPath(std::string_view path);

}  // namespace lumo::server::http
