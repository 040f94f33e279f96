#!/usr/bin/env python3
"""Checks the practice papers in server/data/exams (or the files given) against their format.

Usage: check-exam-papers.py [FILE_OR_DIR ...]
Prints one line per fault ("file: where: what") and exits 1 when there is any.
"""
import json
import pathlib
import re
import sys

TYPES = ("toeic", "ielts", "vstep", "aptis")
# The sections each test has, in the real test's order.
SKILLS = {
    "toeic": ["listening", "reading"],
    "ielts": ["listening", "reading", "writing", "speaking"],
    "vstep": ["listening", "reading", "writing", "speaking"],
    "aptis": ["grammar", "listening", "reading", "writing", "speaking"],
}
OBJECTIVE = ("mcq", "truefalse", "matching", "short")
KINDS = OBJECTIVE + ("essay", "speaking")
VOICES = ("man", "woman", "narrator")
TRUEFALSE_SETS = (["True", "False", "Not Given"], ["True", "False"], ["Yes", "No", "Not Given"])
MIN_OBJECTIVE = 30
# Text that gives a key away when the learner can read it.
KEY_MARKERS = re.compile(r"đáp án\s*(đúng\s*)?(là|:)|answer\s*:|\bkey\s*:|\(correct\)|✓|✔", re.IGNORECASE)
# What a speech voice misreads: clock times, prices, per cents written with figures.
UNSPOKEN = re.compile(r"\d[:.]\d|[$£€]\s*\d|\d\s*%")
LETTERED = re.compile(r"^\(?[A-Da-d][.)]\s")
VIETNAMESE = re.compile(r"[àáảãạăằắẳẵặâầấẩẫậèéẻẽẹêềếểễệìíỉĩịòóỏõọôồốổỗộơờớởỡợùúủũụưừứửữựỳýỷỹỵđ]", re.IGNORECASE)


def norm(text):
    return " ".join(str(text).split()).lower()


class Checker:
    def __init__(self, path):
        self.path = path
        self.faults = []

    def fault(self, where, what):
        self.faults.append(f"{self.path}: {where}: {what}")

    def text(self, obj, key, where, required=True):
        value = obj.get(key)
        if value is None:
            if required:
                self.fault(where, f"'{key}' is missing")
            return ""
        if not isinstance(value, str) or (required and not value.strip()):
            self.fault(where, f"'{key}' must be a non-empty text")
            return ""
        return value

    def number(self, obj, key, where, required=True):
        value = obj.get(key)
        if value is None:
            if required:
                self.fault(where, f"'{key}' is missing")
            return None
        if isinstance(value, bool) or not isinstance(value, int) or value <= 0:
            self.fault(where, f"'{key}' must be a positive whole number")
            return None
        return value

    def check(self):
        try:
            paper = json.loads(pathlib.Path(self.path).read_text(encoding="utf-8"))
        except (OSError, UnicodeDecodeError, json.JSONDecodeError) as e:
            self.fault("file", f"not readable UTF-8 JSON ({e})")
            return self.faults
        if not isinstance(paper, dict):
            self.fault("file", "the paper must be one JSON object")
            return self.faults
        stem = pathlib.Path(self.path).stem
        pid = self.text(paper, "id", "paper")
        ptype = self.text(paper, "type", "paper")
        if pid and pid != stem:
            self.fault("paper", f"id '{pid}' differs from the file name '{stem}'")
        if ptype not in TYPES:
            self.fault("paper", f"type '{ptype}' is not one of {', '.join(TYPES)}")
            return self.faults
        if not re.fullmatch(rf"{ptype}-\d{{2}}", stem):
            self.fault("paper", f"file name must be {ptype}-NN.json")
        self.text(paper, "title", "paper")
        self.text(paper, "targetLevel", "paper")
        self.number(paper, "timeLimitMin", "paper")
        if not isinstance(paper.get("published"), bool):
            self.fault("paper", "'published' must be true or false")

        sections = paper.get("sections")
        if not isinstance(sections, list) or not sections:
            self.fault("paper", "'sections' must be a non-empty list")
            return self.faults
        skills = [s.get("skill") if isinstance(s, dict) else None for s in sections]
        if skills != SKILLS[ptype]:
            self.fault("paper", f"sections' skills are {skills}; a {ptype} paper has {SKILLS[ptype]} in that order")

        self.counter = 0
        self.objective = 0
        self.ids = set()
        for si, section in enumerate(sections):
            if isinstance(section, dict):
                self.section(section, f"section {si + 1}", pid)
        if self.objective < MIN_OBJECTIVE:
            self.fault("paper", f"{self.objective} questions with a key; at least {MIN_OBJECTIVE} are needed")
        return self.faults

    def section(self, section, where, pid):
        self.text(section, "title", where)
        skill = section.get("skill")
        parts = section.get("parts")
        if not isinstance(parts, list) or not parts:
            self.fault(where, "'parts' must be a non-empty list")
            return
        for pi, part in enumerate(parts):
            pw = f"{where} part {pi + 1}"
            if not isinstance(part, dict):
                self.fault(pw, "a part must be an object")
                continue
            self.part(part, pw, pid, skill)

    def part(self, part, where, pid, skill):
        self.text(part, "title", where)
        self.text(part, "instructions", where)
        passage = self.text(part, "passage", where, required=False)
        if "audio" in part:
            if skill != "listening":
                self.fault(where, "'audio' belongs to listening parts only")
            lines = part["audio"]
            if not isinstance(lines, list) or not lines:
                self.fault(where, "'audio' must be a non-empty list of lines")
                lines = []
            for li, line in enumerate(lines):
                lw = f"{where} audio line {li + 1}"
                if not isinstance(line, dict):
                    self.fault(lw, "a line must be an object")
                    continue
                if line.get("voice") not in VOICES:
                    self.fault(lw, f"voice '{line.get('voice')}' is not one of {', '.join(VOICES)}")
                spoken = self.text(line, "text", lw)
                if UNSPOKEN.search(spoken):
                    self.fault(lw, f"write '{UNSPOKEN.search(spoken).group(0)}' as it is spoken")
        elif skill == "listening":
            self.fault(where, "a listening part needs its 'audio'")

        questions = part.get("questions")
        if not isinstance(questions, list) or not questions:
            self.fault(where, "'questions' must be a non-empty list")
            return
        visible = " ".join(str(part.get(k, "")) for k in ("title", "instructions", "passage"))
        if KEY_MARKERS.search(visible):
            self.fault(where, f"visible text gives a key away ('{KEY_MARKERS.search(visible).group(0)}')")
        for q in questions:
            if not isinstance(q, dict):
                self.fault(where, "a question must be an object")
                continue
            self.question(q, where, pid, skill, passage)

    def question(self, q, where, pid, skill, passage):
        self.counter += 1
        expected = f"{pid}-q{self.counter:02d}"
        qid = q.get("id")
        qw = f"{where} question {qid or self.counter}"
        if qid in self.ids:
            self.fault(qw, "id used twice")
        self.ids.add(qid)
        if qid != expected:
            self.fault(qw, f"id must be {expected} (numbered through the paper)")
        kind = q.get("kind")
        if kind not in KINDS:
            self.fault(qw, f"kind '{kind}' is not one of {', '.join(KINDS)}")
            return
        prompt = self.text(q, "prompt", qw)
        visible = prompt + " " + " ".join(str(o) for o in q.get("options", []) if isinstance(q.get("options"), list))
        if KEY_MARKERS.search(visible):
            self.fault(qw, f"visible text gives a key away ('{KEY_MARKERS.search(visible).group(0)}')")

        if kind in ("essay", "speaking"):
            for key in ("answer", "answers"):
                if key in q:
                    self.fault(qw, f"a {kind} question has no '{key}'")
            if kind == "essay":
                minimum = self.number(q, "minWords", qw)
                target = self.number(q, "targetWords", qw)
                if minimum and target and minimum > target:
                    self.fault(qw, "minWords is above targetWords")
            else:
                self.number(q, "targetWords", qw)
            self.text(q, "task", qw)
            if skill not in ("writing", "speaking"):
                self.fault(qw, f"{kind} questions belong to writing or speaking")
            return

        self.objective += 1
        explanation = self.text(q, "explanationVi", qw)
        if explanation and not VIETNAMESE.search(explanation):
            self.fault(qw, "explanationVi must be Vietnamese")
        if explanation and norm(explanation) in norm(prompt + " " + passage):
            self.fault(qw, "the explanation is shown in the visible text")

        if kind == "short":
            answers = q.get("answers")
            if not isinstance(answers, list) or not answers or not all(isinstance(a, str) and a.strip() for a in answers):
                self.fault(qw, "'answers' must be a non-empty list of texts")
                return
            if len({norm(a) for a in answers}) != len(answers):
                self.fault(qw, "'answers' lists the same text twice")
            limit = q.get("maxWords")
            if limit is not None:
                if isinstance(limit, bool) or not isinstance(limit, int) or limit <= 0:
                    self.fault(qw, "'maxWords' must be a positive whole number")
                else:
                    for a in answers:
                        if len(a.split()) > limit:
                            self.fault(qw, f"accepted answer '{a}' is longer than maxWords {limit}")
            # In a listening gap the learner must hear the word, not read it.
            if skill == "listening":
                for a in answers:
                    if re.search(rf"(?<!\w){re.escape(norm(a))}(?!\w)", norm(prompt + " " + passage)):
                        self.fault(qw, f"the answer '{a}' can be read in the question")
            return

        options = q.get("options")
        if not isinstance(options, list) or not all(isinstance(o, str) and o.strip() for o in options):
            self.fault(qw, "'options' must be a list of texts")
            return
        if len({norm(o) for o in options}) != len(options):
            self.fault(qw, "two options are the same")
        if kind in ("mcq", "truefalse") and any(LETTERED.match(o) for o in options):
            self.fault(qw, "options carry their own letters; the screen letters them A, B, C…")
        if kind == "mcq" and not 3 <= len(options) <= 4:
            self.fault(qw, "an mcq has 3 or 4 options")
        if kind == "truefalse" and options not in TRUEFALSE_SETS:
            self.fault(qw, f"truefalse options must be one of {TRUEFALSE_SETS}")
        if kind == "matching" and len(options) < 2:
            self.fault(qw, "matching needs at least 2 options")
        answer = q.get("answer")
        if isinstance(answer, bool) or not isinstance(answer, int) or not 0 <= answer < len(options):
            self.fault(qw, f"'answer' must be an option index from 0 to {len(options) - 1}")
        elif norm(options[answer]) and len(options[answer]) > 1 and norm(options[answer]) == norm(prompt):
            self.fault(qw, "the prompt repeats the right option")
        if "answers" in q:
            self.fault(qw, f"a {kind} question is keyed by 'answer', not 'answers'")


def main(argv):
    targets = argv[1:] or [str(pathlib.Path(__file__).resolve().parent.parent / "server" / "data" / "exams")]
    files = []
    for t in targets:
        p = pathlib.Path(t)
        files.extend(sorted(p.glob("*.json")) if p.is_dir() else [p])
    if not files:
        print("check-exam-papers: no paper found in " + ", ".join(targets), file=sys.stderr)
        return 1
    faults = []
    for f in files:
        faults.extend(Checker(str(f)).check())
    for line in faults:
        print(line)
    if not faults:
        print(f"check-exam-papers: {len(files)} papers are well formed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
