#!/usr/bin/env python3
"""Checks course, class and test files before the server or a teacher command loads them.

Usage: check-course-files.py PATH...
  A PATH is a file or a folder. A folder is searched for courses/*.json and classes/*.json
  (the layout of server/data); a file is recognised by its keys: a course has "chapters", a
  class has "code", a test has "questions". YAML files (.yaml, .yml) are read when PyYAML is
  installed.

Every problem is printed as "file: where: what"; the exit status is 1 when there was any.
"""

import datetime
import json
import os
import re
import sys

LEVELS = {"beginner", "intermediate", "advanced"}
LESSON_TYPES = {"reading", "vocab", "video", "quiz"}
TEST_TYPES = {"quiz", "placement", "exit"}
VOICES = {"man", "woman", "narrator"}
KINDS = {"mcq", "truefalse", "fill", "open"}

COURSE_KEYS = {"id", "title", "subtitle", "level", "durationText", "description", "outcomes", "chapters"}
COURSE_REQUIRED = {"id", "title", "level", "chapters"}
CHAPTER_KEYS = {"title", "unlockAfterDays", "lessons"}
LESSON_KEYS = {"id", "title", "type", "body", "terms", "script", "url", "quizzes"}
TERM_KEYS = {"term", "meaningVi", "example"}
LINE_KEYS = {"voice", "text"}
TEST_KEYS = {"title", "type", "durationMin", "closesAt", "questions"}
CLASS_KEYS = {"name", "code", "capacity", "lectures", "assignments", "tests"}
LECTURE_KEYS = {"title", "body", "url"}
ASSIGNMENT_KEYS = {"title", "terms"}
QUESTION_KEYS = {
    "mcq": {"kind", "prompt", "options", "answer", "points", "feedback"},
    "truefalse": {"kind", "prompt", "answer", "points", "feedback"},
    "fill": {"kind", "prompt", "answers", "points", "feedback"},
    "open": {"kind", "prompt", "points", "minWords", "feedback"},
}
QUESTION_REQUIRED = {
    "mcq": {"prompt", "options", "answer", "points", "feedback"},
    "truefalse": {"prompt", "answer", "points", "feedback"},
    "fill": {"prompt", "answers", "points", "feedback"},
    "open": {"prompt", "points"},
}

COURSE_ID = re.compile(r"^[a-z0-9]+(-[a-z0-9]+)*$")
# Class codes are read aloud and typed from a board: no letters that pass for digits.
CLASS_CODE = re.compile(r"^[A-HJKMNP-Z2-9]{6,8}$")
CLOSES_AT = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2})?([+-]\d{2}:\d{2}|Z)$")
WEB_ADDRESS = re.compile(r"(https?://|www\.|\b[a-z0-9-]+\.(com|net|org|vn|io)\b)", re.IGNORECASE)
HTML_TAG = re.compile(r"</?[A-Za-z][A-Za-z0-9]*(\s[^>]*)?/?>")
MARKDOWN_LINE = re.compile(r"^(#{1,6}\s|\*\s|\+\s|>\s|```)")
MARKDOWN_INLINE = re.compile(r"(\*\*|`)")


class Report:
    def __init__(self):
        self.problems = []

    def add(self, file, where, what):
        self.problems.append(f"{file}: {where}: {what}")


def is_int(v):
    return isinstance(v, int) and not isinstance(v, bool)


def text(v):
    return isinstance(v, str) and v.strip() != ""


def fill_norm(s):
    return " ".join(s.split()).casefold()


class Checker:
    def __init__(self, report, bundled):
        self.r = report
        self.bundled = bundled  # bundled content may carry no web address at all
        self.lesson_ids = {}  # id -> file, over every course checked
        self.course_ids = {}
        self.file = ""

    def err(self, where, what):
        self.r.add(self.file, where, what)

    def keys(self, obj, where, allowed, required):
        if not isinstance(obj, dict):
            self.err(where, "phải là một đối tượng (object)")
            return False
        for k in sorted(set(obj) - allowed):
            self.err(where, f"khóa không hợp lệ '{k}'")
        for k in sorted(required - set(obj)):
            self.err(where, f"thiếu khóa '{k}'")
        return True

    def need_text(self, obj, key, where):
        if key in obj and not text(obj[key]):
            self.err(f"{where}.{key}", "phải là chuỗi không rỗng")

    def opt_text(self, obj, key, where):
        if key in obj and not isinstance(obj[key], str):
            self.err(f"{where}.{key}", "phải là chuỗi")

    def body(self, value, where):
        if not isinstance(value, str):
            self.err(where, "phải là chuỗi")
            return
        if HTML_TAG.search(value):
            self.err(where, "không được chứa thẻ HTML")
        for n, line in enumerate(value.split("\n"), 1):
            if MARKDOWN_LINE.match(line) or MARKDOWN_INLINE.search(line):
                self.err(where, f"dòng {n}: chỉ dùng văn bản thường và dòng '- ' cho danh sách")

    def no_address(self, value, where):
        if isinstance(value, str):
            if self.bundled and WEB_ADDRESS.search(value):
                self.err(where, "nội dung đóng gói không được chứa địa chỉ web")
        elif isinstance(value, dict):
            for k, v in value.items():
                self.no_address(v, f"{where}.{k}")
        elif isinstance(value, list):
            for i, v in enumerate(value):
                self.no_address(v, f"{where}[{i}]")

    def terms(self, terms, where, example_required):
        if not isinstance(terms, list) or not terms:
            self.err(where, "phải là danh sách từ không rỗng")
            return
        seen = set()
        for i, t in enumerate(terms):
            w = f"{where}[{i}]"
            req = {"term", "meaningVi"} | ({"example"} if example_required else set())
            if not self.keys(t, w, TERM_KEYS, req):
                continue
            self.need_text(t, "term", w)
            self.need_text(t, "meaningVi", w)
            if example_required:
                self.need_text(t, "example", w)
            else:
                self.opt_text(t, "example", w)
            if text(t.get("term")):
                key = t["term"].strip().casefold()
                if key in seen:
                    self.err(w, f"từ '{t['term']}' bị lặp")
                seen.add(key)

    # --- tests -------------------------------------------------------------------------

    def test(self, t, where, in_lesson=False):
        if not self.keys(t, where, TEST_KEYS, {"title", "type", "questions"}):
            return
        self.need_text(t, "title", where)
        if "type" in t and t["type"] not in TEST_TYPES:
            self.err(f"{where}.type", f"phải là một trong {sorted(TEST_TYPES)}")
        if "durationMin" in t and not (is_int(t["durationMin"]) and t["durationMin"] > 0):
            self.err(f"{where}.durationMin", "phải là số nguyên dương (phút)")
        if "closesAt" in t:
            if in_lesson:
                self.err(f"{where}.closesAt", "bài kiểm tra trong bài học không có hạn đóng")
            else:
                self.closes_at(t["closesAt"], f"{where}.closesAt")
        qs = t.get("questions")
        if "questions" in t and (not isinstance(qs, list) or not qs):
            self.err(f"{where}.questions", "phải là danh sách câu hỏi không rỗng")
            return
        for i, q in enumerate(qs or []):
            self.question(q, f"{where}.questions[{i}]")

    def closes_at(self, v, where):
        if isinstance(v, datetime.datetime):
            # YAML reads an unquoted timestamp as a date and time; only its offset can be missing.
            if v.tzinfo is None:
                self.err(where, "thiếu múi giờ, ví dụ 2027-01-31T23:59:00+07:00")
            return
        if not isinstance(v, str) or not CLOSES_AT.match(v):
            self.err(where, "phải là thời điểm ISO 8601 có múi giờ, ví dụ 2027-01-31T23:59:00+07:00")
            return
        try:
            datetime.datetime.fromisoformat(v.replace("Z", "+00:00"))
        except ValueError:
            self.err(where, "ngày giờ không tồn tại")

    def question(self, q, where):
        if not isinstance(q, dict):
            self.err(where, "phải là một đối tượng (object)")
            return
        kind = q.get("kind")
        if kind not in KINDS:
            self.err(f"{where}.kind", f"phải là một trong {sorted(KINDS)}")
            return
        self.keys(q, where, QUESTION_KEYS[kind], QUESTION_REQUIRED[kind])
        self.need_text(q, "prompt", where)
        if "points" in q and not (is_int(q["points"]) and q["points"] > 0):
            self.err(f"{where}.points", "phải là số nguyên dương")
        if kind != "open":
            self.need_text(q, "feedback", where)
        else:
            self.opt_text(q, "feedback", where)
        if kind == "mcq":
            opts = q.get("options")
            if "options" in q:
                if not isinstance(opts, list) or not 2 <= len(opts) <= 5 or not all(text(o) for o in opts):
                    self.err(f"{where}.options", "phải có 2–5 phương án, mỗi phương án là chuỗi không rỗng")
                    opts = None
                elif len({o.strip().casefold() for o in opts}) != len(opts):
                    self.err(f"{where}.options", "có phương án trùng nhau")
            if "answer" in q:
                a = q["answer"]
                if not is_int(a):
                    self.err(f"{where}.answer", "phải là chỉ số (số nguyên) của phương án đúng")
                elif isinstance(opts, list) and not 0 <= a < len(opts):
                    self.err(f"{where}.answer", f"chỉ số {a} nằm ngoài 0–{len(opts) - 1}")
        elif kind == "truefalse":
            if "answer" in q and not isinstance(q["answer"], bool):
                self.err(f"{where}.answer", "phải là true hoặc false")
        elif kind == "fill":
            ans = q.get("answers")
            if "answers" in q:
                if not isinstance(ans, list) or not ans or not all(text(a) for a in ans):
                    self.err(f"{where}.answers", "phải là danh sách đáp án không rỗng")
                elif len({fill_norm(a) for a in ans}) != len(ans):
                    self.err(f"{where}.answers", "có đáp án trùng nhau (so sánh không phân biệt hoa thường)")
        elif kind == "open":
            if "minWords" in q and not (is_int(q["minWords"]) and q["minWords"] > 0):
                self.err(f"{where}.minWords", "phải là số nguyên dương")

    # --- courses -----------------------------------------------------------------------

    def course(self, c, stem=None):
        if not self.keys(c, "course", COURSE_KEYS, COURSE_REQUIRED):
            return
        cid = c.get("id")
        if not isinstance(cid, str) or not COURSE_ID.match(cid):
            self.err("course.id", "chỉ gồm chữ thường, số và dấu '-' (ví dụ giao-tiep-a2)")
            cid = None
        elif stem is not None and cid != stem:
            self.err("course.id", f"phải trùng tên tệp ('{stem}')")
        if cid is not None:
            if cid in self.course_ids:
                self.err("course.id", f"'{cid}' đã dùng trong {self.course_ids[cid]}")
            else:
                self.course_ids[cid] = self.file
        for k in ("title", "subtitle", "durationText", "description"):
            self.need_text(c, k, "course")
        if "level" in c and c["level"] not in LEVELS:
            self.err("course.level", f"phải là một trong {sorted(LEVELS)}")
        if "outcomes" in c and (not isinstance(c["outcomes"], list) or not all(text(o) for o in c["outcomes"])):
            self.err("course.outcomes", "phải là danh sách chuỗi không rỗng")
        if "description" in c:
            self.body(c["description"], "course.description")
        chapters = c.get("chapters")
        if "chapters" in c and (not isinstance(chapters, list) or not chapters):
            self.err("course.chapters", "phải là danh sách chương không rỗng")
            return
        for ci, ch in enumerate(chapters or [], 1):
            self.chapter(ch, cid, ci)

    def chapter(self, ch, cid, ci):
        where = f"chapters[{ci - 1}]"
        if not self.keys(ch, where, CHAPTER_KEYS, {"title", "lessons"}):
            return
        self.need_text(ch, "title", where)
        if "unlockAfterDays" in ch and not (is_int(ch["unlockAfterDays"]) and ch["unlockAfterDays"] >= 0):
            self.err(f"{where}.unlockAfterDays", "phải là số nguyên không âm")
        lessons = ch.get("lessons")
        if "lessons" in ch and (not isinstance(lessons, list) or not lessons):
            self.err(f"{where}.lessons", "phải là danh sách bài học không rỗng")
            return
        for li, lesson in enumerate(lessons or [], 1):
            self.lesson(lesson, cid, ci, li, f"{where}.lessons[{li - 1}]")

    def lesson(self, l, cid, ci, li, where):
        if not self.keys(l, where, LESSON_KEYS, {"id", "title", "type"}):
            return
        lid = l.get("id")
        if cid is not None and lid != f"{cid}-{ci}-{li}":
            self.err(f"{where}.id", f"phải là '{cid}-{ci}-{li}' (mã khóa-chương-bài)")
        if isinstance(lid, str):
            if lid in self.lesson_ids:
                self.err(f"{where}.id", f"'{lid}' đã dùng trong {self.lesson_ids[lid]}")
            else:
                self.lesson_ids[lid] = self.file
        self.need_text(l, "title", where)
        kind = l.get("type")
        if kind not in LESSON_TYPES:
            self.err(f"{where}.type", f"phải là một trong {sorted(LESSON_TYPES)}")
        if "body" in l:
            self.body(l["body"], f"{where}.body")
        if kind == "vocab":
            if "terms" not in l:
                self.err(where, "bài từ vựng cần 'terms'")
            else:
                # Our own courses give every word an example; a teacher may leave it out.
                self.terms(l["terms"], f"{where}.terms", example_required=self.bundled)
        elif "terms" in l:
            self.err(f"{where}.terms", "chỉ bài 'vocab' mới có 'terms'")
        if kind == "video":
            if "script" not in l and "url" not in l:
                self.err(where, "bài video cần 'script' hoặc 'url'")
            if self.bundled and "url" in l:
                self.err(f"{where}.url", "khóa học đóng gói chỉ dùng 'script', không dùng 'url'")
            if "url" in l and not text(l["url"]):
                self.err(f"{where}.url", "phải là chuỗi không rỗng")
            if "script" in l:
                self.script(l["script"], f"{where}.script")
        else:
            for k in ("script", "url"):
                if k in l:
                    self.err(f"{where}.{k}", "chỉ bài 'video' mới có '" + k + "'")
        if "quizzes" in l:
            qz = l["quizzes"]
            if not isinstance(qz, list) or (kind == "quiz" and not qz):
                self.err(f"{where}.quizzes", "phải là danh sách bài kiểm tra")
            else:
                for qi, t in enumerate(qz):
                    self.test(t, f"{where}.quizzes[{qi}]", in_lesson=True)
        elif kind == "quiz":
            self.err(where, "bài 'quiz' cần ít nhất một bài trong 'quizzes'")

    def script(self, lines, where):
        if not isinstance(lines, list) or not lines:
            self.err(where, "phải là danh sách câu thoại không rỗng")
            return
        for i, line in enumerate(lines):
            w = f"{where}[{i}]"
            if not self.keys(line, w, LINE_KEYS, LINE_KEYS):
                continue
            if line.get("voice") not in VOICES:
                self.err(f"{w}.voice", f"phải là một trong {sorted(VOICES)}")
            self.need_text(line, "text", w)

    # --- classes -----------------------------------------------------------------------

    def klass(self, k):
        if not self.keys(k, "class", CLASS_KEYS, {"name", "code"}):
            return
        self.need_text(k, "name", "class")
        if "code" in k and not (isinstance(k["code"], str) and CLASS_CODE.match(k["code"])):
            self.err("class.code", "6–8 chữ in hoa hoặc số, không dùng I, L, O, 0, 1")
        if "capacity" in k and not (is_int(k["capacity"]) and k["capacity"] > 0):
            self.err("class.capacity", "phải là số nguyên dương")
        for i, lec in enumerate(self.list_of(k, "lectures")):
            w = f"lectures[{i}]"
            if self.keys(lec, w, LECTURE_KEYS, {"title"}):
                self.need_text(lec, "title", w)
                if "body" in lec:
                    self.body(lec["body"], f"{w}.body")
                self.opt_text(lec, "url", w)
        for i, a in enumerate(self.list_of(k, "assignments")):
            w = f"assignments[{i}]"
            if self.keys(a, w, ASSIGNMENT_KEYS, ASSIGNMENT_KEYS):
                self.need_text(a, "title", w)
                self.terms(a["terms"], f"{w}.terms", example_required=False)
        for i, t in enumerate(self.list_of(k, "tests")):
            self.test(t, f"tests[{i}]")

    def list_of(self, obj, key):
        v = obj.get(key, [])
        if not isinstance(v, list):
            self.err(key, "phải là danh sách")
            return []
        return v

    # --- files -------------------------------------------------------------------------

    def document(self, doc, stem=None):
        """Checks one parsed document; its kind is told by its keys."""
        if isinstance(doc, dict) and "chapters" in doc:
            self.course(doc, stem)
        elif isinstance(doc, dict) and "code" in doc:
            self.klass(doc)
        elif isinstance(doc, dict) and "questions" in doc:
            self.test(doc, "test")
        else:
            self.err("(gốc)", "không nhận ra loại tệp: khóa học cần 'chapters', lớp cần 'code', bài kiểm tra cần 'questions'")
            return
        self.no_address(doc, "(gốc)")

    def path(self, path):
        self.file = path
        try:
            with open(path, encoding="utf-8") as f:
                raw = f.read()
        except (OSError, UnicodeDecodeError) as e:
            self.err("(tệp)", f"không đọc được: {e}")
            return
        try:
            if path.endswith((".yaml", ".yml")):
                import yaml  # only the teacher's own files come as YAML
                doc = yaml.safe_load(raw)
            else:
                doc = json.loads(raw)
        except ImportError:
            self.err("(tệp)", "cần PyYAML để đọc YAML")
            return
        except Exception as e:  # json.JSONDecodeError or yaml.YAMLError
            self.err("(tệp)", f"không phân tích được: {e}")
            return
        stem = os.path.splitext(os.path.basename(path))[0]
        in_courses = os.path.basename(os.path.dirname(os.path.abspath(path))) == "courses"
        self.document(doc, stem if in_courses else None)


def collect(paths):
    files = []
    for p in paths:
        if os.path.isdir(p):
            for sub in ("courses", "classes"):
                d = os.path.join(p, sub)
                if os.path.isdir(d):
                    files += sorted(os.path.join(d, n) for n in os.listdir(d) if n.endswith(".json"))
        else:
            files.append(p)
    return files


def main(argv):
    args = argv[1:]
    bundled = True
    if args and args[0] == "--teacher":
        # A teacher's own file may point at a video of their own.
        bundled = False
        args = args[1:]
    if not args:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    report = Report()
    checker = Checker(report, bundled)
    files = collect(args)
    if not files:
        print("Không tìm thấy tệp nào để kiểm tra.", file=sys.stderr)
        return 1
    for f in files:
        checker.path(f)
    for p in report.problems:
        print(p)
    if report.problems:
        print(f"{len(report.problems)} lỗi trong {len(files)} tệp.", file=sys.stderr)
        return 1
    print(f"{len(files)} tệp hợp lệ.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
