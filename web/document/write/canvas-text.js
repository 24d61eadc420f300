// A flattened page's words and underlines drawn on a canvas, as the PNG writer draws a page
// and the PDF writer a word that no embedded face can draw.
import * as fonts from '../model/font-families.js';
import { lineShapes, rotatePoint, wordDirection } from '../view/flatten.js';

// Saves the canvas state and puts the origin at the item's point, turned with its frame.
function placeOnCanvas(ctx, item, k) {
  ctx.save();
  ctx.scale(k, k);
  var at = rotatePoint(item.x, item.y, item.rot);
  ctx.translate(at.x, at.y);
  if (item.rot && item.rot.a) ctx.rotate(item.rot.a * Math.PI / 180);
}

function drawLineCanvas(ctx, item, k) {
  var c = item.color;
  placeOnCanvas(ctx, item, k);
  ctx.translate(-item.x, -item.y);
  ctx.strokeStyle = 'rgba(' + c.r + ',' + c.g + ',' + c.b + ',' + c.a + ')';
  lineShapes(item).forEach(function (shape) {
    ctx.lineWidth = shape.t;
    ctx.beginPath();
    if (shape.wave) {
      ctx.moveTo(shape.wave[0][0], shape.wave[0][1]);
      shape.wave.forEach(function (w) { ctx.quadraticCurveTo(w[2], w[3], w[4], w[5]); });
    } else {
      ctx.setLineDash(shape.dash || []);
      ctx.moveTo(shape.from[0], shape.from[1]);
      ctx.lineTo(shape.to[0], shape.to[1]);
    }
    ctx.stroke();
  });
  ctx.restore();
}

function drawTextCanvas(ctx, runs, k) {
  runs.forEach(function (run) {
    if (run.line) {
      drawLineCanvas(ctx, run, k);
      return;
    }
    (run.shadows || []).forEach(function (sh) {
      drawRunCanvas(ctx, Object.assign({}, run, { x: run.x + sh.dx, y: run.y + sh.dy, color: sh.color, outline: false }), k);
    });
    drawRunCanvas(ctx, run, k);
  });
}

function drawRunCanvas(ctx, run, k) {
  var c = run.color;
  placeOnCanvas(ctx, run, k);
  // The whole stack, so that the canvas takes the script faces where the screen does; in the
  // direction of the word's first letter (its paragraph's for a word without letters), from
  // the run's left end.
  ctx.font = (run.style.indexOf('I') >= 0 ? 'italic ' : '') + (run.style.indexOf('B') >= 0 ? 'bold ' : '') +
    run.size + 'px ' + fonts.fontStack(run.fam);
  ctx.direction = wordDirection(run);
  ctx.textAlign = 'left';
  var natural = ctx.measureText(run.text).width;
  var ratio = natural > 0 ? run.w / natural : 0;
  if (ratio > 0.5 && ratio < 2) ctx.scale(ratio, 1);
  var color = 'rgba(' + c.r + ',' + c.g + ',' + c.b + ',' + c.a + ')';
  if (run.outline) {
    ctx.strokeStyle = color;
    ctx.lineWidth = 0.04 * run.size;
    ctx.strokeText(run.text, 0, 0);
  } else {
    ctx.fillStyle = color;
    ctx.fillText(run.text, 0, 0);
  }
  ctx.restore();
}

export { drawTextCanvas };
