// Game luyện Aptis: one round = two questions of each of the six kinds, drawn from
// aptis-words.json. Everything runs in the page; only the word recordings may come from
// the server when the browser has no English voice.
"use strict";

const KINDS = [
  { key: "fill", vi: "Điền từ" },
  { key: "grammar", vi: "Ngữ pháp" },
  { key: "order", vi: "Sắp xếp" },
  { key: "match", vi: "Nối" },
  { key: "listen", vi: "Nghe" },
  { key: "form", vi: "Dạng từ" },
];
const PER_KIND = 2;
const BEST_KEY = "lumo.aptisGame.best";

const $ = (id) => document.getElementById(id);
const el = (tag, props = {}, ...children) => {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === "class") e.className = v;
    else if (k === "dataset") Object.assign(e.dataset, v);
    else if (k.startsWith("on")) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
};

function shuffle(list) {
  const a = list.slice();
  for (let i = a.length - 1; i > 0; i--) {
    const j = Math.floor(Math.random() * (i + 1));
    [a[i], a[j]] = [a[j], a[i]];
  }
  return a;
}
// Compared as a learner would expect: case, outer spaces and doubled spaces do not matter.
const same = (a, b) => a.trim().replace(/\s+/g, " ").toLowerCase() === b.trim().replace(/\s+/g, " ").toLowerCase();
const words = (s) => s.replace(/[.,!?]/g, "").split(/\s+/).filter(Boolean);
const levelOk = (item, level) => !level || item.level === level;

let data = null;
const state = { questions: [], index: 0, results: [], answered: false };

// ---- building a round ----

function pool(topicKey, level) {
  const topics = topicKey ? [topicKey] : Object.keys(data.topics);
  let list = [];
  for (const t of topics) for (const w of data.topics[t].words) list.push({ ...w, topic: t, ref: `${t}:${w.word}` });
  const fitting = list.filter((w) => levelOk(w, level));
  // A narrow choice may leave too few words for a matching board; the level is widened then.
  return fitting.length >= 8 ? fitting : list;
}

function pick(list, level, n) {
  const fitting = list.filter((x) => levelOk(x, level));
  return shuffle(fitting.length >= n ? fitting : list).slice(0, n);
}

function buildRound(topicKey, level) {
  // One topic has fewer words than a round uses: the list is dealt again when it runs out,
  // but a matching board never shows a word twice.
  let ws = [];
  const take = (n) => {
    const out = [];
    while (out.length < n) {
      if (!ws.length) ws = shuffle(pool(topicKey, level));
      const w = ws.shift();
      if (!out.some((x) => x.word === w.word)) out.push(w);
    }
    return out;
  };
  // Wrong options of the same part of speech where there are enough, any other word otherwise.
  const distractors = (w, n) => {
    const others = shuffle(pool("", "").filter((x) => x.word !== w.word));
    return [...others.filter((x) => x.pos === w.pos), ...others.filter((x) => x.pos !== w.pos)].slice(0, n);
  };
  const qs = [];
  for (const w of take(PER_KIND)) qs.push({ kind: "fill", ref: w.ref, word: w });
  for (const g of pick(data.grammar, level, PER_KIND)) qs.push({ kind: "grammar", ref: g.id, item: g, options: shuffle(g.options) });
  for (const o of pick(data.order, level, PER_KIND)) {
    let tiles = shuffle(words(o.sentence));
    // A shuffle that lands on the answer is no puzzle.
    for (let i = 0; i < 5 && tiles.join(" ") === words(o.sentence).join(" "); i++) tiles = shuffle(tiles);
    qs.push({ kind: "order", ref: o.id, item: o, tiles });
  }
  for (let i = 0; i < PER_KIND; i++) {
    const board = take(4);
    qs.push({ kind: "match", ref: board.map((w) => w.ref).join(","), board, meanings: shuffle(board) });
  }
  for (const w of take(PER_KIND)) {
    const options = shuffle([w, ...distractors(w, 3)]).map((x) => x.word);
    qs.push({ kind: "listen", ref: w.ref, word: w, options });
  }
  for (const f of pick(data.wordForm, level, PER_KIND)) qs.push({ kind: "form", ref: f.id, item: f });
  // Mixed, but never the same kind twice in a row when it can be helped.
  let order = shuffle(qs);
  for (let i = 1; i < order.length; i++) {
    if (order[i].kind !== order[i - 1].kind) continue;
    const j = order.findIndex((q, k) => k > i && q.kind !== order[i].kind);
    if (j > 0) [order[i], order[j]] = [order[j], order[i]];
  }
  return order;
}

// ---- audio ----

function englishVoice() {
  if (!("speechSynthesis" in window)) return null;
  return speechSynthesis.getVoices().find((v) => /^en(-|_|$)/i.test(v.lang)) || null;
}

let player = null;
function say(word) {
  const voice = englishVoice();
  if (voice) {
    speechSynthesis.cancel();
    const u = new SpeechSynthesisUtterance(word);
    u.voice = voice; u.lang = voice.lang; u.rate = 0.9;
    speechSynthesis.speak(u);
    return;
  }
  // No voice in this browser: the server's US recording of the word (no sign-in needed).
  if (player) player.pause();
  player = new Audio(`/v1/audio/us/${encodeURIComponent(word.toLowerCase())}.wav`);
  player.play().catch(() => showStatus("Không phát được âm thanh. Kiểm tra loa rồi bấm \"Nghe\" lần nữa."));
}

// ---- drawing a question ----

function showStatus(text) {
  const s = $("status");
  s.textContent = text;
  s.hidden = !text;
}

function renderQuestion() {
  const q = state.questions[state.index];
  const total = state.questions.length;
  state.answered = false;
  showStatus("");
  $("counter").textContent = `Câu ${state.index + 1}/${total}`;
  $("score").textContent = ` · Đúng: ${state.results.filter((r) => r.ok).length}`;
  $("bar").style.width = `${(state.index / total) * 100}%`;
  const stage = $("stage");
  stage.replaceChildren();
  stage.dataset.kind = q.kind;
  stage.dataset.ref = q.ref;
  const kindVi = KINDS.find((k) => k.key === q.kind).vi;
  stage.append(el("span", { class: "kind" }, kindVi));
  DRAW[q.kind](q, stage);
  stage.append(el("div", { id: "feedback", class: "feedback", hidden: "" }));
  stage.append(el("div", { class: "row" }, el("button", { id: "next", class: "primary", hidden: "", onclick: next }, "Câu tiếp →")));
  const first = stage.querySelector("input, .opt, .tile, .pair, #play-audio");
  if (first) first.focus();
}

function textQuestion(stage, promptText, hint, onCheck) {
  stage.append(el("p", { class: "prompt" }, promptText));
  if (hint) stage.append(el("p", { class: "muted" }, hint));
  const input = el("input", { type: "text", id: "answer", autocomplete: "off", autocapitalize: "off", spellcheck: "false", "aria-label": "Câu trả lời" });
  const check = el("button", { id: "check", class: "primary" }, "Kiểm tra");
  const run = () => {
    if (state.answered) return;
    if (!input.value.trim()) { showStatus("Hãy nhập câu trả lời trước khi kiểm tra."); input.focus(); return; }
    input.disabled = true; check.disabled = true;
    onCheck(input.value);
  };
  check.addEventListener("click", run);
  input.addEventListener("keydown", (e) => { if (e.key === "Enter") { e.preventDefault(); e.stopPropagation(); run(); } });
  stage.append(el("div", { class: "row" }, input, check));
}

function choiceQuestion(stage, options, rightIndex, onDone) {
  const box = el("div", { class: "options" });
  options.forEach((text, i) => {
    const b = el("button", { class: "opt", dataset: { index: String(i) } }, `${i + 1}. ${text}`);
    b.dataset.text = text;
    b.addEventListener("click", () => {
      if (state.answered) return;
      for (const o of box.children) o.disabled = true;
      box.children[rightIndex].classList.add("right");
      if (i !== rightIndex) b.classList.add("wrong");
      onDone(i === rightIndex, text);
    });
    box.append(b);
  });
  stage.append(box);
}

function gapped(sentence, word) {
  const re = new RegExp(`\\b${word.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}\\b`, "i");
  return sentence.replace(re, "______");
}

const DRAW = {
  fill(q, stage) {
    const w = q.word;
    textQuestion(stage, gapped(w.example, w.word), `Gợi ý: “${w.vi}”, bắt đầu bằng chữ “${w.word[0]}”, ${w.word.length} chữ cái.`, (typed) => {
      finish(same(typed, w.word), typed, w.word, `“${w.word}” nghĩa là ${w.vi}.`);
    });
  },
  grammar(q, stage) {
    const g = q.item;
    stage.append(el("p", { class: "prompt" }, g.sentence.replace("___", "______")));
    const right = q.options.indexOf(g.options[g.answer]);
    choiceQuestion(stage, q.options, right, (ok, chosen) => finish(ok, chosen, g.options[g.answer], g.explanationVi));
  },
  order(q, stage) {
    const target = words(q.item.sentence);
    stage.append(el("p", { class: "prompt" }, "Bấm các từ theo đúng thứ tự để tạo thành câu."));
    const built = el("div", { class: "tiles built", id: "built", "aria-label": "Câu bạn đã ghép" });
    const bank = el("div", { class: "tiles", id: "bank" });
    const check = el("button", { id: "check", class: "primary", disabled: "" }, "Kiểm tra");
    const undo = el("button", { id: "undo" }, "↶ Bỏ từ cuối");
    const refresh = () => { check.disabled = bank.children.length > 0; };
    q.tiles.forEach((t) => {
      const tile = el("button", { class: "tile" }, t);
      tile.addEventListener("click", () => {
        if (state.answered) return;
        (tile.parentElement === bank ? built : bank).append(tile);
        refresh();
      });
      bank.append(tile);
    });
    undo.addEventListener("click", () => { if (!state.answered && built.lastChild) { bank.append(built.lastChild); refresh(); } });
    check.addEventListener("click", () => {
      if (state.answered) return;
      const made = [...built.children].map((b) => b.textContent);
      for (const b of stage.querySelectorAll(".tile, #undo, #check")) b.disabled = true;
      const ok = made.join(" ") === target.join(" ");
      built.classList.add(ok ? "right" : "wrong");
      finish(ok, made.join(" "), q.item.sentence, ok ? "Trật tự từ chính xác." : "Chú ý trật tự: chủ ngữ – động từ – tân ngữ – trạng ngữ.");
    });
    stage.append(built, bank, el("div", { class: "row" }, undo, check));
  },
  match(q, stage) {
    stage.append(el("p", { class: "prompt" }, "Nối mỗi từ tiếng Anh với nghĩa tiếng Việt: bấm một từ, rồi bấm nghĩa của nó."));
    const left = el("div", { id: "match-words" }), right = el("div", { id: "match-meanings" });
    let picked = null, mistakes = 0, done = 0;
    q.board.forEach((w) => {
      const b = el("button", { class: "opt pair", dataset: { word: w.word } }, w.word);
      b.addEventListener("click", () => {
        if (state.answered || b.classList.contains("right")) return;
        for (const x of left.children) x.classList.remove("picked");
        picked = w; b.classList.add("picked");
      });
      left.append(b);
    });
    q.meanings.forEach((w) => {
      const b = el("button", { class: "opt pair", dataset: { word: w.word } }, w.vi);
      b.addEventListener("click", () => {
        if (state.answered || b.classList.contains("right")) return;
        if (!picked) { showStatus("Hãy bấm một từ tiếng Anh trước."); return; }
        const wordBtn = left.querySelector(`[data-word="${picked.word}"]`);
        if (picked.word === w.word) {
          wordBtn.classList.remove("picked");
          wordBtn.classList.add("right"); b.classList.add("right");
          wordBtn.disabled = true; b.disabled = true;
          picked = null; done++; showStatus("");
          if (done === q.board.length)
            finish(mistakes === 0, mistakes ? `${mistakes} lần nối sai` : "", q.board.map((x) => `${x.word} = ${x.vi}`).join("; "),
              mistakes ? "Cần nối đúng cả bốn cặp ngay lần đầu để được tính điểm." : "Nối đúng cả bốn cặp!");
        } else {
          mistakes++;
          b.classList.add("wrong");
          setTimeout(() => b.classList.remove("wrong"), 600);
          showStatus(`Chưa đúng: “${picked.word}” không có nghĩa là “${w.vi}”.`);
        }
      });
      right.append(b);
    });
    stage.append(el("div", { class: "grid2" }, left, right));
  },
  listen(q, stage) {
    stage.append(el("p", { class: "prompt" }, "Nghe và chọn từ bạn nghe được."));
    const play = el("button", { id: "play-audio" }, "🔊 Nghe");
    play.addEventListener("click", () => say(q.word.word));
    stage.append(el("div", { class: "row" }, play));
    const right = q.options.indexOf(q.word.word);
    choiceQuestion(stage, q.options, right, (ok, chosen) =>
      finish(ok, chosen, q.word.word, `Từ được đọc là “${q.word.word}” (${q.word.vi}).`));
    say(q.word.word);
  },
  form(q, stage) {
    const f = q.item;
    textQuestion(stage, `${f.sentence.replace("___", "______")}  (${f.base})`, "Viết dạng đúng của từ trong ngoặc.", (typed) => {
      finish(same(typed, f.answer), typed, f.answer, f.explanationVi);
    });
  },
};

function finish(ok, given, right, why) {
  const q = state.questions[state.index];
  state.answered = true;
  state.results.push({ kind: q.kind, ok, given, right, why, ref: q.ref });
  const fb = $("feedback");
  fb.className = `feedback ${ok ? "right" : "wrong"}`;
  fb.replaceChildren(el("strong", {}, ok ? "✓ Chính xác! " : "✗ Chưa đúng. "), ok ? "" : `Đáp án: ${right}. `, why || "");
  fb.hidden = false;
  $("score").textContent = ` · Đúng: ${state.results.filter((r) => r.ok).length}`;
  const nextBtn = $("next");
  nextBtn.textContent = state.index + 1 < state.questions.length ? "Câu tiếp →" : "Xem kết quả";
  nextBtn.hidden = false;
  nextBtn.focus();
}

function next() {
  if (!state.answered) return;
  state.index++;
  if (state.index < state.questions.length) renderQuestion();
  else showSummary();
}

// ---- summary ----

function showSummary() {
  $("play").hidden = true;
  const correct = state.results.filter((r) => r.ok).length;
  const total = state.results.length;
  const best = Math.max(correct, Number(localStorage.getItem(BEST_KEY) || 0));
  try { localStorage.setItem(BEST_KEY, String(best)); } catch (_) { /* private mode */ }
  const s = $("summary");
  s.dataset.correct = String(correct);
  s.dataset.total = String(total);
  const praise = correct === total ? "Tuyệt vời, không sai câu nào! 🎉" : correct >= total * 0.75 ? "Rất tốt! Ôn lại vài câu sai là bạn nắm chắc." : correct >= total / 2 ? "Khá lắm! Xem lại các câu sai bên dưới nhé." : "Đừng nản — xem giải thích rồi chơi thêm một vòng nhé.";
  const perKind = el("table", {}, el("tr", {}, el("th", {}, "Dạng"), el("th", {}, "Đúng")));
  for (const k of KINDS) {
    const rs = state.results.filter((r) => r.kind === k.key);
    perKind.append(el("tr", {}, el("td", {}, k.vi), el("td", {}, `${rs.filter((r) => r.ok).length}/${rs.length}`)));
  }
  const wrong = state.results.filter((r) => !r.ok);
  const review = el("ul", { id: "mistakes" });
  for (const r of wrong)
    review.append(el("li", {}, el("strong", {}, KINDS.find((k) => k.key === r.kind).vi + ": "), `đáp án “${r.right}”`, r.given ? ` — bạn trả lời “${r.given}”. ` : ". ", r.why || ""));
  s.replaceChildren(
    el("h2", {}, "Kết quả vòng chơi"),
    el("p", {}, el("span", { class: "big", id: "result" }, `${correct}/${total}`), " câu đúng"),
    el("p", {}, praise),
    el("p", { class: "muted" }, `Điểm cao nhất của bạn: ${best}/${total}`),
    perKind,
    wrong.length ? el("h3", {}, "Xem lại câu sai") : "",
    wrong.length ? review : "",
    el("div", { class: "row" }, el("button", { class: "primary", id: "again", onclick: start }, "Chơi vòng mới")),
  );
  s.hidden = false;
  $("again").focus();
  showBest();
}

function showBest() {
  const best = localStorage.getItem(BEST_KEY);
  $("best").textContent = best ? `Điểm cao nhất: ${best}/${KINDS.length * PER_KIND}` : "";
}

function start() {
  state.questions = buildRound($("topic").value, $("level").value);
  state.index = 0;
  state.results = [];
  $("summary").hidden = true;
  $("play").hidden = false;
  renderQuestion();
  const topic = $("topic").value, level = $("level").value;
  if (level) {
    const fitting = (topic ? [topic] : Object.keys(data.topics))
      .flatMap((t) => data.topics[t].words).filter((w) => w.level === level).length;
    if (fitting < 8) showStatus(`Chủ đề này có ít từ trình độ ${level}, nên vòng chơi dùng thêm từ ở các trình độ khác.`);
  }
}

document.addEventListener("keydown", (e) => {
  if ($("play").hidden || e.target.tagName === "INPUT" || e.target.tagName === "SELECT" || e.ctrlKey || e.metaKey || e.altKey) return;
  const q = state.questions[state.index];
  if (e.key === "Enter" && state.answered && e.target.id !== "next") { e.preventDefault(); next(); return; }
  if (!state.answered && /^[1-4]$/.test(e.key)) {
    const opts = $("stage").querySelectorAll(".options .opt");
    const b = opts[Number(e.key) - 1];
    if (b) { e.preventDefault(); b.click(); }
  }
  if ((e.key === "n" || e.key === "N") && q && q.kind === "listen") say(q.word.word);
});

async function load() {
  showStatus("Đang tải bộ từ…");
  try {
    const r = await fetch("aptis-words.json", { cache: "no-cache" });
    if (!r.ok) throw new Error(String(r.status));
    data = await r.json();
  } catch (_) {
    showStatus("Không tải được bộ từ. Kiểm tra kết nối tới máy chủ Lumo rồi tải lại trang.");
    $("start").disabled = true;
    return;
  }
  const sel = $("topic");
  sel.append(el("option", { value: "" }, "Tất cả chủ đề"));
  for (const [key, t] of Object.entries(data.topics)) sel.append(el("option", { value: key }, t.vi));
  showStatus("");
  showBest();
  $("start").addEventListener("click", start);
  $("start").focus();
}

// Voices arrive late in some browsers; asking once starts the list loading.
if ("speechSynthesis" in window) speechSynthesis.getVoices();
load();
