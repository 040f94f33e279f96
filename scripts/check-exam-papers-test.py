#!/usr/bin/env python3
"""The paper checker finds each kind of fault: a good paper is broken one way at a time."""
import copy
import importlib.util
import json
import pathlib
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
loader_spec = importlib.util.spec_from_file_location("checker", HERE / "check-exam-papers.py")
checker = importlib.util.module_from_spec(loader_spec)
loader_spec.loader.exec_module(checker)
EXAMS = HERE.parent / "server" / "data" / "exams"


def questions(paper):
    return [q for s in paper["sections"] for p in s["parts"] for q in p["questions"]]


def listening_short(paper):
    return next(q for p in paper["sections"][0]["parts"] for q in p["questions"] if q["kind"] == "short")


def first_essay(paper):
    return next(q for q in questions(paper) if q["kind"] == "essay")


# (name, base paper, change, text the fault must contain)
CASES = [
    ("duplicate id", "toeic-01", lambda p: questions(p)[1].update(id=questions(p)[0]["id"]), "id used twice"),
    ("gap in numbering", "toeic-01", lambda p: questions(p)[4].update(id="toeic-01-q99"), "numbered through the paper"),
    ("key out of range", "toeic-01", lambda p: questions(p)[10].update(answer=4), "'answer' must be an option index"),
    ("key as text", "toeic-01", lambda p: questions(p)[10].update(answer="1"), "'answer' must be an option index"),
    ("five options", "toeic-01", lambda p: questions(p)[20]["options"].append("immediateness"), "3 or 4 options"),
    ("lettered options", "toeic-01", lambda p: questions(p)[20].update(options=["A. a", "B. b", "C. c"]), "carry their own letters"),
    ("no explanation", "toeic-01", lambda p: questions(p)[3].pop("explanationVi"), "'explanationVi' is missing"),
    ("explanation in English", "toeic-01", lambda p: questions(p)[3].update(explanationVi="Because B is right."), "must be Vietnamese"),
    ("audio on a reading part", "toeic-01", lambda p: p["sections"][1]["parts"][0].update(audio=[{"voice": "man", "text": "Hello."}]), "listening parts only"),
    ("listening without audio", "toeic-01", lambda p: p["sections"][0]["parts"][2].pop("audio"), "needs its 'audio'"),
    ("unknown voice", "toeic-01", lambda p: p["sections"][0]["parts"][2]["audio"][0].update(voice="child"), "is not one of"),
    ("clock time in figures", "toeic-01", lambda p: p["sections"][0]["parts"][2]["audio"][1].update(text="At 9:30."), "as it is spoken"),
    ("price in figures", "toeic-01", lambda p: p["sections"][0]["parts"][2]["audio"][1].update(text="It costs $12."), "as it is spoken"),
    ("key shown in the passage", "toeic-01", lambda p: p["sections"][1]["parts"][1].update(passage="Đáp án: A"), "gives a key away"),
    ("sections out of order", "ielts-01", lambda p: p["sections"].reverse(), "in that order"),
    ("grammar outside Aptis", "toeic-01", lambda p: p["sections"][1].update(skill="grammar"), "in that order"),
    ("too few questions", "toeic-01", lambda p: p["sections"][1]["parts"].clear(), "at least 30 are needed"),
    ("essay with a key", "ielts-01", lambda p: first_essay(p).update(answer=0), "has no 'answer'"),
    ("essay without length", "ielts-01", lambda p: first_essay(p).pop("targetWords"), "'targetWords' is missing"),
    ("unknown kind", "ielts-01", lambda p: questions(p)[0].update(kind="gapfill"), "is not one of"),
    ("listening gap readable", "ielts-01", lambda p: listening_short(p).update(prompt="Name: Thomas Brennan ______"), "can be read in the question"),
    ("answer longer than the limit", "ielts-01", lambda p: listening_short(p).update(answers=["Thomas James Brennan"]), "longer than maxWords"),
    ("empty accepted answers", "ielts-01", lambda p: listening_short(p).update(answers=[]), "non-empty list of texts"),
    ("truefalse with own labels", "ielts-01", lambda p: next(q for q in questions(p) if q["kind"] == "truefalse").update(options=["Yes", "No"]), "truefalse options"),
    ("id differs from file", "toeic-01", lambda p: p.update(id="toeic-07"), "differs from the file name"),
]


class CheckerFindsFaults(unittest.TestCase):
    def faults_of(self, paper, stem):
        with tempfile.TemporaryDirectory() as d:
            path = pathlib.Path(d) / f"{stem}.json"
            path.write_text(json.dumps(paper, ensure_ascii=False), encoding="utf-8")
            return checker.Checker(str(path)).check()

    def test_bundled_papers_pass(self):
        for f in sorted(EXAMS.glob("*.json")):
            with self.subTest(paper=f.stem):
                self.assertEqual(checker.Checker(str(f)).check(), [])

    def test_each_fault_is_reported(self):
        bases = {n: json.loads((EXAMS / f"{n}.json").read_text(encoding="utf-8")) for n in ("toeic-01", "ielts-01")}
        for name, base, change, expected in CASES:
            with self.subTest(case=name):
                paper = copy.deepcopy(bases[base])
                change(paper)
                faults = self.faults_of(paper, base)
                self.assertTrue(any(expected in f for f in faults), f"{name}: {faults}")

    def test_broken_json_is_reported(self):
        with tempfile.TemporaryDirectory() as d:
            path = pathlib.Path(d) / "toeic-01.json"
            path.write_text("{\"id\": ", encoding="utf-8")
            self.assertIn("not readable UTF-8 JSON", checker.Checker(str(path)).check()[0])


if __name__ == "__main__":
    unittest.main()
