/*
 * Stores the courses and demo class shipped with the server, going through readAll and the JSON
 * parser. Course files are handled in sorted name order. Each course id must equal its file stem,
 * and each course is upserted with the SHA-256 of its exact text. The demo class is skipped when
 * its stored bundle digest matches the file. Otherwise one db.write ensures the teacher, creates
 * or updates the class, records the digest and rewrites its content through replaceClassContent.
 * readContentFile turns YAML or JSON into the same Json through fromYaml.
 */
#include "courses/bundled_content.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "classes/test_store.h"
#include "core/crypto.h"
#include "courses/course_store.h"

namespace lumo::server::courses {

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened throws rather than reading as empty.
    if (!in) throw std::runtime_error(file.string() + ": cannot be read");
    std::ostringstream buf;
    buf << in.rdbuf();
    return std::move(buf).str();
}

// YAML scalars keep their type only when plain: a quoted "true" stays a text.
Json fromYaml(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined:
            return nullptr;
        case YAML::NodeType::Sequence: {
            Json out = Json::array();
            for (const auto& item : node) out.push_back(fromYaml(item));
            return out;
        }
        case YAML::NodeType::Map: {
            Json out = Json::object();
            // Map keys are read as strings.
            for (const auto& kv : node) out[kv.first.as<std::string>()] = fromYaml(kv.second);
            return out;
        }
        case YAML::NodeType::Scalar: {
            const std::string text = node.Scalar();
            // yaml-cpp tags quoted scalars "!", so a quoted "12" stays text.
            if (node.Tag() == "!") return text;  // quoted
            // Only these spellings are booleans; "yes" or "TRUE" stay text.
            if (text == "true" || text == "True") return true;
            if (text == "false" || text == "False") return false;
            if (text == "~" || text == "null") return nullptr;
            // Only digits with an optional leading minus are integers: "-5" becomes -5, while
            // "5-3", "-", "1.5" and values past the long long range stay text.
            if (!text.empty() && text.find_first_not_of("-0123456789") == std::string::npos &&
                text.find('-', 1) == std::string::npos && text != "-") {
                try {
                    return std::stoll(text);
                } catch (...) {
                }
            }
            return text;
        }
    }
    return nullptr;
}

long long demoTeacher(soci::session& s, Millis now) {
    const std::string email = kDemoTeacherEmail;
    // Repeated starts keep the same account. The select below finds its id whether it was just
    // made or already there.
    s << "insert into users (email, password_hash, is_teacher, created_at) values (:e, '!', 1, :n) "
         "on conflict (email) do nothing",
        soci::use(email), soci::use(now);
    long long id = 0;
    s << "select id from users where email = :e", soci::use(email), soci::into(id);
    const std::string name = "Giáo viên Lumo";
    // The profile is only inserted once, so later changes to it are kept.
    s << "insert into profiles (user_id, full_name, updated_at) values (:u, :n, :t) on conflict (user_id) do nothing",
        soci::use(id), soci::use(name), soci::use(now);
    return id;
}

}  // namespace

Json readContentFile(const fs::path& file) {
    const std::string text = readAll(file);
    const auto ext = file.extension().string();
    try {
        // The extension check is case-sensitive, so ".YAML" is parsed as JSON.
        if (ext == ".yaml" || ext == ".yml") return fromYaml(YAML::Load(text));
        return Json::parse(text);
    } catch (const YAML::Exception& e) {
        throw std::runtime_error(file.string() + ": not valid YAML (" + e.what() + ")");
    } catch (const Json::exception& e) {
        throw std::runtime_error(file.string() + ": not valid JSON (" + e.what() + ")");
    }
}

void replaceClassContent(soci::session& s, long long classId, const classes::ClassForm& form, Millis now) {
    classes::ClassStore store(s);
    // Lectures and assignments are replaced whole. Tests are upserted by position, and positions
    // at or past the new count are retired: with 5 stored tests and 3 in the form, positions 3 and
    // 4 are retired.
    store.clearLectures(classId);
    for (const auto& l : form.lectures) store.addLecture(classId, l, now);
    store.clearAssignments(classId);
    for (const auto& a : form.assignments) store.addAssignment(classId, a, now);
    classes::TestStore tests(s);
    for (std::size_t i = 0; i < form.tests.size(); ++i)
        tests.upsertClassTest(classId, static_cast<int>(i), form.tests[i], now);
    tests.retireClassTestsFrom(classId, static_cast<int>(form.tests.size()));
}

void loadBundledContent(db::Database& db, const fs::path& shareDir, Millis now) {
    std::vector<fs::path> files;
    std::error_code ec;
    // A missing courses directory is not an error; only .json files are taken.
    if (fs::is_directory(shareDir / "courses", ec))
        for (const auto& entry : fs::directory_iterator(shareDir / "courses"))
            if (entry.path().extension() == ".json") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const std::string text = readAll(file);
        try {
            const auto form = parseCourse(Json::parse(text), "course");
            if (form.id != file.stem().string()) throw classes::FormatError("course.id: must match the file name");
            // Each course has its own db.write, so courses before a bad file stay stored when it
            // throws. The digest covers the exact text, so a whitespace change counts as a change.
            db.write([&](soci::session& s) { CourseStore(s).upsert(form, std::nullopt, crypto::sha256Hex(text), now); });
        } catch (const Json::exception& e) {
            throw std::runtime_error(file.string() + ": not valid JSON (" + e.what() + ")");
        } catch (const classes::FormatError& e) {
            throw std::runtime_error(file.string() + ": " + e.what());
        }
    }

    const fs::path demo = shareDir / "classes" / "demo.json";
    // Without a demo file there is nothing more to do.
    if (!fs::is_regular_file(demo, ec)) return;
    const std::string text = readAll(demo);
    classes::ClassForm form;
    try {
        form = classes::parseClass(Json::parse(text), "class");
    } catch (const Json::exception& e) {
        throw std::runtime_error(demo.string() + ": not valid JSON (" + e.what() + ")");
    } catch (const classes::FormatError& e) {
        throw std::runtime_error(demo.string() + ": " + e.what());
    }
    if (form.code.empty()) throw std::runtime_error(demo.string() + ": class.code: the demo class needs its code");
    const std::string digest = crypto::sha256Hex(text);
    db.write([&](soci::session& s) {
        classes::ClassStore store(s);
        auto existing = store.findByBundle("demo");
        // An unchanged file returns before the teacher or class is touched.
        if (existing && store.bundleDigest(existing->id) == digest) return;
        const auto teacher = demoTeacher(s, now);
        long long id = 0;
        if (existing) {
            id = existing->id;
            // An existing class keeps its id and owner; its name, code and capacity are updated.
            store.update(id, form.name, form.code, form.capacity);
        } else {
            id = store.create(teacher, form.name, form.capacity, now, form.code).id;
        }
        // The digest and the content are written inside the same callback.
        store.setBundle(id, "demo", digest);
        replaceClassContent(s, id, form, now);
    });
}

}  // namespace lumo::server::courses
