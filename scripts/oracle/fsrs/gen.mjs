// Writes server/tests/data/fsrs_vectors.json: what ts-fsrs schedules for a set
// of review sequences, so the C++ scheduler tests need no node at run time.
//   cd scripts/oracle/fsrs && npm install && node gen.mjs
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { fsrs, generatorParameters, createEmptyCard, Rating, State } from 'ts-fsrs';

const here = new URL('.', import.meta.url);
const version = JSON.parse(
  readFileSync(new URL('node_modules/ts-fsrs/package.json', here))).version;
const out = fileURLToPath(new URL('../../../server/tests/data/fsrs_vectors.json', here));

const MIN = 60 * 1000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;
const gradeName = { [Rating.Again]: 'again', [Rating.Hard]: 'hard', [Rating.Good]: 'good', [Rating.Easy]: 'easy' };
const stateName = { [State.New]: 'new', [State.Learning]: 'learning', [State.Review]: 'review', [State.Relearning]: 'relearning' };
const G = { again: Rating.Again, hard: Rating.Hard, good: Rating.Good, easy: Rating.Easy };

const cardJson = (c) => ({
  state: stateName[c.state],
  due: c.due.getTime(),
  stability: c.stability,
  difficulty: c.difficulty,
  elapsedDays: c.elapsed_days,
  scheduledDays: c.scheduled_days,
  reps: c.reps,
  lapses: c.lapses,
  learningSteps: c.learning_steps,
  lastReview: c.last_review ? c.last_review.getTime() : null,
});

// A step is [grade, when]: when is 'due' (at the card's due time), '+<n>m', '+<n>h' or '+<n>d'
// (after the previous review), or 'due+<n>d' (that long after the due time).
function timeOf(when, card, prevNow) {
  const m = /^(due)?\+?(\d+(?:\.\d+)?)?([mhd])?$/.exec(when);
  if (!m) throw new Error(`bad step time ${when}`);
  const unit = { m: MIN, h: HOUR, d: DAY }[m[3]] ?? 0;
  const amount = m[2] ? Number(m[2]) * unit : 0;
  return m[1] ? card.due.getTime() + amount : prevNow + amount;
}

function runCase({ name, start, steps, fuzz = false, maximumInterval }) {
  const params = generatorParameters({ enable_fuzz: fuzz, ...(maximumInterval ? { maximum_interval: maximumInterval } : {}) });
  const f = fsrs(params);
  let card = createEmptyCard(new Date(start));
  let now = start;
  const out = [];
  for (const [g, when] of steps) {
    now = timeOf(when, card, now);
    const { card: next, log } = f.next(card, new Date(now), G[g]);
    out.push({
      grade: g,
      now,
      card: cardJson(next),
      log: {
        grade: gradeName[log.rating],
        stateBefore: stateName[log.state],
        elapsedDays: log.elapsed_days,
        stabilityBefore: log.stability,
        difficultyBefore: log.difficulty,
      },
      // Retrievability a day and a week after this review, as the due ordering uses it.
      retrievability: [now + DAY, now + 7 * DAY].map((at) => ({ at, r: f.get_retrievability(next, new Date(at), false) })),
    });
    card = next;
  }
  return { name, fuzz, maximumInterval: params.maximum_interval, start, steps: out };
}

// Small deterministic generator so random sequences are the same on every run.
function lcg(seed) {
  let s = seed >>> 0;
  return () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 4294967296);
}

function randomSteps(seed, count) {
  const rnd = lcg(seed);
  const grades = ['again', 'hard', 'good', 'easy'];
  const steps = [];
  for (let i = 0; i < count; i++) {
    const p = rnd();
    // Mostly good; sometimes early, late or same-day.
    const g = p < 0.15 ? 'again' : p < 0.3 ? 'hard' : p < 0.85 ? 'good' : 'easy';
    const t = rnd();
    const when = t < 0.6 ? 'due' : t < 0.75 ? `due+${Math.floor(rnd() * 30)}d` : t < 0.9 ? `+${1 + Math.floor(rnd() * 300)}m` : `+${1 + Math.floor(rnd() * 5)}d`;
    steps.push([grades[grades.indexOf(g)], when]);
  }
  return steps;
}

const t0 = Date.UTC(2024, 0, 15, 9, 30, 0); // a Monday morning, UTC
const lateEvening = Date.UTC(2024, 2, 10, 23, 55, 0); // five minutes before a UTC day ends

const cases = [];
for (const g of ['again', 'hard', 'good', 'easy']) {
  cases.push(runCase({ name: `first review ${g}`, start: t0, steps: [[g, '+0m']] }));
}
cases.push(runCase({
  name: 'six reviews with a lapse',
  start: t0,
  steps: [['good', '+0m'], ['good', 'due'], ['good', 'due'], ['again', 'due+2d'], ['good', 'due'], ['good', 'due']],
}));
cases.push(runCase({
  name: 'same-day learning steps',
  start: t0,
  steps: [['again', '+0m'], ['again', 'due'], ['hard', 'due'], ['good', 'due'], ['hard', 'due'], ['good', 'due'], ['easy', '+2h']],
}));
cases.push(runCase({
  name: 'same-day review of a review card',
  start: t0,
  steps: [['easy', '+0m'], ['good', 'due'], ['good', '+1h'], ['hard', '+2h'], ['again', '+3h'], ['again', 'due'], ['good', 'due']],
}));
cases.push(runCase({
  name: 'review across a UTC midnight',
  start: lateEvening,
  steps: [['good', '+0m'], ['good', '+10m'], ['good', 'due'], ['hard', '+1m']],
}));
cases.push(runCase({
  name: 'long intervals',
  start: t0,
  steps: [['easy', '+0m'], ...Array.from({ length: 9 }, () => ['easy', 'due']), ['good', 'due+400d'], ['again', 'due+3000d']],
}));
cases.push(runCase({
  name: 'interval capped at the maximum',
  start: t0,
  maximumInterval: 365,
  steps: [['easy', '+0m'], ['easy', 'due'], ['easy', 'due'], ['easy', 'due'], ['easy', 'due'], ['good', 'due']],
}));
cases.push(runCase({
  name: 'early and overdue reviews',
  start: t0,
  steps: [['good', '+0m'], ['good', '+10m'], ['good', '+1d'], ['good', 'due+40d'], ['hard', '+2d'], ['easy', 'due+5d']],
}));
for (const [i, seed] of [11, 12, 13].entries()) {
  cases.push(runCase({ name: `random sequence ${i + 1}`, start: t0 + i * 7 * HOUR, steps: randomSteps(seed, 25) }));
}
cases.push(runCase({
  name: 'fuzz: six reviews with a lapse',
  fuzz: true,
  start: t0,
  steps: [['good', '+0m'], ['good', 'due'], ['good', 'due'], ['again', 'due+2d'], ['good', 'due'], ['good', 'due']],
}));
cases.push(runCase({
  name: 'fuzz: long intervals',
  fuzz: true,
  start: t0,
  steps: [['easy', '+0m'], ...Array.from({ length: 9 }, () => ['easy', 'due']), ['hard', 'due+3d']],
}));
for (const [i, seed] of [21, 22, 23].entries()) {
  cases.push(runCase({ name: `fuzz: random sequence ${i + 1}`, fuzz: true, start: t0 + i * 5 * HOUR, steps: randomSteps(seed, 25) }));
}

writeFileSync(out, JSON.stringify({ generator: `ts-fsrs ${version}`, cases }, null, 1) + '\n');
console.log(`wrote ${cases.length} cases to ${out}`);
