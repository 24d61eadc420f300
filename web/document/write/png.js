// The PNG writer: a flattened page (view/flatten.js) drawn on a canvas, its shape layers as
// images of their SVG, its words and lines by the canvas's own text and strokes.
import { ensureFonts, flattenPage } from '../view/flatten.js';
import { drawTextCanvas } from './canvas-text.js';

function svgToImage(svg) {
  var xml = new XMLSerializer().serializeToString(svg);
  var url = URL.createObjectURL(new Blob([xml], { type: 'image/svg+xml' }));
  return new Promise(function (resolve, reject) {
    var img = new Image();
    img.onload = function () { URL.revokeObjectURL(url); resolve(img); };
    img.onerror = function () { URL.revokeObjectURL(url); reject(new Error('image')); };
    img.src = url;
  });
}

async function toPng(svg, options) {
  options = options || {};
  await ensureFonts(svg);
  var page = flattenPage(svg);
  var dpi = Number(options.dpi) > 0 ? Number(options.dpi) : 150;
  var k = dpi / 72;
  var canvas = document.createElement('canvas');
  canvas.width = Math.round(page.w * k);
  canvas.height = Math.round(page.h * k);
  var ctx = canvas.getContext('2d');
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  for (var i = 0; i < page.layers.length; i++) {
    var layer = page.layers[i];
    if (layer.type === 'shapes') {
      // Drawn at the canvas's own size, so that a hairline is one pixel of the image.
      layer.svg.setAttribute('width', String(canvas.width));
      layer.svg.setAttribute('height', String(canvas.height));
      ctx.drawImage(await svgToImage(layer.svg), 0, 0, canvas.width, canvas.height);
    }
    else drawTextCanvas(ctx, page.text[layer.index] || [], k);
  }
  return new Promise(function (resolve, reject) {
    canvas.toBlob(function (blob) {
      canvas.width = canvas.height = 0;
      if (blob) resolve(blob); else reject(new Error('image'));
    }, 'image/png');
  });
}

export { toPng };

// eslint-disable-next-line import/no-unused-modules -- read by the tests
export { svgToImage };
