'use strict';
// The web application's static checks (pinned in package.json): eslint over web/ (no import
// cycle, no export that nothing imports, no undeclared or unused name, no globals, the viewer
// through the library's entry only, the vendor scripts through shared/vendor.js only; see
// eslint.config.mjs) and tsc over its JSDoc types, the page model's records among them
// (tsconfig.json, web/document/model/types.js).
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..', '..');

function run(bin, args) {
  const res = spawnSync(process.execPath, [path.join(ROOT, 'node_modules', ...bin), ...args], {
    cwd: ROOT, encoding: 'utf8', maxBuffer: 1 << 26,
  });
  return { status: res.status, out: (res.stdout || '') + (res.stderr || '') };
}

test('eslint finds no import cycle, unused export, undeclared name or global in web/', () => {
  const { status, out } = run(['eslint', 'bin', 'eslint.js'], ['--max-warnings=0', 'web']);
  assert.equal(status, 0, out);
});

test('tsc finds no type error in web/ (JSDoc types, the page model records)', () => {
  const { status, out } = run(['typescript', 'bin', 'tsc'], ['-p', 'tsconfig.json']);
  assert.equal(status, 0, out);
});
