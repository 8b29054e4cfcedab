// What the Node peers share: arguments, the records written, the check and the timing loop.
// A peer module gives register, search, update, listAll and rows (each taking the file path; any
// may return a promise) and calls run(peer).
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");

const NEW_RECORD = ["2026-12-24", null, "山田 太郎", "東京都", "千代田区", "男性", "0312345678"];
const CHANGED_RECORD = ["2026-12-24", null, "更新", "大阪府", "大阪市", "女性", "0600000000"];

function text(value) {
  if (value === null || value === undefined) return "None";
  if (value instanceof Date) return value.toISOString();
  return String(value);
}

function check(condition, what) {
  if (!condition) throw new Error(what);
}

async function checkAll(peer, pristine, copy, n, lastId) {
  const fresh = () => { fs.copyFileSync(pristine, copy); return copy; };
  check((await peer.search(fresh(), "999")) === null, "999 found");
  const first = await peer.search(copy, "100");
  check(first !== null && first.row === 2, "100 not found at row 2");
  const id = await peer.register(fresh());
  let after = await peer.rows(copy);
  let last = after[after.length - 1];
  check(after.length === n + 2 && text(last[1]) === String(id) && last[2] === NEW_RECORD[2], "register did not add one row");
  // The IDs cycle, so the last record's ID first appears higher up: that row is the one changed.
  const before = await peer.rows(fresh());
  const target = before.findIndex((row, i) => i > 0 && text(row[1]) === lastId);
  check(target > 0 && (await peer.update(copy, lastId)), "no record to update");
  after = await peer.rows(copy);
  check(after.length === n + 1 && text(after[target][1]) === lastId && after[target][2] === CHANGED_RECORD[2] &&
        after[target + 1 < after.length ? target + 1 : target - 1][2] !== CHANGED_RECORD[2], "update changed the wrong row");
  const listing = await peer.listAll(fresh());
  check(listing.split("\n").length - 1 === n + 1, "listing has the wrong number of lines");
}

async function timed(pristine, copy, reps, action) {
  const times = [];
  for (let i = 0; i < reps; ++i) {
    fs.copyFileSync(pristine, copy);
    const start = process.hrtime.bigint();
    await action(copy);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  const mid = times.length >> 1;
  return times.length % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
}

// Usage: node PEER.js WORKBOOK N LAST_ID REPS
async function run(peer) {
  const [pristine, nText, lastId, repsText] = process.argv.slice(2);
  const n = Number(nText), reps = Number(repsText);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "meibo-peers-"));
  const copy = path.join(work, "data.xlsx");
  try {
    await checkAll(peer, pristine, copy, n, lastId);
    const register = await timed(pristine, copy, reps, (p) => peer.register(p));
    const search = await timed(pristine, copy, reps, (p) => peer.search(p, "999"));
    const update = await timed(pristine, copy, reps, (p) => peer.update(p, lastId));
    const list = await timed(pristine, copy, reps, (p) => peer.listAll(p));
    console.log(`register ${register.toFixed(3)}\nsearch ${search.toFixed(3)}\nupdate ${update.toFixed(3)}\nlist ${list.toFixed(3)}`);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

function freeId(used) {
  const free = [];
  for (let i = 100; i <= 999; ++i) if (!used.has(String(i))) free.push(i);
  return free[Math.floor(Math.random() * free.length)];
}

module.exports = { NEW_RECORD, CHANGED_RECORD, text, freeId, run };
