// The page model's path segments reduced to lines and cubics (shared/geometry.js), against the
// SVG reader's reading of the same path written as SVG path data: the PDF and PNG writers draw
// shape records from the first and metafile pictures from the second, so both must agree.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { normalSegments } from '../../web/document/shared/geometry.js';
import { parsePath } from '../../web/document/write/pdf/svg-read.js';

const round = (segs) => segs.map((s) => s.map((v) => (typeof v === 'number' ? Math.round(v * 1e6) / 1e6 : v)));
const data = (segs) => segs.map((s) => s[0] + s.slice(1).join(' ')).join(' ');

test('segments of every command give what the same path data gives', () => {
  const cases = [
    [['M', 10, 10], ['H', 50], ['V', 40], ['L', 10, 40], ['Z']],
    // A smooth cubic after a cubic reflects its control point; after a line it starts at the point.
    [['M', 0, 0], ['C', 10, 0, 20, 10, 20, 20], ['S', 30, 40, 40, 40], ['L', 50, 40], ['S', 60, 50, 70, 50]],
    [['M', 0, 0], ['Q', 10, 20, 20, 0], ['T', 40, 0], ['L', 50, 0], ['T', 60, 10]],
    // Arcs: a quarter, a large one, a turned one, one of no radius (a line).
    [['M', 100, 50], ['A', 50, 25, 0, 0, 1, 50, 75], ['A', 50, 25, 30, 1, 0, 0, 50], ['A', 0, 10, 0, 0, 1, 10, 10], ['Z']],
    // After Z the pen is back at the subpath's start.
    [['M', 5, 5], ['L', 15, 5], ['Z'], ['H', 25], ['M', 30, 30], ['V', 35]],
  ];
  for (const segs of cases) assert.deepEqual(round(normalSegments(segs)), round(parsePath(data(segs))), data(segs));
});
