// SheetJS's side of bench/peers.sh: the four actions through the xlsx package's ordinary API.
//   node sheetjs_actions.js WORKBOOK N LAST_ID REPS
"use strict";
const XLSX = require("xlsx");
const { NEW_RECORD, CHANGED_RECORD, text, freeId, run } = require("./harness");

function activeSheet(wb) {
  const view = ((wb.Workbook || {}).WBView || [])[0];
  return wb.Sheets[wb.SheetNames[(view && view.activeTab) || 0]];
}

function valueAt(ws, r, c) {
  const cell = ws[XLSX.utils.encode_cell({ r, c })];
  return cell ? cell.v : null;
}

// cellNF keeps each cell's number format, so the dates in column A stay dates when saved.
function register(file) {
  const wb = XLSX.readFile(file, { cellNF: true });
  const ws = activeSheet(wb);
  const range = XLSX.utils.decode_range(ws["!ref"]);
  const used = new Set();
  for (let r = range.s.r + 1; r <= range.e.r; ++r) used.add(text(valueAt(ws, r, 1)));
  const id = freeId(used);
  XLSX.utils.sheet_add_aoa(ws, [[NEW_RECORD[0], id, ...NEW_RECORD.slice(2)]], { origin: -1 });
  XLSX.writeFile(wb, file);
  return id;
}

function search(file, searchId) {
  const ws = activeSheet(XLSX.readFile(file));
  const range = XLSX.utils.decode_range(ws["!ref"]);
  for (let r = range.s.r; r <= range.e.r; ++r) {
    if (text(valueAt(ws, r, 1)) === searchId) {
      const cells = [];
      for (let c = range.s.c; c <= range.e.c; ++c) cells.push(text(valueAt(ws, r, c)));
      return { row: r + 1, cells };
    }
  }
  return null;
}

function update(file, searchId) {
  const wb = XLSX.readFile(file, { cellNF: true });
  const ws = activeSheet(wb);
  const range = XLSX.utils.decode_range(ws["!ref"]);
  for (let r = 1; r <= range.e.r; ++r) {
    if (text(valueAt(ws, r, 1)) === searchId) {
      CHANGED_RECORD.forEach((value, c) => {
        if (c !== 1) ws[XLSX.utils.encode_cell({ r, c })] = { t: "s", v: value };
      });
      XLSX.writeFile(wb, file);
      return true;
    }
  }
  return false;
}

function listAll(file) {
  const ws = activeSheet(XLSX.readFile(file));
  return XLSX.utils.sheet_to_csv(ws, { FS: "\t", RS: "\n" }) + "\n";
}

function rows(file) {
  return XLSX.utils.sheet_to_json(activeSheet(XLSX.readFile(file)), { header: 1 });
}

run({ register, search, update, listAll, rows }).catch((e) => {
  console.error(`sheetjs: ${e.message}`);
  process.exit(1);
});
