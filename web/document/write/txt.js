// The text export: each page's text in reading order, numbered pages between them when there
// are several.
import { pageTexts } from '../view/reading-order.js';

function toText(pages) {
  const texts = pageTexts(pages);
  const parts = texts.map((body, n) => (texts.length > 1 ? '--- ' + (n + 1) + ' ---\n' + body : body));
  return new Blob([parts.join('\n\n')], { type: 'text/plain;charset=utf-8' });
}

export { toText };
