// The PNG writer: a flattened page (view/flatten.js) drawn on a canvas from the same reading
// of its shape layers as the PDF's (canvas-svg.js: a hairline one pixel of the image, a
// metafile picture's own bitmaps, a JPEG turned by its EXIF orientation), its words and lines
// by the canvas's own text and strokes.
import { ensureFonts, flattenPage } from '../view/flatten.js';
import { drawTextCanvas } from './canvas-text.js';
import { drawSvgOnCanvas } from './canvas-svg.js';
import { decodeFramePictures, drawFrameOnCanvas } from './canvas-frames.js';
import { fromDom } from './pdf/svg-read.js';
import { said } from '../shared/export-error.js';

// What the browser refuses to draw or encode: a canvas past its size or memory limits.
const tooLarge = (canvas) => said('l’image de ' + canvas.width + ' × ' + canvas.height + ' pixels n’a pas pu être faite (trop grande)');

// options: dpi, page (the page's records, which its words are read with).
async function toPng(svg, options) {
  options = options || {};
  await ensureFonts(svg, options.page);
  var page = flattenPage(svg, options.page);
  var dpi = Number(options.dpi) > 0 ? Number(options.dpi) : 150;
  var k = dpi / 72;
  var canvas = document.createElement('canvas');
  canvas.width = Math.round(page.w * k);
  canvas.height = Math.round(page.h * k);
  var ctx = canvas.getContext('2d');
  if (!ctx) throw tooLarge(canvas);
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  // Pictures decoded once for all the page's layers.
  var pictures = new Map();
  for (var i = 0; i < page.layers.length; i++) {
    var layer = page.layers[i];
    if (layer.type === 'frames') {
      await decodeFramePictures(layer.frames, pictures, options.page && options.page.pictures);
      ctx.save();
      ctx.scale(canvas.width / page.w, canvas.height / page.h);
      for (var f = 0; f < layer.frames.length; f++) drawFrameOnCanvas(ctx, layer.frames[f], pictures);
      ctx.restore();
    } else if (layer.type === 'shapes') {
      ctx.save();
      ctx.scale(canvas.width / page.w, canvas.height / page.h);
      await drawSvgOnCanvas(ctx, fromDom(layer.svg), pictures);
      ctx.restore();
    }
    else drawTextCanvas(ctx, page.text[layer.index] || [], k);
  }
  for (var pic of pictures.values()) if (pic && typeof pic.close === 'function') pic.close();
  return new Promise(function (resolve, reject) {
    canvas.toBlob(function (blob) {
      var refused = blob ? null : tooLarge(canvas);
      canvas.width = canvas.height = 0;
      if (blob) resolve(blob); else reject(refused);
    }, 'image/png');
  });
}

export { toPng };
