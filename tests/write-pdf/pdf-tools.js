// Real readers for the writer's tests: qpdf's check, poppler's text, fonts, structure and
// pixels, over a file written to a temporary folder.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function withPdf(bytes, fn) {
  const dir = mkdtempSync(join(tmpdir(), 'ombrel-pdfw-'));
  const file = join(dir, 'out.pdf');
  writeFileSync(file, bytes);
  try {
    return fn(file, dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const run = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

/** qpdf's verdict; throws with its report when the file has errors or warnings. */
export function qpdfCheck(file) {
  let out;
  try {
    out = run('qpdf', ['--check', file]);
  } catch (err) {
    throw new Error('qpdf --check failed:\n' + (err.stdout || '') + (err.stderr || ''));
  }
  if (!/No syntax or stream encoding errors/.test(out) || /WARNING/i.test(out)) throw new Error('qpdf --check:\n' + out);
  return out;
}

export const pdftotext = (file, ...args) => run('pdftotext', [...args, file, '-']);
export const pdffonts = (file) => run('pdffonts', [file]);
export const pdfinfo = (file, ...args) => run('pdfinfo', [...args, file]);
/** The file's objects with their streams decompressed (qpdf's QDF form), as text. */
export const qdf = (file) => run('qpdf', ['--qdf', '--object-streams=disable', file, '-']);

/** Page `page` rendered at `dpi` as { width, height, rgb } (poppler's PPM output). */
export function render(file, dir, dpi = 72, page = 1) {
  const base = join(dir, 'page');
  execFileSync('pdftoppm', ['-r', String(dpi), '-f', String(page), '-l', String(page), '-singlefile', file, base]);
  const ppm = readFileSync(base + '.ppm');
  // "P6\n<w> <h>\n255\n" then the samples.
  let at = 0;
  const fields = [];
  while (fields.length < 4) {
    while (ppm[at] === 0x20 || ppm[at] === 0x0a) at++;
    let s = '';
    while (ppm[at] !== 0x20 && ppm[at] !== 0x0a) s += String.fromCharCode(ppm[at++]);
    fields.push(s);
  }
  at++;
  const width = Number(fields[1]), height = Number(fields[2]);
  return {
    width, height,
    pixel(x, y) {
      const i = at + 3 * (Math.round(y) * width + Math.round(x));
      return [ppm[i], ppm[i + 1], ppm[i + 2]];
    },
  };
}
