// Luyện Viết & Nói Aptis: each task has a countdown, a live word counter and its help
// (template, model answer, key phrases). Drafts stay in this browser's storage.
"use strict";

const DRAFT_KEY = (id) => `lumo.aptisWs.draft.${id}`;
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

// A word is a run without spaces that holds a letter: "1." and "–" do not count, "don't" does.
function countWords(text) {
  return text.split(/\s+/).filter((w) => /\p{L}/u.test(w)).length;
}

function mmss(seconds) {
  const s = Math.max(0, Math.ceil(seconds));
  return `${String(Math.floor(s / 60)).padStart(2, "0")}:${String(s % 60).padStart(2, "0")}`;
}

// A countdown over one or more phases (preparation, then speaking), measured on the clock
// rather than by counting ticks, so a busy page does not make it run slow.
class Countdown {
  constructor(phases, onTick) {
    this.phases = phases;
    this.onTick = onTick;
    this.reset();
  }
  reset() {
    this.stop();
    this.phase = 0;
    this.left = this.phases[0].seconds;
    this.finished = false;
    this.onTick(this);
  }
  start() {
    if (this.timer || this.finished) return;
    this.last = performance.now();
    this.timer = setInterval(() => this.tick(), 200);
    this.onTick(this);
  }
  stop() {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }
  pause() {
    this.tick();
    this.stop();
    this.onTick(this);
  }
  get running() { return !!this.timer; }
  tick() {
    if (!this.timer) return;
    const now = performance.now();
    this.left -= (now - this.last) / 1000;
    this.last = now;
    while (this.left <= 0 && !this.finished) {
      if (this.phase + 1 < this.phases.length) {
        this.phase++;
        this.left += this.phases[this.phase].seconds;
      } else {
        this.left = 0;
        this.finished = true;
        this.stop();
      }
    }
    this.onTick(this);
  }
}

function renderTask(task) {
  const phases = task.phases || [{ label: task.skill === "speaking" ? "Nói" : "Viết", seconds: task.seconds }];
  const timerText = el("span", { class: "timer", id: `timer-${task.id}`, role: "timer", "aria-live": "off" }, mmss(phases[0].seconds));
  const phaseText = el("span", { class: "muted", id: `phase-${task.id}` });
  const startBtn = el("button", { class: "primary", id: `start-${task.id}` }, "▶ Bắt đầu");
  const resetBtn = el("button", { id: `reset-${task.id}` }, "↺ Đặt lại");
  const notice = el("p", { class: "muted", id: `notice-${task.id}`, "aria-live": "polite" });

  const countdown = new Countdown(phases, (c) => {
    timerText.textContent = mmss(c.left);
    timerText.classList.toggle("low", !c.finished && c.left <= 30 && c.phase === phases.length - 1);
    timerText.classList.toggle("done", c.finished);
    phaseText.textContent = phases.length > 1 ? `${phases[c.phase].label} (${c.phase + 1}/${phases.length})` : "";
    startBtn.textContent = c.running ? "⏸ Tạm dừng" : c.finished ? "✓ Hết giờ" : c.left < phases[c.phase].seconds || c.phase > 0 ? "▶ Tiếp tục" : "▶ Bắt đầu";
    startBtn.disabled = c.finished;
    if (c.finished)
      notice.textContent = task.skill === "speaking"
        ? "Hết giờ! Trong bài thi thật, máy sẽ dừng ghi âm tại đây."
        : "Hết giờ! Bạn vẫn có thể viết tiếp, nhưng trong bài thi thật bài sẽ được nộp lúc này.";
    else if (c.phase > 0 && c.running) notice.textContent = "Hết giờ chuẩn bị — bắt đầu nói!";
    else notice.textContent = "";
  });
  startBtn.addEventListener("click", () => (countdown.running ? countdown.pause() : countdown.start()));
  resetBtn.addEventListener("click", () => countdown.reset());

  const area = el("textarea", {
    id: `text-${task.id}`,
    "aria-label": task.skill === "speaking" ? "Câu trả lời nói (gõ hoặc đọc)" : "Bài viết của bạn",
    placeholder: task.skill === "speaking" ? "Gõ hoặc đọc to câu trả lời (dùng mic của bàn phím)…" : "Viết bài của bạn…",
    spellcheck: "true", lang: "en",
  });
  const count = el("span", { class: "count", id: `count-${task.id}` });
  const updateCount = () => {
    const n = countWords(area.value);
    count.textContent = `Số từ: ${n}`;
    count.dataset.words = String(n);
    count.className = `count ${n === 0 ? "" : n < task.minWords ? "under" : n > task.maxWords ? "over" : "ok"}`;
    hint.textContent = n === 0 ? `Mục tiêu: ${task.minWords}–${task.maxWords} từ`
      : n < task.minWords ? `· còn thiếu ${task.minWords - n} từ so với mức tối thiểu ${task.minWords}`
      : n > task.maxWords ? `· dài hơn mức ${task.maxWords} từ ${n - task.maxWords} từ — nên lược bớt`
      : `· đạt độ dài ${task.minWords}–${task.maxWords} từ`;
  };
  const hint = el("span", { class: "muted" });
  try { area.value = localStorage.getItem(DRAFT_KEY(task.id)) || ""; } catch (_) { /* storage off */ }
  area.addEventListener("input", () => {
    updateCount();
    try { localStorage.setItem(DRAFT_KEY(task.id), area.value); } catch (_) { /* storage off: the text stays on screen */ }
    // Starting to type starts the clock, as in the real test.
    if (!countdown.running && !countdown.finished && area.value.trim() && countdown.left === phases[0].seconds && countdown.phase === 0) countdown.start();
  });
  updateCount();

  const panel = el("div", { class: "panel", id: `help-${task.id}`, hidden: "" });
  const tabs = el("div", { class: "tabs", role: "tablist" });
  const views = [
    ["template", "📐 Template", () => task.template],
    ["model", "📄 Bài mẫu", () => task.model],
    ["phrases", "🔑 Cụm từ khoá", () => el("ul", {}, ...task.phrases.map((p) => el("li", {}, p)))],
  ];
  for (const [key, label, content] of views) {
    const b = el("button", { role: "tab", "aria-selected": "false", id: `tab-${task.id}-${key}`, "aria-controls": `help-${task.id}` }, label);
    b.addEventListener("click", () => {
      const open = b.getAttribute("aria-selected") === "true";
      for (const t of tabs.children) t.setAttribute("aria-selected", "false");
      if (open) { panel.hidden = true; return; }
      b.setAttribute("aria-selected", "true");
      const c = content();
      panel.replaceChildren(typeof c === "string" ? c : c);
      panel.hidden = false;
    });
    tabs.append(b);
  }

  return el("section", { class: "card", id: `task-${task.id}`, dataset: { skill: task.skill } },
    el("h2", {}, task.title),
    el("div", { class: "panel" }, task.prompt),
    el("div", { class: "row", style: "margin-top:10px" }, timerText, phaseText, startBtn, resetBtn),
    notice,
    area,
    el("div", { class: "row" }, count, hint),
    tabs,
    panel);
}

async function load() {
  const status = $("status");
  status.textContent = "Đang tải đề luyện…";
  status.hidden = false;
  let data;
  try {
    const r = await fetch("aptis-ws.json", { cache: "no-cache" });
    if (!r.ok) throw new Error(String(r.status));
    data = await r.json();
  } catch (_) {
    status.textContent = "Không tải được đề luyện. Kiểm tra kết nối tới máy chủ Lumo rồi tải lại trang.";
    return;
  }
  status.hidden = true;
  const list = $("tasks"), jump = $("jump");
  for (const [skill, heading] of [["writing", "Viết (Writing)"], ["speaking", "Nói (Speaking)"]]) {
    list.append(el("h2", { id: `group-${skill}` }, heading));
    for (const t of data.tasks.filter((x) => x.skill === skill)) {
      list.append(renderTask(t));
      jump.append(el("a", { href: `#task-${t.id}` }, t.title.split(" — ")[0]));
    }
  }
}

load();
