// ExcelJS's side of bench/peers.sh: the four actions through the exceljs package's ordinary API.
//   node exceljs_actions.js WORKBOOK N LAST_ID REPS
"use strict";
const ExcelJS = require("exceljs");
const { NEW_RECORD, CHANGED_RECORD, text, freeId, run } = require("./harness");

async function load(file) {
  const wb = new ExcelJS.Workbook();
  await wb.xlsx.readFile(file);
  const view = (wb.views || [])[0];
  return { wb, ws: wb.worksheets[(view && view.activeTab) || 0] };
}

async function register(file) {
  const { wb, ws } = await load(file);
  const used = new Set();
  ws.getColumn(2).eachCell((cell, rowNumber) => {
    if (rowNumber > 1) used.add(text(cell.value));
  });
  const id = freeId(used);
  ws.addRow([NEW_RECORD[0], id, ...NEW_RECORD.slice(2)]);
  await wb.xlsx.writeFile(file);
  return id;
}

async function search(file, searchId) {
  const { ws } = await load(file);
  for (let r = 1; r <= ws.rowCount; ++r) {
    const row = ws.findRow(r);
    if (row && text(row.getCell(2).value) === searchId) {
      const cells = [];
      for (let c = 1; c <= ws.columnCount; ++c) cells.push(text(row.getCell(c).value));
      return { row: r, cells };
    }
  }
  return null;
}

async function update(file, searchId) {
  const { wb, ws } = await load(file);
  for (let r = 2; r <= ws.rowCount; ++r) {
    const row = ws.findRow(r);
    if (row && text(row.getCell(2).value) === searchId) {
      CHANGED_RECORD.forEach((value, c) => {
        if (c !== 1) row.getCell(c + 1).value = value;
      });
      await wb.xlsx.writeFile(file);
      return true;
    }
  }
  return false;
}

async function listAll(file) {
  const { ws } = await load(file);
  const columns = ws.columnCount;
  let listing = "";
  ws.eachRow({ includeEmpty: true }, (row) => {
    const cells = [];
    for (let c = 1; c <= columns; ++c) cells.push(text(row.getCell(c).value));
    listing += cells.join("\t") + "\n";
  });
  return listing;
}

async function rows(file) {
  const { ws } = await load(file);
  const all = [];
  for (let r = 1; r <= ws.rowCount; ++r) all.push(ws.getRow(r).values.slice(1));
  return all;
}

run({ register, search, update, listAll, rows }).catch((e) => {
  console.error(`exceljs: ${e.message}`);
  process.exit(1);
});
