'use strict';
// rapport.csv as a French spreadsheet opens it: the checks that the file is in that form (a
// UTF-8 byte order mark, the header, semicolons between fields, CRLF line ends) and its rows,
// each an object of the header's names, quoted fields unquoted.
const assert = require('node:assert/strict');
const fs = require('node:fs');

const HEADER = ['source', 'statut', 'pages', 'sorties', 'message', 'secondes'];
const BOM = '\ufeff';

// RFC 4180 records of a CSV text separated by `sep`; the text must end with a line end.
function parseCsv(text, sep) {
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') field += text[++i];
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === sep) row.push(field), (field = '');
    else if (c === '\r' && text[i + 1] === '\n') row.push(field), rows.push(row), (row = []), (field = ''), i++;
    else field += c;
  }
  assert.equal(field + row.join(''), '', 'the report ends with a line end');
  return rows;
}

// The rows of the report at `file`: { source, statut, pages, sorties, message, secondes }.
function readReport(file) {
  const text = fs.readFileSync(file, 'utf8');
  assert.ok(text.startsWith(BOM), `${file} begins with a byte order mark`);
  const [header, ...rows] = parseCsv(text.slice(1), ';');
  assert.deepEqual(header, HEADER);
  for (const row of rows) assert.equal(row.length, HEADER.length, JSON.stringify(row));
  return rows.map((row) => Object.fromEntries(HEADER.map((name, i) => [name, row[i]])));
}

// A measured time, as the French form writes it: "0,41".
const SECONDS = /^\d+,\d\d$/;

module.exports = { readReport, parseCsv, SECONDS };
