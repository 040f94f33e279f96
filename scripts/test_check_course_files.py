#!/usr/bin/env python3
"""Tests of check-course-files.py: one small valid course, class and test, each broken one rule at
a time; and the examples of the teachers' guide, which must pass and read the same in JSON and YAML."""

import copy
import importlib.util
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("check", os.path.join(HERE, "check-course-files.py"))
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

GUIDE = os.path.join(HERE, "..", "docs", "teacher-files.md")

TEST = {
    "title": "Kiểm tra nhanh",
    "type": "quiz",
    "durationMin": 10,
    "closesAt": "2027-01-31T23:59:00+07:00",
    "questions": [
        {"kind": "mcq", "prompt": "I ___ a student.", "options": ["am", "is", "are"], "answer": 0,
         "points": 1, "feedback": "Chủ ngữ I đi với am."},
        {"kind": "truefalse", "prompt": "\"left\" là bên trái.", "answer": True, "points": 1,
         "feedback": "Đúng: left là trái."},
        {"kind": "fill", "prompt": "She ___ (go) to work.", "answers": ["goes"], "points": 1,
         "feedback": "Ngôi thứ ba số ít thêm -es."},
        {"kind": "open", "prompt": "Write two sentences about your day.", "points": 2, "minWords": 10},
    ],
}

COURSE = {
    "id": "mau",
    "title": "Khóa mẫu",
    "level": "beginner",
    "chapters": [{
        "title": "Chương 1",
        "lessons": [
            {"id": "mau-1-1", "title": "Đọc", "type": "reading", "body": "Đoạn một.\n\n- ý một\n- ý hai"},
            {"id": "mau-1-2", "title": "Từ", "type": "vocab", "body": "Từ mới.",
             "terms": [{"term": "nurse", "meaningVi": "y tá", "example": "She is a nurse."}]},
            {"id": "mau-1-3", "title": "Nghe", "type": "video", "body": "Nghe.",
             "script": [{"voice": "man", "text": "Hi."}, {"voice": "woman", "text": "Hello."}]},
            {"id": "mau-1-4", "title": "Kiểm tra", "type": "quiz", "body": "Làm bài.",
             "quizzes": [{k: v for k, v in TEST.items() if k != "closesAt"}]},
        ],
    }],
}

CLASS = {
    "name": "Lớp mẫu", "code": "ABCD2345", "capacity": 30,
    "lectures": [{"title": "Bài giảng 1", "body": "Nội dung.", "url": ""}],
    "assignments": [{"title": "Từ tuần 1", "terms": [{"term": "schedule", "meaningVi": "lịch trình"}]}],
    "tests": [TEST],
}


def problems(doc, bundled=True, stem=None):
    r = check.Report()
    c = check.Checker(r, bundled)
    c.file = "x"
    c.document(doc, stem)
    return r.problems


def mutated(doc, path, value=None, delete=False):
    doc = copy.deepcopy(doc)
    *head, last = path
    node = doc
    for k in head:
        node = node[k]
    if delete:
        del node[last]
    else:
        node[last] = value
    return doc


Q = ["questions"]
L = ["chapters", 0, "lessons"]

# (name, document, path, new value or DELETE, expected words in the one problem)
DELETE = object()
CASES = [
    ("mcq answer past the options", TEST, Q + [0, "answer"], 3, "nằm ngoài 0–2"),
    ("mcq answer given as text", TEST, Q + [0, "answer"], "0", "chỉ số"),
    ("mcq with one option", TEST, Q + [0, "options"], ["am"], "2–5"),
    ("mcq with six options", TEST, Q + [0, "options"], list("abcdef"), "2–5"),
    ("mcq options repeated", TEST, Q + [0, "options"], ["am", "Am ", "is"], "trùng"),
    ("truefalse answer as text", TEST, Q + [1, "answer"], "true", "true hoặc false"),
    ("fill without accepted answers", TEST, Q + [2, "answers"], [], "không rỗng"),
    ("fill answers equal once normalised", TEST, Q + [2, "answers"], ["goes", " GOES "], "trùng"),
    ("zero points", TEST, Q + [0, "points"], 0, "nguyên dương"),
    ("points as true", TEST, Q + [1, "points"], True, "nguyên dương"),
    ("points as a fraction", TEST, Q + [2, "points"], 1.5, "nguyên dương"),
    ("graded question without feedback", TEST, Q + [2, "feedback"], DELETE, "thiếu khóa 'feedback'"),
    ("unknown question kind", TEST, Q + [0, "kind"], "essay", "kind"),
    ("options on a fill question", TEST, Q + [2, "options"], ["a", "b"], "khóa không hợp lệ 'options'"),
    ("open question with minWords 0", TEST, Q + [3, "minWords"], 0, "nguyên dương"),
    ("unknown test type", TEST, ["type"], "midterm", "type"),
    ("closesAt without offset", TEST, ["closesAt"], "2027-01-31T23:59:00", "múi giờ"),
    ("closesAt on a day that does not exist", TEST, ["closesAt"], "2027-02-30T10:00:00+07:00", "không tồn tại"),
    ("no questions", TEST, Q, [], "không rỗng"),
    ("lesson id out of place", COURSE, L + [1, "id"], "mau-2-1", "mau-1-2"),
    ("unknown lesson type", COURSE, L + [0, "type"], "podcast", "type"),
    ("vocab without terms", COURSE, L + [1, "terms"], DELETE, "terms"),
    ("term without meaning", COURSE, L + [1, "terms", 0, "meaningVi"], " ", "không rỗng"),
    ("vocab term without example", COURSE, L + [1, "terms", 0, "example"], DELETE, "example"),
    ("script on a reading lesson", COURSE, L + [0, "script"], [{"voice": "man", "text": "Hi."}], "chỉ bài 'video'"),
    ("video with neither script nor url", COURSE, L + [2, "script"], DELETE, "'script' hoặc 'url'"),
    ("unknown voice", COURSE, L + [2, "script", 0, "voice"], "child", "voice"),
    ("quiz lesson without quizzes", COURSE, L + [3, "quizzes"], [], "quizzes"),
    ("quiz lesson quiz with a bad answer", COURSE, L + [3, "quizzes", 0, "questions", 0, "answer"], 9, "nằm ngoài"),
    ("closing time on a lesson quiz", COURSE, L + [3, "quizzes", 0, "closesAt"], "2027-01-31T23:59:00+07:00", "hạn đóng"),
    ("HTML in a body", COURSE, L + [0, "body"], "Xem <b>đây</b>.", "HTML"),
    ("Markdown heading in a body", COURSE, L + [0, "body"], "# Bài 1\nNội dung.", "văn bản thường"),
    ("web address in bundled content", COURSE, L + [0, "body"], "Xem thêm tại www.example.org.", "địa chỉ web"),
    ("bundled video with a url", COURSE, L + [2, "url"], "/media/a.mp4", "chỉ dùng 'script'"),
    ("unknown level", COURSE, ["level"], "A2", "level"),
    ("course id with capitals", COURSE, ["id"], "Mau", "chữ thường"),
    ("negative unlockAfterDays", COURSE, ["chapters", 0, "unlockAfterDays"], -1, "không âm"),
    ("unknown course key", COURSE, ["author"], "Lan", "khóa không hợp lệ 'author'"),
    ("class code with O and 0", CLASS, ["code"], "DEMO2027", "không dùng I, L, O"),
    ("class code too short", CLASS, ["code"], "ABCDE", "6–8"),
    ("zero capacity", CLASS, ["capacity"], 0, "nguyên dương"),
    ("assignment without terms", CLASS, ["assignments", 0, "terms"], [], "không rỗng"),
    ("repeated assignment term", CLASS, ["assignments", 0, "terms"],
     [{"term": "desk", "meaningVi": "bàn"}, {"term": "Desk", "meaningVi": "cái bàn"}], "bị lặp"),
    ("class test with a bad answer", CLASS, ["tests", 0, "questions", 1, "answer"], 1, "true hoặc false"),
]


class ValidFixtures(unittest.TestCase):
    def test_fixtures_pass(self):
        for name, doc in (("test", TEST), ("course", COURSE), ("class", CLASS)):
            with self.subTest(name):
                self.assertEqual(problems(doc), [])

    def test_course_id_must_match_file_name(self):
        self.assertEqual(len(problems(COURSE, stem="khac")), 1)

    def test_teacher_video_may_have_url(self):
        doc = mutated(COURSE, L + [2, "url"], "/media/bai-1.mp4")
        self.assertEqual(problems(doc, bundled=False), [])

    def test_unquoted_yaml_closing_time(self):
        import datetime
        aware = datetime.datetime(2027, 1, 31, 23, 59, tzinfo=datetime.timezone(datetime.timedelta(hours=7)))
        self.assertEqual(problems(mutated(TEST, ["closesAt"], aware)), [])
        self.assertEqual(len(problems(mutated(TEST, ["closesAt"], aware.replace(tzinfo=None)))), 1)

    def test_teacher_term_may_lack_example(self):
        doc = mutated(COURSE, L + [1, "terms", 0, "example"], delete=True)
        self.assertEqual(problems(doc, bundled=False), [])

    def test_ids_unique_over_courses(self):
        r = check.Report()
        c = check.Checker(r, True)
        c.document(COURSE)
        other = mutated(COURSE, ["title"], "Khóa khác")
        c.document(other)
        # the course id and each of its four lesson ids
        self.assertEqual(len(r.problems), 5)
        self.assertTrue(all("đã dùng" in p for p in r.problems))


class BrokenRules(unittest.TestCase):
    def test_each_rule(self):
        for name, doc, path, value, expected in CASES:
            with self.subTest(name):
                if value is DELETE:
                    broken = mutated(doc, path, delete=True)
                else:
                    broken = mutated(doc, path, value)
                got = problems(broken)
                self.assertEqual(len(got), 1, got)
                self.assertIn(expected, got[0])


class BundledFiles(unittest.TestCase):
    def test_bundled_content_passes(self):
        data = os.path.join(HERE, "..", "server", "data")
        r = check.Report()
        c = check.Checker(r, True)
        files = check.collect([data])
        self.assertTrue(any(f.endswith(os.path.join("classes", "demo.json")) for f in files))
        self.assertGreaterEqual(sum("courses" in f for f in files), 2)
        for f in files:
            c.path(f)
        self.assertEqual(r.problems, [])


class Guide(unittest.TestCase):
    def blocks(self, lang):
        with open(GUIDE, encoding="utf-8") as f:
            return re.findall(r"```" + lang + r"\n(.*?)```", f.read(), re.S)

    def test_examples_are_valid(self):
        import json
        blocks = self.blocks("json")
        self.assertGreaterEqual(len(blocks), 2)
        for b in blocks:
            with self.subTest(b[:40]):
                self.assertEqual(problems(json.loads(b), bundled=False), [])

    def test_yaml_examples_match_json(self):
        try:
            import yaml
        except ImportError:
            self.skipTest("PyYAML is not installed")
        import json
        js, ys = self.blocks("json"), self.blocks("yaml")
        self.assertEqual(len(js), len(ys))
        for j, y in zip(js, ys):
            with self.subTest(j[:40]):
                self.assertEqual(yaml.safe_load(y), json.loads(j))


if __name__ == "__main__":
    unittest.main()
