// The reference for the HTTP load runs: a bare RESTinio server on the same threads that
// answers every request with one fixed body (a file read at start), so the run shows what the
// HTTP layer alone costs for an answer of that size.
//   bench_http_reference PORT BODY_FILE [THREADS]
#include <restinio/all.hpp>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: bench_http_reference PORT BODY_FILE [THREADS]\n";
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << argv[2] << "\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    const std::size_t threads = argc > 3 ? std::stoul(argv[3]) : 4;

    using Traits = restinio::traits_t<restinio::asio_timer_manager_t, restinio::null_logger_t>;
    restinio::run(restinio::on_thread_pool<Traits>(threads)
                      .address("127.0.0.1")
                      .port(port)
                      .request_handler([&body](auto req) {
                          return req->create_response()
                              .append_header(restinio::http_field::content_type, "application/json; charset=utf-8")
                              .set_body(body)
                              .done();
                      }));
    return 0;
}
