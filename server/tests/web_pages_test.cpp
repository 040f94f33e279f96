/*
 * Serves a temporary share folder through the test server and checks what comes out. Only plain
 * files of a known type inside share/web are returned, with type, cache and nosniff headers.
 * Dotfiles, unknown extensions, symlinks, directories, encoded traversal and missing names all
 * answer 404. configure fills the folder and points shareDir at it, and TearDown removes it after
 * the base teardown. contentTypeFor is also checked on names directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_server.h"
#include "web/routes.h"

using namespace lumo::server;
namespace fs = std::filesystem;

namespace {

// Creates any missing parent directories, then writes the text byte for byte.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A share folder of its own: a page and its parts, plus things that must never be served.
class WebPagesTest : public test::ServerTest {
protected:
    void configure(AppConfig& config) override {
        // The process id and test name keep runs and tests from sharing one folder.
        _share = fs::temp_directory_path() / ("lumo-web-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(_share);
        write(_share / "web" / "game.html", "<!doctype html><title>Trò chơi</title>");
        write(_share / "web" / "game.js", "console.log(1);");
        write(_share / "web" / "words.json", "{\"words\": []}");
        write(_share / "web" / ".env.json", "{\"secret\": 1}");
        write(_share / "web" / "notes.md", "# not served");
        write(_share / "secret.txt", "outside the web folder");
        // A directory named like a JSON file and a symlink leading out of the folder must both be
        // refused.
        fs::create_directories(_share / "web" / "sub.json");
        fs::create_symlink(_share / "secret.txt", _share / "web" / "link.txt");
        config.shareDir = _share;
    }
    void TearDown() override {
        test::ServerTest::TearDown();
        fs::remove_all(_share);
    }
    fs::path _share;
};

TEST_F(WebPagesTest, ServesFilesOfTheWebFolderWithTheirTypeAndNoToken) {
    struct Case {
        const char* path;
        const char* type;
        const char* body;
    };
    for (const auto& c : {Case{"/lumo/web/game.html", "text/html; charset=utf-8", "<!doctype html><title>Trò chơi</title>"},
                          Case{"/lumo/web/game.js", "text/javascript; charset=utf-8", "console.log(1);"},
                          Case{"/lumo/web/words.json", "application/json; charset=utf-8", "{\"words\": []}"}}) {
        SCOPED_TRACE(c.path);
        const auto r = client().get(c.path);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("content-type"), c.type);
        EXPECT_EQ(r.body, c.body);
        EXPECT_NE(r.header("cache-control"), "");
        EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
    }
}

TEST_F(WebPagesTest, RefusesEverythingButPlainFilesOfTheFolder) {
    // Percent-encoded dots, slashes and backslashes, a NUL byte, a plain "..", and the bare folder
    // must all give 404 without leaking either secret.
    for (const char* path : {"/lumo/web/..%2Fsecret.txt", "/lumo/web/%2e%2e%2fsecret.txt", "/lumo/web/..%5Csecret.txt",
                             "/lumo/web/.env.json", "/lumo/web/notes.md", "/lumo/web/link.txt", "/lumo/web/sub.json",
                             "/lumo/web/missing.html", "/lumo/web/game.html%00.txt", "/lumo/web/../secret.txt",
                             "/lumo/web/"}) {
        SCOPED_TRACE(path);
        const auto r = client().get(path);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.body.find("outside the web folder"), std::string::npos);
        EXPECT_EQ(r.body.find("secret\": 1"), std::string::npos);
    }
}

TEST(WebContentType, AcceptsOnlyPlainNamesOfKnownTypes) {
    EXPECT_EQ(web::contentTypeFor("aptis-ws.css"), "text/css; charset=utf-8");
    EXPECT_EQ(web::contentTypeFor("word_list.v2.json"), "application/json; charset=utf-8");
    // Rejected names: empty, starting with a dot or dash, double dots, path separators, spaces,
    // upper-case or unknown extensions, trailing suffixes, and non-ASCII letters.
    for (const char* name : {"", ".html", "..", "a..html", "-x.html", "a/b.html", "a\\b.html", "a b.html", "page.HTML",
                             "page.htm", "page.html.bak", "página.html"})
        EXPECT_FALSE(web::contentTypeFor(name)) << name;
}

}  // namespace
